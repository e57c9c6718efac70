#pragma once

#include "platform/audio/AudioEngine.h"

#include <QString>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orivox::test {

// An audio engine a test drives by hand: it reports the input format the test sets,
// fails start() on request, and calls the tap synchronously from deliver() on the
// calling thread, which stands in for the capture thread.
class FakeAudioEngine final : public platform::AudioEngine {
public:
    // --- what the engine reports ---------------------------------------------------------
    // What inputFormat() returns; noMicrophone() sets it to "no input".
    platform::AudioFormat format{48000, 2};
    // When set, start() throws a PlatformError with this description (and stays stopped).
    std::optional<QString> startError;
    // When set, inputFormat() throws a PlatformError with this description (no server).
    std::optional<QString> inputFormatError;

    void noMicrophone() { format = {}; }
    // The sources a preferred source is looked up in; the default input is always there.
    std::vector<std::string> sources;

    // --- driving the tap --------------------------------------------------------------------
    // Delivers one buffer of interleaved samples in the tap's format, as the capture thread
    // would. Returns false (and calls nothing) unless the engine runs with a tap installed.
    bool deliver(std::span<const float> interleaved);
    // `frames` frames with every sample of every channel set to `value`.
    bool deliverConstant(std::uint32_t frames, float value);
    // A buffer exactly as given, for shapes deliver() cannot express (no float data).
    bool deliverRaw(const platform::AudioBuffer& buffer);
    // The stream dies under the engine (microphone unplugged, server gone): no more buffers,
    // isRunning() turns false, the tap stays installed, and the tap's StreamEnded handler
    // runs on the calling thread (once, and only while running).
    void loseStream() {
        const bool wasRunning = m_running;
        m_running = false;
        if (wasRunning && m_streamEnded)
            std::exchange(m_streamEnded, {})();
    }

    // --- inspection -------------------------------------------------------------------------
    // Taps currently installed: more than 1 means one was installed over another.
    [[nodiscard]] int tapCount() const { return m_tapCount; }
    [[nodiscard]] std::uint32_t tapBufferSize() const { return m_tapBufferSize; }
    [[nodiscard]] platform::AudioFormat tapFormat() const { return m_tapFormat; }
    [[nodiscard]] bool isPrepared() const { return m_prepared; }
    [[nodiscard]] int prepareCount() const { return m_prepareCount; }
    [[nodiscard]] int startCount() const { return m_startCount; }
    [[nodiscard]] int stopCount() const { return m_stopCount; }
    // The source the last inputFormat() chose: the preferred one, or "" for the default.
    [[nodiscard]] const std::string& recordingFrom() const { return m_recordingFrom; }

    // --- AudioEngine ------------------------------------------------------------------------
    [[nodiscard]] platform::AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferSize, const platform::AudioFormat& tapFormat, Tap tap,
                    StreamEnded ended) override;
    void removeTap() override;
    void prepare() override;
    void start() override;
    void stop() noexcept override;
    [[nodiscard]] bool isRunning() const override { return m_running; }
    void setPreferredSource(const std::string& name) override { m_preferred = name; }
    [[nodiscard]] bool usesStandIn() const override { return m_standIn; }

private:
    Tap m_tap;
    StreamEnded m_streamEnded;
    int m_tapCount = 0;
    std::uint32_t m_tapBufferSize = 0;
    platform::AudioFormat m_tapFormat;
    bool m_prepared = false;
    bool m_running = false;
    int m_prepareCount = 0;
    int m_startCount = 0;
    int m_stopCount = 0;
    std::string m_preferred;
    std::string m_recordingFrom;
    bool m_standIn = false;
};

} // namespace orivox::test
