// CPU of the capture side while listening, beside two yardsticks on the same source in the
// same run: `parec` recording in 12 ms fragments and doing nothing else, and the minimal
// pipeline (bench_audio_minimal_pipeline: capture, libsoxr to 16 kHz mono, one WebSocket
// message per packet to a loopback server in its process). Orivox's side is the same
// pipeline with AudioCaptureService and the PulseAudio engine as its capture.
//
// Each subject runs as a process of its own; over the measured seconds its threads' CPU
// time (schedstat, in ns) and context switches are read from /proc. Orivox's child also
// counts the allocations made on its capture thread outside the audioData callback.
//
// Usage (inside the test desktop):
//   scripts/with-test-env build/bench/bench_audio_listening_cpu [seconds=5] [runs=5]

#include "bench_audio_allocations.h"
#include "bench_threads.h"

#include "platform/audio/AudioEngine.h"
#include "services/AudioCaptureService.h"
#include "tests/support/VirtualMicrophone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// --- the Orivox child ------------------------------------------------------------------
int runOrivox(int seconds) {
    QWebSocketServer server(QStringLiteral("sink"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost);
    qint64 received = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        QWebSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QWebSocket::binaryMessageReceived,
                         [&](const QByteArray& message) { received += message.size(); });
    });
    QWebSocket socket;
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));

    auto engine = orivox::platform::makeSystemAudioEngine();
    orivox::AudioCaptureService service(*engine);
    std::atomic<std::uint64_t> packets = 0;
    std::atomic<std::uint64_t*> captureAllocations = nullptr;
    service.prepare({}, [&](QByteArray packet) {
        // The hand-over is the caller's, not the capture side's: not counted.
        orivox::bench::countAllocations(false);
        if (!captureAllocations)
            captureAllocations = orivox::bench::allocationCounter();
        QWebSocket* s = &socket;
        QMetaObject::invokeMethod(
            s, [s, packet = std::move(packet)] { s->sendBinaryMessage(packet); },
            Qt::QueuedConnection);
        ++packets;
        orivox::bench::countAllocations(true);
    });
    service.start();
    // Steady state only: the capture thread counts from its first packet on, and the
    // figures taken after a second are compared with those at the end.
    std::uint64_t allocationsAtStart = 0;
    std::uint64_t packetsAtStart = 0;
    QTimer::singleShot(1000, [&] {
        if (auto* a = captureAllocations.load())
            allocationsAtStart = *a;
        packetsAtStart = packets;
    });
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::uint64_t allocations = 0;
    if (auto* a = captureAllocations.load())
        allocations = *a - allocationsAtStart;
    const std::uint64_t measured = packets - packetsAtStart;
    service.stop();
    std::printf("capture-thread allocations per packet: %.2f (%llu packets)\n",
                measured ? double(allocations) / double(measured) : 0.0,
                static_cast<unsigned long long>(measured));
    return received > 0 ? 0 : 1;
}

// --- measuring -------------------------------------------------------------------------
using orivox::bench::median;
using orivox::bench::sampleThreads;
using orivox::bench::ThreadSample;

struct Result {
    double cpuPercent = 0;
    double wakeupsPerPacket = 0;
    double allocationsPerPacket = -1;
    QMap<QString, ThreadSample> threads; // per thread: % of one core and wake-ups per packet
};

Result measure(const QString& program, const QStringList& arguments, int seconds,
               double packetsPerSecond) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, arguments);
    Result result;
    if (!child.waitForStarted(5000))
        return result;
    QThread::msleep(1000); // connected, stream running, caches warm
    const auto before = sampleThreads(child.processId());
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const auto after = sampleThreads(child.processId());
    const double elapsedNs = double(clock.nsecsElapsed());
    const orivox::bench::Usage usage =
        orivox::bench::usageBetween(before, after, elapsedNs, packetsPerSecond * elapsedNs / 1e9);
    result.cpuPercent = usage.cpuPercent;
    result.wakeupsPerPacket = usage.wakeupsPerPacket;
    result.threads = usage.threads;
    if (program.endsWith(QStringLiteral("parec"))) {
        child.kill();
    }
    child.waitForFinished(seconds * 1000 + 10000);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const auto at = out.indexOf(QStringLiteral("allocations per packet: "));
    if (at >= 0)
        result.allocationsPerPacket = out.mid(at + 24).section(QLatin1Char(' '), 0, 0).toDouble();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--orivox")
        return runOrivox(std::atoi(argv[2]));
    if (!qEnvironmentVariableIsSet("ORIVOX_TEST_ENV")) {
        std::fprintf(stderr, "run inside scripts/with-test-env\n");
        return 2;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    orivox::test::VirtualMicrophone microphone;
    if (!microphone.restore()) {
        std::fprintf(stderr, "the virtual microphone is not available\n");
        return 1;
    }
    orivox::platform::AudioFormat format;
    {
        auto engine = orivox::platform::makeSystemAudioEngine();
        format = engine->inputFormat();
    }
    const auto bufferSize = static_cast<std::uint32_t>(std::max(format.sampleRate * 0.012, 256.0));
    const double packetsPerSecond = format.sampleRate / bufferSize;
    const QString self = QCoreApplication::applicationFilePath();
    const QString minimal =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_audio_minimal_pipeline");
    const QString childSeconds = QString::number(seconds + 3);
    const QString rate = QString::number(format.sampleRate);
    const QString channels = QString::number(format.channels);

    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        std::vector<Result> results;
    };
    std::vector<Subject> subjects{
        {"parec (12 ms, nothing else)",
         QStringLiteral("parec"),
         {QStringLiteral("--latency-msec=12"), QStringLiteral("--format=float32le"),
          QStringLiteral("--rate=") + rate, QStringLiteral("--channels=") + channels,
          QStringLiteral("/dev/null")},
         {}},
        {"minimal pipeline", minimal, {childSeconds, rate, channels}, {}},
        {"Orivox capture side", self, {QStringLiteral("--orivox"), childSeconds}, {}},
    };
    for (int r = 0; r < runs; ++r)
        for (auto& subject : subjects)
            subject.results.push_back(
                measure(subject.program, subject.arguments, seconds, packetsPerSecond));

    std::printf(
        "source %.0f Hz, %d channels; %u-frame packets (%.1f per second); %d runs of %d s\n",
        format.sampleRate, format.channels, bufferSize, packetsPerSecond, runs, seconds);
    std::printf("%-30s %28s %16s %14s\n", "", "CPU % of one core min/med/max", "wake-ups/packet",
                "allocs/packet");
    for (const auto& subject : subjects) {
        std::vector<double> cpu, wakeups, allocations;
        for (const auto& r : subject.results) {
            cpu.push_back(r.cpuPercent);
            wakeups.push_back(r.wakeupsPerPacket);
            if (r.allocationsPerPacket >= 0)
                allocations.push_back(r.allocationsPerPacket);
        }
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-30s %10.2f %7.2f %7.2f %16.2f", subject.name, cpu.front(), median(cpu),
                    cpu.back(), median(wakeups));
        if (!allocations.empty())
            std::printf(" %14.2f", median(allocations));
        std::printf("\n");
        // Per thread, medians over the runs.
        QMap<QString, std::vector<double>> threadCpu, threadWakeups;
        for (const auto& r : subject.results)
            for (auto it = r.threads.begin(); it != r.threads.end(); ++it) {
                threadCpu[it.key()].push_back(it->cpuNs);
                threadWakeups[it.key()].push_back(it->switches);
            }
        for (auto it = threadCpu.begin(); it != threadCpu.end(); ++it) {
            if (median(it.value()) < 0.005 && median(threadWakeups[it.key()]) < 0.01)
                continue;
            std::printf("    thread %-21s %18.2f %16.2f\n", qPrintable(it.key()),
                        median(it.value()), median(threadWakeups[it.key()]));
        }
    }
    return 0;
}
