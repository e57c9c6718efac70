#include "platform/audio/AudioEngine.h"
#include "platform/audio/PulseConnection.h"

#include "platform/UserFacingError.h"

#include <QString>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace orivox::platform {
namespace {

using namespace pulse;
using namespace std::chrono_literals;

// Long enough for a busy desktop's server, short enough that a hung one does not look
// like a frozen application.
constexpr auto kServerTimeout = 2s;

QString noServerText() {
    return QStringLiteral("Can't reach the audio server. Start PipeWire or PulseAudio, then try "
                          "again");
}
QString microphoneGoneText() {
    return QStringLiteral("The microphone is no longer available. Check that it is connected, "
                          "then try again");
}
QString serverTimeoutText() {
    return QStringLiteral("The audio server didn't respond in time. Try again");
}
QString refusedText() {
    return QStringLiteral("The audio server wouldn't record from the microphone. Try again");
}

class PulseAudioEngine final : public AudioEngine {
public:
    ~PulseAudioEngine() override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        m_stream.reset();
        m_tap = {};
        m_streamEnded = {};
    }

    AudioFormat inputFormat() override {
        if (!m_connection.isUsable())
            throw PlatformError(noServerText());
        Connection::Lock lock(m_connection);
        SourceDescription source;
        switch (m_connection.defaultSource(Clock::now() + kServerTimeout, source)) {
        case SourceLookup::found:
            break;
        case SourceLookup::noDefaultSource:
            return {};
        case SourceLookup::noServer:
            throw PlatformError(noServerText());
        case SourceLookup::timedOut:
            throw PlatformError(serverTimeoutText());
        }
        // A monitor records what the desktop plays, not the user's voice: it is what a
        // server falls back to when it has no microphone at all.
        if (source.isMonitor || source.spec.channels == 0 || source.spec.rate == 0)
            return {};
        m_sourceName = source.name;
        return {static_cast<double>(source.spec.rate), static_cast<int>(source.spec.channels)};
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
        m_interleaved.assign(m_bufferSize * channels, 0.0f);
        m_planar.assign(channels, std::vector<float>(m_bufferSize, 0.0f));
        m_channelPointers.clear();
        for (auto& channel : m_planar)
            m_channelPointers.push_back(channel.data());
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
        m_stream.reset();
        m_started = false;
    }

    void prepare() override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        if (!m_tap)
            return;
        m_pendingError = openStream(Clock::now() + kServerTimeout);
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
        const auto deadline = Clock::now() + kServerTimeout;
        if (auto error = openStream(deadline))
            throw PlatformError(*error);
        m_filled = 0;
        struct Result {
            Connection* connection;
            bool success = false;
        } result{&m_connection};
        OperationPtr uncork(pa_stream_cork(
            m_stream.get(), 0,
            [](pa_stream*, int success, void* r) {
                auto* result = static_cast<Result*>(r);
                result->success = success != 0;
                result->connection->signal();
            },
            &result));
        if (!m_connection.wait(std::move(uncork), deadline))
            throw PlatformError(streamProblem());
        if (!result.success || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
            throw PlatformError(streamProblem());
        m_started = true;
    }

    void stop() noexcept override {
        if (!m_connection.isUsable())
            return;
        Connection::Lock lock(m_connection);
        // Closing the stream, not just pausing it, lets the desktop show that the
        // microphone is no longer in use.
        m_stream.reset();
        m_started = false;
        m_filled = 0;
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
        m_stream.reset();
        m_started = false;

        if (m_sourceName.empty()) {
            SourceDescription source;
            switch (m_connection.defaultSource(deadline, source)) {
            case SourceLookup::found:
                m_sourceName = source.name;
                break;
            case SourceLookup::noServer:
                return noServerText();
            case SourceLookup::timedOut:
                return serverTimeoutText();
            case SourceLookup::noDefaultSource:
                return microphoneGoneText();
            }
        }
        pa_context* context = m_connection.connect(deadline);
        if (!context)
            return Clock::now() >= deadline ? serverTimeoutText() : noServerText();

        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(std::lround(m_tapFormat.sampleRate));
        spec.channels = static_cast<std::uint8_t>(m_tapFormat.channels);
        if (!pa_sample_spec_valid(&spec) || m_tapFormat.channels > static_cast<int>(PA_CHANNELS_MAX))
            return refusedText();

        StreamPtr stream(pa_stream_new(context, "Dictation", &spec, nullptr));
        if (!stream)
            return refusedText();
        pa_stream_set_state_callback(
            stream.get(),
            [](pa_stream*, void* self) { static_cast<PulseAudioEngine*>(self)->m_connection.signal(); },
            this);
        pa_stream_set_read_callback(
            stream.get(),
            [](pa_stream* s, size_t, void* self) { static_cast<PulseAudioEngine*>(self)->onReadable(s); },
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
        m_stream = std::move(stream);
        return std::nullopt;
    }

    QString failureOf(pa_context* context) {
        const bool serverGone = !m_connection.liveContext();
        const int error = pa_context_errno(context);
        // The source we looked up is stale: look it up again next time.
        m_sourceName.clear();
        if (serverGone)
            return noServerText();
        if (error == PA_ERR_NOENTITY)
            return microphoneGoneText();
        return refusedText();
    }

    QString streamProblem() {
        m_sourceName.clear();
        if (!m_connection.liveContext())
            return noServerText();
        return microphoneGoneText();
    }

    // On the event thread, lock held. Gathers exactly m_bufferSize frames per tap call.
    void onReadable(pa_stream* stream) noexcept {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // No data with a length is a hole (an overrun): nothing to hand over.
            if (data)
                gather(static_cast<const float*>(data), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    void gather(const float* samples, std::size_t count) noexcept {
        const auto channels = static_cast<std::size_t>(m_tapFormat.channels);
        if (!m_tap || channels == 0 || m_interleaved.empty())
            return;
        std::size_t frames = count / channels;
        while (frames > 0) {
            const std::size_t take = std::min<std::size_t>(frames, m_bufferSize - m_filled);
            std::memcpy(m_interleaved.data() + m_filled * channels, samples,
                        take * channels * sizeof(float));
            samples += take * channels;
            frames -= take;
            m_filled += take;
            if (m_filled == m_bufferSize) {
                deliver();
                m_filled = 0;
            }
        }
    }

    void deliver() noexcept {
        const auto channels = static_cast<std::size_t>(m_tapFormat.channels);
        for (std::size_t c = 0; c < channels; ++c) {
            float* out = m_planar[c].data();
            const float* in = m_interleaved.data() + c;
            for (std::size_t f = 0; f < m_bufferSize; ++f)
                out[f] = in[f * channels];
        }
        const AudioBuffer buffer{m_tapFormat, m_bufferSize, m_channelPointers};
        try {
            m_tap(buffer);
        } catch (...) {
            // An exception must not unwind into libpulse's event loop; the buffer is lost.
        }
    }

    mutable Connection m_connection;
    StreamPtr m_stream;
    std::string m_sourceName;
    std::optional<QString> m_pendingError;
    bool m_started = false;

    Tap m_tap;
    StreamEnded m_streamEnded;
    AudioFormat m_tapFormat;
    std::uint32_t m_bufferSize = 0;
    std::vector<float> m_interleaved;
    std::vector<std::vector<float>> m_planar;
    std::vector<const float*> m_channelPointers;
    std::uint32_t m_filled = 0;
};

} // namespace

std::unique_ptr<AudioEngine> makeSystemAudioEngine() {
    return std::make_unique<PulseAudioEngine>();
}

} // namespace orivox::platform
