/*
 * Keeps the tap callback and its format, and turns test samples into calls on it. A tap receives
 * buffers only between start() and stop(), and deliver() lays samples out by the format given to
 * installTap(), not by the one inputFormat() reports. The constant and interleaved feeds both end
 * in deliverRaw(), where the running check sits.
 */
#include "FakeAudioEngine.h"

#include <algorithm>

#include "platform/UserFacingError.h"

namespace orivox::test {

platform::AudioFormat FakeAudioEngine::inputFormat() {
    if (inputFormatError)
        throw PlatformError(*inputFormatError);
    // A named source missing from the list falls back to the default input: recordingFrom()
    // becomes empty and usesStandIn() true, until inputFormat() is called again.
    const bool present = std::find(sources.cbegin(), sources.cend(), m_preferred) != sources.cend();
    m_standIn = !m_preferred.empty() && !present;
    m_recordingFrom = present ? m_preferred : std::string();
    return format;
}

void FakeAudioEngine::installTap(std::uint32_t bufferSize, const platform::AudioFormat& tapFormat,
                                 Tap tap, StreamEnded ended) {
    m_tap = std::move(tap);
    m_streamEnded = std::move(ended);
    ++m_tapCount;
    m_tapBufferSize = bufferSize;
    m_tapFormat = tapFormat;
}

void FakeAudioEngine::removeTap() {
    if (m_tapCount > 0)
        --m_tapCount;
    // With two taps counted, one removal leaves the later tap's callbacks in place; they are
    // dropped at zero.
    if (m_tapCount == 0) {
        m_tap = {};
        m_streamEnded = {};
    }
}

void FakeAudioEngine::prepare() {
    m_prepared = true;
    ++m_prepareCount;
}

void FakeAudioEngine::start() {
    ++m_startCount;
    if (startError)
        throw PlatformError(*startError);
    m_running = true;
}

void FakeAudioEngine::stop() noexcept {
    ++m_stopCount;
    m_running = false;
    m_prepared = false;
}

bool FakeAudioEngine::deliver(std::span<const float> interleaved) {
    const int channels = m_tapFormat.channels;
    if (channels <= 0)
        return false;
    // A trailing partial frame is dropped: 5 samples on 2 channels give 2 frames.
    const auto frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels),
                                           std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < planar.size(); ++c)
            planar[c][f] = interleaved[f * planar.size() + c];
    // These point into planar, which dies on return, so a tap must copy what it keeps.
    std::vector<const float*> pointers;
    for (const auto& channel : planar)
        pointers.push_back(channel.data());
    return deliverRaw({m_tapFormat, static_cast<std::uint32_t>(frames), pointers});
}

bool FakeAudioEngine::deliverConstant(std::uint32_t frames, float value) {
    const auto channels = static_cast<std::size_t>(std::max(m_tapFormat.channels, 0));
    return deliver(std::vector<float>(frames * channels, value));
}

bool FakeAudioEngine::deliverRaw(const platform::AudioBuffer& buffer) {
    if (!m_running || !m_tap)
        return false;
    m_tap(buffer);
    return true;
}

} // namespace orivox::test
