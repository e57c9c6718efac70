#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace orivox::platform {

// Rate and channel count of a stream of audio. The sample type is the holder's: 32-bit
// float in an AudioBuffer, 16-bit integer in a PcmBuffer. A default-constructed format
// (0 channels, rate 0) stands for "no input".
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// One captured buffer, valid only for the duration of the tap call that receives it.
// Samples are deinterleaved: floatChannelData[c] points at frameLength samples of channel c.
struct AudioBuffer {
    AudioFormat format;
    std::uint32_t frameLength = 0;
    // Empty when the buffer carries no float data.
    std::span<const float* const> floatChannelData;
};

// The system's audio engine as the capture service uses it: the default input source,
// one tap on it, and the engine's prepare/start/stop.
//
// All members are called from one thread (the main thread). The tap runs on the engine's
// own capture thread.
class AudioEngine {
public:
    // Called for every captured buffer, on the capture thread, and for the last one also
    // from within stop() on its caller's thread, never two at a time. Buffers hold the
    // requested size, except the last of a stream (stopped or died), which holds what
    // was gathered of it. Must return quickly and must not call back into the engine (the
    // engine may hold its own lock while calling it).
    using Tap = std::function<void(const AudioBuffer&)>;
    // Called at most once per installed tap, on any thread, when the stream dies while the
    // engine runs (microphone unplugged, stream killed, audio server gone, or a source that
    // delivered and then stopped delivering for more than about 1.5 s), after the tap got
    // the last of the audio. Never called for stop() or removeTap(), nor after removeTap()
    // has returned. The same rule as for the tap: no calls back into the engine from it.
    using StreamEnded = std::function<void()>;

    virtual ~AudioEngine() = default;

    // The format the default input source delivers, or a format with 0 channels when the
    // audio server has no microphone (no default source, or only a monitor of an output).
    // Throws PlatformError, described for the user, when no audio server answers. The
    // answer is what the audio server last reported: the engine keeps it current from the
    // server's change notices (default source, sources coming and going), so a device or
    // server that came or went is seen without asking the server on every call.
    [[nodiscard]] virtual AudioFormat inputFormat() = 0;

    // The input source to record from, by the audio server's name for it; empty for the
    // default input. Read by the next inputFormat(): when no microphone of that name is
    // there then (unplugged, or a monitor of an output), that call and the recording after
    // it use the default input instead, and usesStandIn() says so until the next call.
    virtual void setPreferredSource(const std::string& name) { static_cast<void>(name); }
    [[nodiscard]] virtual bool usesStandIn() const { return false; }

    // Installs the one tap: `tap` receives buffers of `format` (as inputFormat() returned
    // it), of about `bufferSize` frames each, once the engine runs. At most one tap is
    // installed at a time; installing another without removeTap() first is a programming
    // error.
    virtual void installTap(std::uint32_t bufferSize, const AudioFormat& format, Tap tap,
                            StreamEnded ended) = 0;

    // Removes the tap. After it returns the tap is never called again. No-op without a tap.
    // The engine may release the microphone then, since nothing is left to deliver to.
    virtual void removeTap() = 0;

    // Gets ready to start quickly (connects to the audio server, opens the stream paused).
    // Never throws: a problem found here is reported by start().
    virtual void prepare() = 0;

    // Starts delivering buffers to the tap. Throws PlatformError, described for the user,
    // when the audio server or the microphone cannot be used.
    virtual void start() = 0;

    // Stops delivering buffers and releases the microphone. Audio captured up to the call
    // reaches the tap before it returns, the last of it in a shorter buffer; nothing comes
    // after. Never throws; safe in any state.
    virtual void stop() noexcept = 0;

    // True between a successful start() and stop(), unless the stream died meanwhile
    // (the microphone was unplugged, the audio server went away).
    [[nodiscard]] virtual bool isRunning() const = 0;
};

// The engine of this desktop: PulseAudio's client API (PipeWire serves it too).
[[nodiscard]] std::unique_ptr<AudioEngine> makeSystemAudioEngine();

} // namespace orivox::platform
