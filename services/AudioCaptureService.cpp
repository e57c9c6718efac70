#include "services/AudioCaptureService.h"

#include "platform/audio/AudioLog.h"
#include "platform/audio/SumOfSquares.h"

#include <QCoreApplication>
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

namespace orivox {

using platform::AudioBuffer;
using platform::AudioConverter;
using platform::AudioFormat;
using platform::PcmBuffer;

AudioCaptureService::CaptureError::CaptureError(Kind kind)
    : UserFacingError(descriptionOf(kind)), m_kind(kind) {}

QString AudioCaptureService::CaptureError::descriptionOf(Kind kind) {
    switch (kind) {
    case Kind::noInput:
        return QCoreApplication::translate("AudioCapture", "No microphone is available");
    case Kind::conversionFailed:
        return QCoreApplication::translate("AudioCapture",
                                           "The microphone audio format isn't supported");
    }
    return {};
}

namespace {

// Root mean square of the buffer's first channel, in single precision.
float rms(const AudioBuffer& buffer) {
    if (buffer.floatChannelData.empty() || buffer.frameLength == 0)
        return 0;
    const float sum = platform::sumOfSquares(buffer.floatChannelData[0], buffer.frameLength);
    return std::sqrt(sum / static_cast<float>(buffer.frameLength));
}

} // namespace

// What one preparation's tap works with. Created by prepare(), then touched only on the
// capture thread, and at the end, once the engine has stopped calling the tap, by finish().
struct AudioCaptureService::TapState {
    double smoothedLevel = 0;
    AudioFormat inputFormat;
    AudioFormat targetFormat;
    std::unique_ptr<AudioConverter> converter;
    LevelCallback level;
    AudioDataCallback audioData;
    std::uint32_t bufferSize = 0;
    // Reused for every conversion: the capture thread allocates only the packet it hands
    // out.
    std::optional<PcmBuffer> output;
    // Whether the converter has seen input since it last ended the signal.
    bool converting = false;

    [[nodiscard]] std::uint32_t capacityFor(std::uint32_t frames) const {
        return static_cast<std::uint32_t>(static_cast<double>(frames) *
                                          (targetFormat.sampleRate / inputFormat.sampleRate)) +
               1;
    }

    void process(const AudioBuffer& buffer) {
        // 1. Loudness.
        const float r = rms(buffer);

        // 2. Target level: −56 dB … −14 dB maps to 0 … 1, with a small dead zone at the
        // bottom so room noise shows as stillness.
        double t = 0;
        if (r > 0) {
            const float x = (20.0f * std::log10(r) + 56.0f) / 42.0f;
            if (x < 0 || std::isnan(x)) {
                t = 0;
            } else if (x >= 1) {
                t = (1 - 0.035) / 0.965;
            } else if (static_cast<double>(x) > 0.035) {
                t = (static_cast<double>(x) - 0.035) / 0.965;
            }
        }

        // 3. Smoothing: quick to rise, slower to fall.
        double& p = smoothedLevel;
        const double k = t > p ? 0.94 : 0.38;
        p = p + (t - p) * k;
        if (p < 0.012)
            p = 0;

        // 4.
        if (level)
            level(p);

        // 5. Conversion.
        if (!output || !output->setFrameCapacity(capacityFor(buffer.frameLength)))
            return;
        converting = true;
        // The buffer is handed over once; later requests in the same conversion get
        // "no data now", so the converter keeps its state for the next buffer instead of
        // treating the pause as the end of the signal.
        bool handedOver = false;
        const auto status = converter->convert(
            *output,
            [&](std::uint32_t, AudioConverter::InputStatus& inputStatus) -> const AudioBuffer* {
                if (handedOver) {
                    inputStatus = AudioConverter::InputStatus::noDataNow;
                    return nullptr;
                }
                handedOver = true;
                inputStatus = AudioConverter::InputStatus::haveData;
                return &buffer;
            });
        if (status == AudioConverter::OutputStatus::error)
            return;
        deliver();
    }

    // The signal has ended (the engine stopped): what the converter still holds (the
    // resampler's delay, some milliseconds) goes out as the last packets.
    void finish() {
        if (!converting || !converter)
            return;
        converting = false;
        const std::uint32_t capacity = capacityFor(bufferSize);
        // A converter never holds back a second; the bound stops one that would not end.
        for (double made = 0; made < targetFormat.sampleRate;) {
            if (!output || !output->setFrameCapacity(capacity))
                return;
            const auto status = converter->convert(
                *output,
                [](std::uint32_t, AudioConverter::InputStatus& inputStatus) -> const AudioBuffer* {
                    inputStatus = AudioConverter::InputStatus::endOfStream;
                    return nullptr;
                });
            if (status == AudioConverter::OutputStatus::error)
                return;
            const std::uint32_t frames = output->frameLength();
            deliver();
            if (status != AudioConverter::OutputStatus::haveData || frames < capacity)
                return;
            made += frames;
        }
    }

    void deliver() {
        if (!output || output->int16ChannelData() == nullptr || output->frameLength() == 0)
            return;
        QByteArray packet(reinterpret_cast<const char*>(output->int16ChannelData()),
                          static_cast<qsizetype>(output->frameLength()) * 2);
        if constexpr (std::endian::native == std::endian::big) {
            auto* bytes = reinterpret_cast<unsigned char*>(packet.data());
            for (qsizetype i = 0; i + 1 < packet.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        }
        if (audioData)
            audioData(std::move(packet));
    }
};

AudioCaptureService::AudioCaptureService(platform::AudioEngine& engine,
                                         ConverterFactory makeConverter)
    : m_engine(engine), m_makeConverter(std::move(makeConverter)) {}

AudioCaptureService::~AudioCaptureService() {
    // The end of the service, not of a dictation: whoever owns the callbacks may be gone
    // already, so nothing more is delivered (without a tap, stopping hands nothing over).
    if (m_isPrepared)
        m_engine.removeTap();
    if (m_engine.isRunning())
        m_engine.stop();
    m_isPrepared = false;
    m_tapState.reset();
}

void AudioCaptureService::returnToIdle() noexcept {
    // The engine hands over what it captured up to now while stopping; once the tap is
    // removed it calls nothing more, so the converter's tail can be taken from here.
    if (m_engine.isRunning())
        m_engine.stop();
    if (m_isPrepared)
        m_engine.removeTap();
    m_isPrepared = false;
    if (auto state = std::exchange(m_tapState, nullptr)) {
        try {
            state->finish();
        } catch (...) {
            // A callback that throws loses the tail, not the stop.
        }
    }
}

AudioCaptureService::Format AudioCaptureService::prepare(LevelCallback level,
                                                         AudioDataCallback audioData,
                                                         InterruptedCallback interrupted) {
    // 1. Back to idle, whatever the state; an earlier preparation's audio ends there.
    returnToIdle();

    // 2. The input format.
    const AudioFormat inputFormat = m_engine.inputFormat();
    if (inputFormat.channels <= 0)
        throw CaptureError(CaptureError::Kind::noInput);
    if (!(inputFormat.sampleRate > 0))
        throw CaptureError(CaptureError::Kind::noInput);

    // 3. The target format: 16-bit integer, 16 kHz, mono, interleaved.
    const AudioFormat targetFormat{16000.0, 1};
    if (!PcmBuffer::create(targetFormat, 1))
        throw CaptureError(CaptureError::Kind::conversionFailed);

    // 4. One converter per preparation, reused for every buffer.
    auto state = std::make_shared<TapState>();
    state->converter = m_makeConverter ? m_makeConverter(inputFormat, targetFormat) : nullptr;
    if (!state->converter)
        throw CaptureError(CaptureError::Kind::conversionFailed);
    state->inputFormat = inputFormat;
    state->targetFormat = targetFormat;
    state->level = std::move(level);
    state->audioData = std::move(audioData);

    // 5. 12 ms of input, at least 256 frames.
    const auto bufferSize =
        static_cast<std::uint32_t>(std::max(inputFormat.sampleRate * 0.012, 256.0));

    state->bufferSize = bufferSize;
    state->output = PcmBuffer::create(targetFormat, state->capacityFor(bufferSize));

    qCDebug(platform::lcAudio, "prepared: %g Hz, %d channels to 16 kHz mono, taps of %u frames",
            inputFormat.sampleRate, inputFormat.channels, bufferSize);

    // 6.
    m_tapState = state;
    m_engine.installTap(
        bufferSize, inputFormat, [state](const AudioBuffer& buffer) { state->process(buffer); },
        std::move(interrupted));

    // 7.
    m_engine.prepare();

    // 8.
    m_isPrepared = true;
    return targetFormat;
}

void AudioCaptureService::start() {
    if (m_isPrepared)
        m_engine.start();
}

void AudioCaptureService::stop() noexcept {
    returnToIdle();
}

} // namespace orivox
