// Streaming transcription client against the local speech server on 127.0.0.1:
//  1. "Metadata" arriving -> finish() returning, over many dictations (the 20 ms checks
//     of the wait bound it);
//  2. CPU time the client spends per minute of streamed audio in 12 ms packets.
// Usage: bench_deepgram [--rounds N] [--seconds S]   (defaults 60 rounds, 20 s of audio)

#include "services/DeepgramService.h"
#include "tests/support/SpeechServer.h"

#include <QCoreApplication>
#include <QCoroTask>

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

int intArgument(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = intArgument(args, QStringLiteral("--rounds"), 60);
    const int seconds = intArgument(args, QStringLiteral("--seconds"), 20);

    // 1. Metadata -> finish() returning. The server sleeps a varying 0..39 ms after the
    //    end-of-audio so that Metadata lands at every phase of the 20 ms checks.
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
                           QJsonObject{{"sleep", (i * 7) % 40}},
                           QJsonObject{{"metadata", true}}}});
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
            while (reports == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QCoro::waitFor(finishQuietly(service));
            latencies.push_back(duration<double, std::milli>(steady_clock::now() - metadataSent)
                                    .count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("metadata_to_finish_ms: rounds=%zu median=%.2f p90=%.2f worst=%.2f\n",
                latencies.size(), latencies[latencies.size() / 2],
                latencies[latencies.size() * 9 / 10], latencies.back());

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
