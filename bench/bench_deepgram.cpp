// Streaming transcription client against the local speech server on 127.0.0.1:
//  1. "Metadata" arriving -> finish() returning, over many dictations, beside the
//     baseline of one plain QWebSocket round trip (text out, text back) to the same
//     server in the same run: the floor for a message crossing the loopback;
//  2. CPU time the client spends per minute of streamed audio in 12 ms packets.
// Usage: bench_deepgram [--rounds N] [--seconds S]   (defaults 200 rounds, 20 s of audio)

#include "services/DeepgramService.h"
#include "tests/support/SpeechServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace std::chrono;
using orivox::DeepgramService;
using orivox::test::ConnectionScript;
using orivox::test::SpeechScript;
using orivox::test::SpeechServer;

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QCoro::Task<QString> finishQuietly(DeepgramService& service) {
    try {
        co_return co_await service.finish();
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void print(const char* name, const Spread& s, std::size_t rounds) {
    std::printf("  %-34s min %7.3f  median %7.3f  max %7.3f ms  (%zu rounds)\n", name, s.min,
                s.median, s.max, rounds);
}

// The baseline: a QWebSocket on a thread of its own (as the client's actor is) sends a
// 1-byte message and waits for the server's text answer, `rounds` times over one
// connection, idling 0..39 ms before each; the server runs on this thread, as in the
// measurement it stands beside.
std::vector<double> plainRoundTrips(int rounds) {
    SpeechServer server;
    server.listen();
    QJsonArray steps;
    for (int i = 1; i <= rounds; ++i) {
        steps.append(QJsonObject{{"waitForAudio", i}});
        steps.append(QJsonObject{{"sendText", "pong"}});
    }
    SpeechScript script;
    script.connections = {ConnectionScript{std::nullopt, {}, steps}};
    server.setScript(script);
    QUrl url = server.url();
    url.setPath(QStringLiteral("/v1/listen"));
    url.setQuery(QStringLiteral("model=nova-3&language=en-US&encoding=linear16&sample_rate=16000"
                                "&channels=1&interim_results=true&smart_format=true"
                                "&punctuate=true&endpointing=300&vad_events=true"));

    std::vector<double> times;
    std::unique_ptr<QThread> client(QThread::create([&] {
        QWebSocket socket;
        QEventLoop loop;
        QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Token bench-key");
        socket.open(request);
        loop.exec();
        for (int i = 0; i < rounds; ++i) {
            // Idle first for as long as the server waits before its Metadata below, so
            // both measurements start from threads that were asleep.
            QTimer::singleShot((i * 7) % 40, &loop, &QEventLoop::quit);
            loop.exec();
            const auto sent = steady_clock::now();
            socket.sendBinaryMessage(QByteArray(1, '\0'));
            loop.exec();
            times.push_back(duration<double, std::milli>(steady_clock::now() - sent).count());
        }
        socket.abort();
    }));
    client->start();
    while (!client->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    client->wait();
    return times;
}

int intArgument(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = intArgument(args, QStringLiteral("--rounds"), 200);
    const int seconds = intArgument(args, QStringLiteral("--seconds"), 20);

    // 1. Metadata -> finish() returning. The server sleeps a varying 0..39 ms after the
    //    end-of-audio so that Metadata lands at every moment of any periodic check.
    std::vector<double> latencies;
    {
        SpeechServer server;
        server.listen();
        SpeechScript script;
        script.connections.clear();
        for (int i = 0; i < rounds; ++i)
            script.connections.append(ConnectionScript{
                std::nullopt,
                {},
                QJsonArray{QJsonObject{{"results", "words"}, {"isFinal", true}},
                           QJsonObject{{"waitForCloseStream", true}},
                           QJsonObject{{"sleep", (i * 7) % 40}}, QJsonObject{{"metadata", true}}}});
        server.setScript(script);
        steady_clock::time_point metadataSent;
        QObject::connect(&server, &SpeechServer::stepSent, [&](int, const QString& text) {
            if (text.contains(QLatin1StringView("\"Metadata\"")))
                metadataSent = steady_clock::now();
        });
        DeepgramService service(server.url().toString());
        for (int round = 0; round < rounds; ++round) {
            std::atomic<int> reports = 0;
            QCoro::waitFor(service.start(QStringLiteral("bench-key"), 16000,
                                         [&](const QString&) { ++reports; }));
            QElapsedTimer waited;
            waited.start();
            while (reports == 0 && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (reports == 0) {
                // The server lost track of this connection; a round without a figure.
                std::printf("  round %d: no result within 5 s, skipped\n", round);
                QCoro::waitFor(service.cancel());
                continue;
            }
            QCoro::waitFor(finishQuietly(service));
            latencies.push_back(
                duration<double, std::milli>(steady_clock::now() - metadataSent).count());
        }
    }
    const std::vector<double> baseline = plainRoundTrips(rounds);
    std::printf("metadata_to_finish_ms (Metadata sent by the server -> finish() returned):\n");
    print("finish() after Metadata", spreadOf(latencies), latencies.size());
    print("baseline: plain WebSocket round trip", spreadOf(baseline), baseline.size());

    // 2. CPU time of the client while streaming in real time. The server and the awaiting
    //    run on this (main) thread, so the client's share is the process total minus ours.
    {
        SpeechServer server(SpeechScript::finalOnClose(QStringLiteral("done")));
        server.listen();
        DeepgramService service(server.url().toString());
        QCoro::waitFor(service.start(QStringLiteral("bench-key"), 16000, [](const QString&) {}));

        const double processBefore = processCpuSeconds();
        const double mainBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const int packets = seconds * 1000 / 12;
        std::atomic<bool> done = false;
        std::thread sender([&] {
            const QByteArray packet(384, '\x11'); // 12 ms of 16 kHz mono int16
            auto next = steady_clock::now();
            for (int i = 0; i < packets; ++i) {
                service.send(packet).waitForFinished();
                next += 12ms;
                std::this_thread::sleep_until(next);
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        sender.join();
        const double client = (processCpuSeconds() - processBefore) -
                              (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore);
        QCoro::waitFor(finishQuietly(service));
        const qsizetype received = server.connections().first().audio().size();
        std::printf("client_cpu_per_minute_of_audio_ms: %.1f (over %d s, %d packets of 12 ms, "
                    "%lld bytes received)\n",
                    client * 1000.0 * 60.0 / seconds, seconds, packets,
                    static_cast<long long>(received));
    }
    return 0;
}
