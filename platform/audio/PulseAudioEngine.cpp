#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioLog.h"
#include "platform/audio/PulseConnection.h"

#include "platform/UserFacingError.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace orivox::platform {

Q_LOGGING_CATEGORY(lcAudio, "orivox.platform.audio", QtWarningMsg)

namespace {

using namespace pulse;
using namespace std::chrono_literals;

// Long enough for a busy desktop's server, short enough that a hung one does not look
// like a frozen application.
constexpr auto serverTimeout = 2s;
// How long stop() waits for audio the server has already sent. A server slower than
// that costs the last few milliseconds of audio, not a stuck stop.
constexpr auto stopTimeout = 200ms;
// A running stream that delivers nothing for this long has lost its microphone even when
// the server does not say so: a suspended source, a stalled device, a server that keeps
// a stream whose device is gone. Far above any gap between a working source's buffers,
// short enough that a dictation does not go on listening to nothing.
constexpr auto silenceLimit = 1500ms;
// How often that is checked: two wake-ups a second beside some eighty for the audio.
constexpr auto watchdogTick = 500ms;

QString noServerText() {
    return QStringLiteral("Can't reach the audio server. Start PipeWire or PulseAudio, then try "
                          "again");
}
QString microphoneGoneText() {
    return QStringLiteral("The microphone is no longer available. Check that it is connected, "
                          "then try again");
}
QString serverTimeoutText() {
    return QCoreApplication::translate("AudioCapture",
                                       "The audio server didn't respond in time. Try again");
}
QString refusedText() {
    return QCoreApplication::translate(
        "AudioCapture", "The audio server wouldn't record from the microphone. Try again");
}

pa_usec_t microseconds(std::chrono::microseconds d) {
    return static_cast<pa_usec_t>(d.count());
}

class PulseAudioEngine final : public AudioEngine {
public:
    PulseAudioEngine() {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        m_connection.setSourceEventHandler(
            [this](int type, std::uint32_t index) { onSourceEvent(type, index); });
    }

    ~PulseAudioEngine() override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        closeStream();
        m_tap = {};
        m_streamEnded = {};
        m_connection.setSourceEventHandler({});
    }

    AudioFormat inputFormat() override {
        if (!m_connection.isUsable())
            throw PlatformError(noServerText());
        Connection::Lock lock(m_connection);
        const auto deadline = Clock::now() + serverTimeout;
        SourceDescription source;
        m_standIn = false;
        if (!m_preferredSource.empty()) {
            switch (m_connection.sourceByName(m_preferredSource, deadline, source)) {
            case SourceLookup::found:
                if (!source.isMonitor && source.spec.channels > 0 && source.spec.rate > 0) {
                    m_sourceName = source.name;
                    return {static_cast<double>(source.spec.rate),
                            static_cast<int>(source.spec.channels)};
                }
                break;
            case SourceLookup::noDefaultSource: break;
            case SourceLookup::noServer:
                qCDebug(lcAudio, "no audio server answers");
                throw PlatformError(noServerText());
            case SourceLookup::timedOut:
                qCDebug(lcAudio, "the audio server did not answer in time");
                throw PlatformError(serverTimeoutText());
            }
            qCDebug(lcAudio, "source %s is not there: the default input stands in",
                    m_preferredSource.c_str());
            m_standIn = true;
        }
        switch (m_connection.currentDefaultSource(deadline, source)) {
        case SourceLookup::found: break;
        case SourceLookup::noDefaultSource:
            qCDebug(lcAudio, "no default source: no microphone");
            return {};
        case SourceLookup::noServer:
            qCDebug(lcAudio, "no audio server answers");
            throw PlatformError(noServerText());
        case SourceLookup::timedOut:
            qCDebug(lcAudio, "the audio server did not answer in time");
            throw PlatformError(serverTimeoutText());
        }
        // A monitor records what the desktop plays, not the user's voice: it is what a
        // server falls back to when it has no microphone at all.
        if (source.isMonitor || source.spec.channels == 0 || source.spec.rate == 0) {
            qCDebug(lcAudio, "default source %s is no microphone (a monitor of an output)",
                    source.name.c_str());
            return {};
        }
        m_sourceName = source.name;
        return {static_cast<double>(source.spec.rate), static_cast<int>(source.spec.channels)};
    }

    void setPreferredSource(const std::string& name) override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        m_preferredSource = name;
    }

    bool usesStandIn() const override {
        if (!m_connection.isUsable())
            return false;
        Connection::Lock lock(m_connection);
        return m_standIn;
    }

    void installTap(std::uint32_t bufferSize, const AudioFormat& format, Tap tap,
                    StreamEnded ended) override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        m_tap = std::move(tap);
        m_streamEnded = std::move(ended);
        m_tapFormat = format;
        m_bufferSize = bufferSize > 0 ? bufferSize : 1;
        const auto channels = static_cast<std::size_t>(std::max(format.channels, 0));
        // Everything the capture thread writes is allocated here, never while capturing.
        m_planar.assign(channels, std::vector<float>(m_bufferSize, 0.0f));
        m_channels.clear();
        m_channelPointers.clear();
        for (auto& channel : m_planar) {
            m_channels.push_back(channel.data());
            m_channelPointers.push_back(channel.data());
        }
        m_filled = 0;
    }

    void removeTap() override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        m_tap = {};
        m_streamEnded = {};
        m_filled = 0;
        // A paused stream still shows as recording on most desktops.
        if (m_stream)
            qCDebug(lcAudio, "stream closed");
        closeStream();
    }

    void prepare() override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        if (!m_tap)
            return;
        m_pendingError = openStream(Clock::now() + serverTimeout);
    }

    void start() override {
        if (!m_connection.isUsable())
            throw PlatformError(noServerText());
        Connection::Lock lock(m_connection);
        if (auto error = std::exchange(m_pendingError, std::nullopt))
            throw PlatformError(*error);
        // Nothing to deliver to: like an engine without nodes, there is nothing to run.
        if (!m_tap)
            return;
        const auto deadline = Clock::now() + serverTimeout;
        if (auto error = openStream(deadline))
            throw PlatformError(*error);
        m_filled = 0;
        if (!cork(false, deadline)) {
            qCDebug(lcAudio, "the stream could not be started");
            throw PlatformError(streamProblem());
        }
        m_started = true;
        startWatchdog();
        qCDebug(lcAudio, "stream started");
    }

    void stop() noexcept override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        const bool wasRunning =
            m_started && m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
        // From here on, whatever happens to the stream is the stop's doing, not a death
        // to report.
        m_started = false;
        stopWatchdog();
        if (wasRunning && m_tap) {
            // Audio the server sent before it saw the pause arrives before the pause's
            // answer, and the read callback hands it over meanwhile.
            static_cast<void>(cork(true, Clock::now() + stopTimeout));
            if (m_stream)
                onReadable(m_stream.get());
        }
        // The end of the signal: the part of a buffer gathered so far goes out too.
        deliverPartial();
        // Closing the stream, not just pausing it, lets the desktop show that the
        // microphone is no longer in use.
        if (m_stream)
            qCDebug(lcAudio, "stream stopped");
        m_stream.reset();
    }

    bool isRunning() const override {
        if (!m_connection.isUsable())
            return false;
        Connection::Lock lock(m_connection);
        return m_started && m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
    }

private:
    // With the lock held. Opens the paused record stream unless one is ready already.
    std::optional<QString> openStream(Clock::time_point deadline) {
        if (m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY &&
            m_connection.liveContext())
            return std::nullopt;
        closeStream();

        if (m_sourceName.empty()) {
            SourceDescription source;
            switch (m_connection.currentDefaultSource(deadline, source)) {
            case SourceLookup::found: m_sourceName = source.name; break;
            case SourceLookup::noServer: return noServerText();
            case SourceLookup::timedOut: return serverTimeoutText();
            case SourceLookup::noDefaultSource: return microphoneGoneText();
            }
        }
        pa_context* context = m_connection.connect(deadline);
        if (!context)
            return Clock::now() >= deadline ? serverTimeoutText() : noServerText();

        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(std::lround(m_tapFormat.sampleRate));
        spec.channels = static_cast<std::uint8_t>(m_tapFormat.channels);
        if (!pa_sample_spec_valid(&spec) ||
            m_tapFormat.channels > static_cast<int>(PA_CHANNELS_MAX))
            return refusedText();

        StreamPtr stream(pa_stream_new(context, "Dictation", &spec, nullptr));
        if (!stream)
            return refusedText();
        pa_stream_set_state_callback(
            stream.get(),
            [](pa_stream* s, void* self) {
                auto* engine = static_cast<PulseAudioEngine*>(self);
                engine->m_connection.signal();
                engine->onStreamState(s);
            },
            this);
        pa_stream_set_read_callback(
            stream.get(),
            [](pa_stream* s, size_t, void* self) {
                static_cast<PulseAudioEngine*>(self)->onReadable(s);
            },
            this);

        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_frame_size(&spec) * m_bufferSize);
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
        // DONT_MOVE: when the microphone goes away the stream ends instead of silently
        // recording from whatever the server picks next (often a monitor of the speakers).
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream.get(), m_sourceName.c_str(), &attributes, flags) < 0)
            return failureOf(context);

        pa_stream* s = stream.get();
        const bool settled = m_connection.waitUntil(
            [s] {
                const auto state = pa_stream_get_state(s);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            deadline);
        if (!settled)
            return serverTimeoutText();
        if (pa_stream_get_state(s) != PA_STREAM_READY)
            return failureOf(context);
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(s);
        qCDebug(lcAudio, "stream created on source %s: %u Hz, %u channels, fragments of %u frames",
                m_sourceName.c_str(), spec.rate, spec.channels,
                granted ? static_cast<unsigned>(granted->fragsize / pa_frame_size(&spec)) : 0u);
        m_stream = std::move(stream);
        return std::nullopt;
    }

    // With the lock held. Pauses or resumes the stream and waits for the server's answer;
    // false when it refused, did not answer in time, or the stream is gone.
    bool cork(bool pause, Clock::time_point deadline) {
        if (!m_stream)
            return false;
        struct Result {
            Connection* connection;
            bool success = false;
        } result{&m_connection};
        OperationPtr operation(pa_stream_cork(
            m_stream.get(), pause ? 1 : 0,
            [](pa_stream*, int success, void* r) {
                auto* result = static_cast<Result*>(r);
                result->success = success != 0;
                result->connection->signal();
            },
            &result));
        if (!m_connection.wait(std::move(operation), deadline))
            return false;
        return result.success && m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
    }

    // With the lock held.
    void closeStream() {
        stopWatchdog();
        m_stream.reset();
        m_started = false;
    }

    QString failureOf(pa_context* context) {
        const bool serverGone = !m_connection.liveContext();
        const int error = pa_context_errno(context);
        qCDebug(lcAudio, "the stream could not be created on source %s: %s", m_sourceName.c_str(),
                serverGone ? "the audio server is gone" : pa_strerror(error));
        // The source we looked up is stale: look it up again next time.
        m_sourceName.clear();
        m_connection.recheckDefaultSource();
        if (serverGone)
            return noServerText();
        if (error == PA_ERR_NOENTITY)
            return microphoneGoneText();
        return refusedText();
    }

    QString streamProblem() {
        m_sourceName.clear();
        m_connection.recheckDefaultSource();
        if (!m_connection.liveContext())
            return noServerText();
        return microphoneGoneText();
    }

    // On the event thread, lock held.
    void onStreamState(pa_stream* stream) {
        if (stream != m_stream.get() || PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            return;
        if (!m_connection.liveContext()) {
            streamDied("the connection to the audio server was lost");
        } else if (pa_context_errno(pa_stream_get_context(stream)) == PA_ERR_KILLED) {
            streamDied("the audio server ended it (its source went away or it was killed)");
        } else {
            streamDied(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        }
    }

    // On the event thread, lock held: a source came, changed or went.
    void onSourceEvent(int type, std::uint32_t index) {
        if (type != PA_SUBSCRIPTION_EVENT_REMOVE || !m_started || !m_stream)
            return;
        if (index == pa_stream_get_device_index(m_stream.get()))
            streamDied("its source was removed");
    }

    // Lock held. The stream stopped delivering while running: hand over what was
    // gathered, then tell the tap's owner, once.
    void streamDied(const char* why) {
        if (!m_started)
            return;
        m_started = false;
        stopWatchdog();
        deliverPartial();
        // The source is stale: look it up again next time.
        m_sourceName.clear();
        m_connection.recheckDefaultSource();
        qCDebug(lcAudio, "stream ended: %s", why);
        if (auto ended = std::exchange(m_streamEnded, {})) {
            try {
                ended();
            } catch (...) {
                // Must not unwind into libpulse's event loop.
            }
        }
    }

    // Lock held.
    void startWatchdog() {
        stopWatchdog();
        pa_context* context = m_connection.liveContext();
        if (!context)
            return;
        m_lastTick = m_lastProgress = Clock::now();
        m_samplesAtLastTick = m_samplesReceived = 0;
        m_watchdog = pa_context_rttime_new(
            context, pa_rtclock_now() + microseconds(watchdogTick),
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<PulseAudioEngine*>(self)->onWatchdogTick();
            },
            this);
    }

    void stopWatchdog() {
        if (!m_watchdog)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_connection.loop());
        api->time_free(m_watchdog);
        m_watchdog = nullptr;
    }

    // On the event thread, lock held.
    void onWatchdogTick() {
        const auto now = Clock::now();
        // A tick that comes far too late means this process was not running: the silence
        // was ours, not the microphone's.
        if (m_samplesReceived != m_samplesAtLastTick || now - m_lastTick > 2 * watchdogTick)
            m_lastProgress = now;
        m_lastTick = now;
        m_samplesAtLastTick = m_samplesReceived;
        // Only once audio has flowed: the first buffer of a device that is just waking up
        // (a headset switching profiles) may take longer.
        if (m_samplesReceived > 0 && now - m_lastProgress >= silenceLimit) {
            streamDied("no audio for 1.5 s");
            return;
        }
        if (pa_context* context = m_connection.liveContext())
            pa_context_rttime_restart(context, m_watchdog,
                                      pa_rtclock_now() + microseconds(watchdogTick));
    }

    // On the event thread (or in stop(), which holds the lock), lock held. Gathers
    // exactly m_bufferSize frames per tap call.
    void onReadable(pa_stream* stream) noexcept {
        // Peeking until nothing is left, without asking for the readable size first: each
        // libpulse call costs a system call of its own (its check for a fork).
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::size_t samples = bytes / sizeof(float);
            m_samplesReceived += samples;
            // No data with a length is a hole (an overrun): nothing to hand over.
            if (data)
                gather(static_cast<const float*>(data), samples);
            pa_stream_drop(stream);
        }
    }

    void gather(const float* samples, std::size_t count) noexcept {
        const auto channels = static_cast<std::size_t>(m_tapFormat.channels);
        if (!m_tap || channels == 0 || m_channels.size() != channels)
            return;
        std::size_t frames = count / channels;
        while (frames > 0) {
            const std::size_t take = std::min<std::size_t>(frames, m_bufferSize - m_filled);
            if (channels == 1) {
                std::memcpy(m_channels[0] + m_filled, samples, take * sizeof(float));
            } else {
                for (std::size_t c = 0; c < channels; ++c) {
                    float* out = m_channels[c] + m_filled;
                    const float* in = samples + c;
                    for (std::size_t f = 0; f < take; ++f)
                        out[f] = in[f * channels];
                }
            }
            samples += take * channels;
            frames -= take;
            m_filled += static_cast<std::uint32_t>(take);
            if (m_filled == m_bufferSize) {
                deliver(m_bufferSize);
                m_filled = 0;
            }
        }
    }

    void deliverPartial() noexcept {
        if (m_filled > 0 && m_tap)
            deliver(m_filled);
        m_filled = 0;
    }

    void deliver(std::uint32_t frames) noexcept {
        const AudioBuffer buffer{m_tapFormat, frames, m_channelPointers};
        try {
            m_tap(buffer);
        } catch (...) {
            // An exception must not unwind into libpulse's event loop; the buffer is lost.
        }
    }

    mutable Connection m_connection;
    StreamPtr m_stream;
    std::string m_sourceName;
    std::string m_preferredSource;
    bool m_standIn = false;
    std::optional<QString> m_pendingError;
    bool m_started = false;

    Tap m_tap;
    StreamEnded m_streamEnded;
    AudioFormat m_tapFormat;
    std::uint32_t m_bufferSize = 0;
    std::vector<std::vector<float>> m_planar;
    std::vector<float*> m_channels;
    std::vector<const float*> m_channelPointers;
    std::uint32_t m_filled = 0;

    pa_time_event* m_watchdog = nullptr;
    Clock::time_point m_lastTick;
    Clock::time_point m_lastProgress;
    std::uint64_t m_samplesReceived = 0; // holes included: the source still runs
    std::uint64_t m_samplesAtLastTick = 0;
};

} // namespace

std::unique_ptr<AudioEngine> makeSystemAudioEngine() {
    return std::make_unique<PulseAudioEngine>();
}

} // namespace orivox::platform
