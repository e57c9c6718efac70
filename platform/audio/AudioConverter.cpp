#include "platform/audio/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orivox::platform {

namespace {

// More than a few channels is no microphone we know of; the limit keeps a wild format
// from reaching libsoxr or the mixdown.
constexpr int maxInputChannels = 32;

bool isUsableRate(double rate) {
    return std::isfinite(rate) && rate > 0 && rate < 10'000'000;
}

struct SoxrDeleter {
    void operator()(soxr_t s) const noexcept { soxr_delete(s); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

class SoxrConverter final : public AudioConverter {
public:
    SoxrConverter(const AudioFormat& from, const AudioFormat& to, SoxrPtr soxr)
        : m_from(from), m_to(to), m_soxr(std::move(soxr)) {}

    OutputStatus convert(PcmBuffer& output, const InputBlock& input) override {
        output.setFrameLength(0);
        if (output.format() != m_to)
            return OutputStatus::error;
        const std::uint32_t capacity = output.frameCapacity();

        // Take everything the input offers now, so a buffer handed over is never left
        // behind when the output fills up; what does not fit waits for the next call.
        while (!m_ended && pendingFrames() < maxPendingFrames()) {
            auto status = InputStatus::noDataNow;
            const auto wanted = static_cast<std::uint32_t>(
                std::ceil(capacity * m_from.sampleRate / m_to.sampleRate));
            const AudioBuffer* buffer = input(wanted, status);
            if (status == InputStatus::noDataNow)
                break;
            if (status == InputStatus::endOfStream) {
                m_ended = true;
                break;
            }
            if (!buffer || !append(*buffer))
                return OutputStatus::error;
        }

        std::size_t produced = 0;
        auto* out = output.int16ChannelData();
        // Also with nothing pending: soxr may hold output it computed but had no room for.
        // (A null input would mean the end of the signal, hence the dummy pointer.)
        static const float noInput = 0;
        while (produced < capacity) {
            const std::size_t available = pendingFrames();
            const float* in = available > 0 ? m_pending.data() + m_offset : &noInput;
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(m_soxr.get(), in, available, &used, out + produced,
                             capacity - produced, &made) != nullptr)
                return OutputStatus::error;
            m_offset += used;
            produced += made;
            if (used == 0 && made == 0)
                break;
        }
        if (pendingFrames() == 0) {
            m_pending.clear();
            m_offset = 0;
        } else if (m_offset > m_pending.size() / 2) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(m_offset));
            m_offset = 0;
        }

        bool flushed = false;
        if (m_ended && pendingFrames() == 0 && produced < capacity) {
            std::size_t made = 0;
            if (soxr_process(m_soxr.get(), nullptr, 0, nullptr, out + produced, capacity - produced,
                             &made) != nullptr)
                return OutputStatus::error;
            produced += made;
            flushed = produced < capacity;
        }

        output.setFrameLength(static_cast<std::uint32_t>(produced));
        if (produced > 0)
            return OutputStatus::haveData;
        return flushed ? OutputStatus::endOfStream : OutputStatus::inputRanDry;
    }

private:
    [[nodiscard]] std::size_t pendingFrames() const { return m_pending.size() - m_offset; }
    // One second of input: far more than a conversion ever leaves behind, and a stop to
    // an input block that never says "no data now".
    [[nodiscard]] std::size_t maxPendingFrames() const {
        return static_cast<std::size_t>(m_from.sampleRate);
    }

    bool append(const AudioBuffer& buffer) {
        if (buffer.format != m_from ||
            buffer.floatChannelData.size() < static_cast<std::size_t>(m_from.channels))
            return false;
        const std::size_t frames = buffer.frameLength;
        const std::size_t start = m_pending.size();
        m_pending.resize(start + frames);
        float* mono = m_pending.data() + start;
        const auto channels = static_cast<std::size_t>(m_from.channels);
        const float* first = buffer.floatChannelData[0];
        for (std::size_t f = 0; f < frames; ++f)
            mono[f] = first[f];
        if (channels > 1) {
            for (std::size_t c = 1; c < channels; ++c) {
                const float* samples = buffer.floatChannelData[c];
                for (std::size_t f = 0; f < frames; ++f)
                    mono[f] += samples[f];
            }
            const float scale = 1.0f / static_cast<float>(channels);
            for (std::size_t f = 0; f < frames; ++f)
                mono[f] *= scale;
        }
        return true;
    }

    AudioFormat m_from;
    AudioFormat m_to;
    SoxrPtr m_soxr;
    std::vector<float> m_pending;
    std::size_t m_offset = 0;
    bool m_ended = false;
};

} // namespace

namespace {

bool isUsableCapacity(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (format.channels <= 0 || !isUsableRate(format.sampleRate) || frameCapacity == 0)
        return false;
    // A buffer beyond a minute of audio is a mistake upstream, not a request to honour.
    return frameCapacity <= 60 * format.sampleRate;
}

} // namespace

std::optional<PcmBuffer> PcmBuffer::create(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (!isUsableCapacity(format, frameCapacity))
        return std::nullopt;
    return PcmBuffer(format, frameCapacity);
}

bool PcmBuffer::setFrameCapacity(std::uint32_t frameCapacity) {
    if (!isUsableCapacity(m_format, frameCapacity))
        return false;
    const auto samples =
        static_cast<std::size_t>(frameCapacity) * static_cast<std::size_t>(m_format.channels);
    if (samples > m_samples.size())
        m_samples.resize(samples);
    m_capacity = frameCapacity;
    m_length = std::min(m_length, m_capacity);
    return true;
}

PcmBuffer::PcmBuffer(const AudioFormat& format, std::uint32_t capacity)
    : m_format(format), m_capacity(capacity),
      m_samples(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(format.channels)) {}

std::unique_ptr<AudioConverter> makeAudioConverter(const AudioFormat& from, const AudioFormat& to) {
    if (from.channels <= 0 || from.channels > maxInputChannels || !isUsableRate(from.sampleRate))
        return nullptr;
    if (to.channels != 1 || !isUsableRate(to.sampleRate))
        return nullptr;
    soxr_error_t error = nullptr;
    auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    // Dither would put noise into digital silence; speech recognition gains nothing from it.
    io.flags = SOXR_NO_DITHER;
    // Latency over phase: with its defaults soxr holds back ~35 ms (large DFT blocks,
    // linear phase); small blocks and a minimum-phase filter bring that under 10 ms at the
    // same stopband, and speech recognition does not hear phase.
    const auto quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    auto runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 8;
    SoxrPtr soxr(soxr_create(from.sampleRate, to.sampleRate, 1, &error, &io, &quality, &runtime));
    if (error || !soxr)
        return nullptr;
    return std::make_unique<SoxrConverter>(from, to, std::move(soxr));
}

} // namespace orivox::platform
