// The least a listening dictation can do, as a yardstick for the capture side's CPU: the
// default source recorded in 12 ms fragments by libpulse on one thread of its own, each
// fragment mixed to mono and converted to 16 kHz int16 by libsoxr, and sent as one
// WebSocket binary message to a server on loopback in this same process.
// Usage: bench_audio_minimal_pipeline <seconds> <source rate> <source channels>
// (bench_audio_listening_cpu runs it and measures it.)

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <pulse/pulseaudio.h>
#include <soxr.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// Filled in by main() before the capture thread starts; after that only the read callback works
// with the buffers. The socket belongs to the main thread, so the callback merely posts calls to
// it.
struct Capture {
    QWebSocket* socket = nullptr;
    int channels = 2;
    std::size_t frames = 0;
    soxr_t soxr = nullptr;
    std::vector<float> mono;
    std::vector<std::int16_t> out;
    std::vector<float> pending; // a fragment may arrive in pieces
};

// Runs on the capture thread. It first empties the stream into pending, then turns each whole
// fragment into one packet and keeps the remainder for the next call.
void onReadable(pa_stream* stream, size_t, void* userdata) {
    auto& c = *static_cast<Capture*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) >= 0 &&
           bytes > 0) {
        const auto* samples = static_cast<const float*>(data);
        // A hole has a size but no data: nothing is appended, yet it is still dropped below.
        if (data)
            c.pending.insert(c.pending.end(), samples, samples + bytes / sizeof(float));
        // The peeked memory is valid only until the drop, hence the copy first.
        pa_stream_drop(stream);
    }
    const std::size_t fragment = c.frames * static_cast<std::size_t>(c.channels);
    std::size_t at = 0;
    // In floats: 576 stereo frames are 1152, so 2500 pending floats yield two fragments, leave at
    // = 2304 and keep 196. The subtraction cannot wrap, as at only advances over floats that are
    // there.
    for (; c.pending.size() - at >= fragment; at += fragment) {
        for (std::size_t f = 0; f < c.frames; ++f) {
            float sum = 0;
            for (int ch = 0; ch < c.channels; ++ch)
                sum += c.pending[at + f * static_cast<std::size_t>(c.channels) + ch];
            c.mono[f] = sum / static_cast<float>(c.channels);
        }
        std::size_t made = 0;
        // The resampler carries its filter state from one call to the next, so made can differ
        // between fragments and may be 0 for early ones.
        soxr_process(c.soxr, c.mono.data(), c.frames, nullptr, c.out.data(), c.out.size(), &made);
        // Two bytes per int16 sample. The array copies them, so c.out can be reused for the next
        // fragment while this packet is still queued.
        QByteArray packet(reinterpret_cast<const char*>(c.out.data()),
                          static_cast<qsizetype>(made * 2));
        QWebSocket* socket = c.socket;
        // A QWebSocket may only be used on its own thread; the queued call sends from the main
        // event loop.
        QMetaObject::invokeMethod(
            socket, [socket, packet] { socket->sendBinaryMessage(packet); }, Qt::QueuedConnection);
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(at));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const int seconds = std::atoi(argv[1]);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(std::atoi(argv[2])),
                              static_cast<std::uint8_t>(std::atoi(argv[3]))};

    QWebSocketServer server(QStringLiteral("sink"), QWebSocketServer::NonSecureMode);
    // No port is given, so the system picks a free one, which the client's URL reads back. The
    // connection itself is made once the event loop runs.
    server.listen(QHostAddress::LocalHost);
    qint64 received = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        QWebSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QWebSocket::binaryMessageReceived,
                         [&](const QByteArray& message) { received += message.size(); });
    });
    QWebSocket socket;
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));

    Capture capture;
    capture.socket = &socket;
    capture.channels = spec.channels;
    // Integer arithmetic: 48000 Hz gives 576 frames, 44100 Hz gives 529 (from 529.2).
    capture.frames = spec.rate * 12 / 1000;
    capture.mono.resize(capture.frames);
    // The extra sample makes up for the rounding down: 576 frames at 48000 Hz need 192 and get
    // 193, 529 at 44100 Hz need 191.9 and get 192.
    capture.out.resize(capture.frames * 16000 / spec.rate + 1);
    auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    io.flags = SOXR_NO_DITHER;
    // A minimum-phase filter delays the signal less than a linear-phase one, at the price of phase
    // distortion.
    const auto quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    capture.soxr = soxr_create(spec.rate, 16000, 1, nullptr, &io, &quality, nullptr);

    // Unlike the threaded loop, this one has no thread: callbacks run only inside the iterate and
    // run calls on the capture thread.
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "minimal");
    std::atomic<bool> ready = false;
    pa_context_set_state_callback(
        context,
        [](pa_context* c, void* r) {
            if (pa_context_get_state(c) == PA_CONTEXT_READY)
                static_cast<std::atomic<bool>*>(r)->store(true);
        },
        &ready);
    // Only begins connecting; the handshake proceeds as the capture thread iterates the loop.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    std::thread thread([&] {
        pthread_setname_np(pthread_self(), "capture");
        // The argument 1 makes each iteration sleep until there is an event, so this does not
        // spin.
        while (!ready)
            pa_mainloop_iterate(loop, 1, nullptr);
        pa_stream* stream = pa_stream_new(context, "minimal", &spec, nullptr);
        pa_stream_set_read_callback(stream, onReadable, &capture);
        pa_buffer_attr attributes{};
        attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq =
            static_cast<std::uint32_t>(-1);
        // In bytes, as libpulse expects: 576 stereo frames are 4608.
        attributes.fragsize = static_cast<std::uint32_t>(capture.frames * pa_frame_size(&spec));
        pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY);
        int result = 0;
        pa_mainloop_run(loop, &result);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    });

    // The main loop has to run during the whole measurement, since both ends of the WebSocket and
    // the queued sends live on it.
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    pa_mainloop_quit(loop, 0);
    // Once joined, nothing else uses the context, the loop or the resampler. The context is
    // released before the loop whose API it was created on.
    thread.join();
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    soxr_delete(capture.soxr);
    std::printf("%lld bytes received\n", static_cast<long long>(received));
    // Success means that audio went all the way through to the server.
    return received > 0 ? 0 : 1;
}
