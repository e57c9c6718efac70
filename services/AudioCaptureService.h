#pragma once

#include "platform/UserFacingError.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioEngine.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace orivox {

// Takes the default microphone, hands every captured buffer over as 16 kHz mono 16-bit
// PCM and reports a smoothed loudness level between 0 and 1. Keeps no audio itself.
//
// prepare(), start() and stop() are called on the main thread; the two callbacks run on
// the engine's capture thread, level first, once per captured buffer, and for the end of
// the audio within stop() (or a new prepare()) on the calling thread, never two at a time.
class AudioCaptureService {
public:
    class CaptureError : public UserFacingError {
    public:
        enum class Kind { noInput, conversionFailed };

        explicit CaptureError(Kind kind);
        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] static QString descriptionOf(Kind kind);

    private:
        Kind m_kind;
    };

    // The delivered audio's rate and channel count (the samples are 16-bit signed,
    // little-endian, interleaved).
    using Format = platform::AudioFormat;
    using LevelCallback = std::function<void(double)>;
    using AudioDataCallback = std::function<void(QByteArray)>;
    // The microphone stopped delivering while running (unplugged, stream killed, audio
    // server gone). Called at most once per preparation, on any thread.
    using InterruptedCallback = std::function<void()>;
    using ConverterFactory = std::function<std::unique_ptr<platform::AudioConverter>(
        const platform::AudioFormat& from, const platform::AudioFormat& to)>;

    // `makeConverter` is the seam tests use to watch or break conversion.
    explicit AudioCaptureService(platform::AudioEngine& engine,
                                 ConverterFactory makeConverter = platform::makeAudioConverter);
    ~AudioCaptureService();
    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    // Installs the microphone tap and returns the target format. Throws CaptureError
    // (noInput, conversionFailed), or the engine's PlatformError when no audio server
    // answers; a failed prepare leaves the service idle, no tap.
    Format prepare(LevelCallback level, AudioDataCallback audioData,
                   InterruptedCallback interrupted = {});

    // Starts the engine when prepared, else does nothing. The engine's error (a
    // PlatformError) reaches the caller unchanged; the tap stays until stop().
    void start();

    // Stops the engine, removes the tap, forgets the preparation. Everything captured up
    // to the call is delivered before it returns: the engine's last, partly filled buffer
    // and what the converter still holds (the end of the signal), through audioData on
    // the calling thread. Any state, any number of times.
    void stop() noexcept;

    [[nodiscard]] bool isPrepared() const { return m_isPrepared; }

    // The input source the next prepare() records from, by the audio server's name; empty
    // for the default input.
    void setPreferredSource(const QString& name) {
        m_engine.setPreferredSource(name.toStdString());
    }
    // After prepare(): the preferred source was not there and the default input stands in.
    [[nodiscard]] bool usesStandIn() const { return m_engine.usesStandIn(); }

private:
    struct TapState;

    void returnToIdle() noexcept;

    platform::AudioEngine& m_engine;
    ConverterFactory m_makeConverter;
    bool m_isPrepared = false;
    // The preparation's tap state, kept to take the converter's tail at the end.
    std::shared_ptr<TapState> m_tapState;
};

} // namespace orivox
