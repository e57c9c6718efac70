// Dictation figures of the real orivox binary on the test desktop (run under
// scripts/with-test-env): key release to text pasted with the local server answering at
// once, shortcut press to the first captured audio (as it reaches the server), and the
// process's CPU while idle and while listening. Listening is measured in several runs, each
// beside a run of the minimal pipeline (bench_audio_minimal_pipeline: capture, libsoxr,
// one WebSocket message per packet) on the same source, per thread from /proc: CPU and
// wake-ups per 12 ms packet. Prints figures only.
//
// Usage: scripts/with-test-env build/bench/bench_dictation [rounds=10] [listening runs=5]
//        [seconds per listening run=5]

#include "bench_threads.h"

#include "platform/audio/AudioEngine.h"
#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace orivox::e2e;

namespace {

// Returns user plus system CPU time of the whole process, all its threads together, in seconds
// since it started. It gives 0 when the stat file cannot be opened, so a process that is gone
// reads like one that has used nothing.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString text = QString::fromLatin1(stat.readAll());
    // The process name stands in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last one. Skipping ") " puts field 3 of the line at index 0, which makes
    // fields 14 and 15 indexes 11 and 12.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(u' ');
    // utime and stime are fields 14 and 15 of the whole line.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// Percentage of one core over `ms`, so several busy threads can take it above 100. The kernel
// counts in clock ticks: at 100 ticks per second, one tick over 5000 ms is 0.01 / 5 * 100 = 0.2 %,
// the smallest step this figure can show.
double cpuShare(qint64 pid, int ms) {
    const double before = cpuSeconds(pid);
    QTest::qWait(ms);
    return (cpuSeconds(pid) - before) / (ms / 1000.0) * 100.0;
}

// A listening process over `ms`, the event loop running meanwhile.
orivox::bench::Usage listeningUsage(qint64 pid, int ms) {
    // Packets are not counted but derived from time: 12 ms each makes 83.3 per second, or about
    // 417 for a 5 s run.
    constexpr double packetsPerSecond = 1000.0 / 12.0;
    const auto before = orivox::bench::sampleThreads(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    const auto after = orivox::bench::sampleThreads(pid);
    // Read after the second sample, so the divisor is the time that really passed, including any
    // overrun of qWait, and not the nominal `ms`.
    const double elapsedNs = double(clock.nsecsElapsed());
    return orivox::bench::usageBetween(before, after, elapsedNs,
                                       packetsPerSecond * elapsedNs / 1e9);
}

// Prints one summary line for the process and one for each thread that did noticeable work. `runs`
// must not be empty, since the smallest and largest values are read straight from the sorted list.
void printUsage(const char* name, const std::vector<orivox::bench::Usage>& runs) {
    using orivox::bench::median;
    std::vector<double> cpu;
    std::vector<double> wakeups;
    QMap<QString, std::vector<double>> threadCpu;
    QMap<QString, std::vector<double>> threadWakeups;
    for (const auto& run : runs) {
        cpu.push_back(run.cpuPercent);
        wakeups.push_back(run.wakeupsPerPacket);
        for (auto it = run.threads.begin(); it != run.threads.end(); ++it) {
            // Threads are matched across runs by their key in the map. One that is missing from a
            // run adds no zero for it, so its median covers just the runs in which it appeared.
            threadCpu[it.key()].push_back(it->cpuNs);
            threadWakeups[it.key()].push_back(it->switches);
        }
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-22s %8.2f %7.2f %7.2f %16.2f\n", name, cpu.front(), median(cpu), cpu.back(),
                median(wakeups));
    for (auto it = threadCpu.begin(); it != threadCpu.end(); ++it) {
        // Leaves out threads that are practically idle. Both medians have to be below 0.01, so a
        // thread that wakes often but uses little CPU is still listed.
        if (median(it.value()) < 0.01 && median(threadWakeups[it.key()]) < 0.01)
            continue;
        std::printf("    thread %-18s %15.2f %16.2f\n", qPrintable(it.key()), median(it.value()),
                    median(threadWakeups[it.key()]));
    }
}

// Sorts its own copy, so the caller's list keeps the order of the rounds. With an even count it
// takes the upper of the two middle values (index 5 of 10), and an empty list gives -1.
qint64 median(QList<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    // Each listening run happens inside a dictation round, so there cannot be more of them than
    // rounds: 3 rounds with the default of 5 runs give 3.
    const int listeningRuns = std::min(rounds, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    const int listeningMs = 1000 * (argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "needs scripts/with-test-env\n");
        return 1;
    }
    // Answers the end of audio at once: the figure is Orivox's own finishing path.
    const QJsonObject script{
        {QStringLiteral("steps"),
         QJsonArray{QJsonObject{{QStringLiteral("waitForCloseStream"), true}},
                    QJsonObject{{QStringLiteral("results"), QStringLiteral("benchmark text")},
                                {QStringLiteral("isFinal"), true}},
                    QJsonObject{{QStringLiteral("metadata"), true}},
                    QJsonObject{{QStringLiteral("close"), 1000}}}}};
    Server server(script, Desktop::scratch() + QStringLiteral("/bench-server"));
    TextWindow window;
    if (!server.start() || !window.start()) {
        return 1;
    }
    Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
    App orivox;
    if (!orivox.start()) {
        return 1;
    }

    // The format is handed to the minimal pipeline below, so that it captures with the input's own
    // rate and channel count. The engine is used for nothing else and stays inside this scope,
    // before the measuring starts.
    orivox::platform::AudioFormat format;
    {
        auto engine = orivox::platform::makeSystemAudioEngine();
        format = engine->inputFormat();
    }
    const QString minimalPipeline =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_audio_minimal_pipeline");
    std::vector<orivox::bench::Usage> orivoxListening;
    std::vector<orivox::bench::Usage> minimalListening;

    // Lets the work of starting up settle, so that it does not count as idle CPU.
    QTest::qWait(1000);
    const double idle = cpuShare(orivox.child().pid(), 5000);

    QList<qint64> logged;
    QList<qint64> observed;
    QList<qint64> pressToListening;
    QList<qint64> pressToFirstAudio;
    for (int i = 0; i < rounds; ++i) {
        // Taken before the key is sent, which is why the printed figures include xdotool's own
        // time.
        const qint64 pressed = nowMs();
        Desktop::key(shortcutKeys);
        const auto listen = orivox.waitPhase(QStringLiteral("listening"), 5000);
        if (!listen) {
            return 1;
        }
        pressToListening.append(listen->atMs - pressed);
        // Counts on each dictation opening exactly one connection, numbered from 1. The pattern is
        // anchored at the end, so waiting for connection 1 cannot match connection 10. The minimal
        // pipeline is not given this server's address.
        const auto firstAudio = server.child().waitStdout(
            QRegularExpression(QStringLiteral("^first-audio connection=%1$").arg(i + 1)), 5000);
        if (!firstAudio) {
            return 1;
        }
        pressToFirstAudio.append(firstAudio->atMs - pressed);
        // Only the first rounds carry a CPU measurement and so dictate for longer, 5.5 s instead
        // of 0.5 s by default. Both kinds go into the same latency medians.
        if (i < listeningRuns) {
            QTest::qWait(500); // the connection settled
            orivoxListening.push_back(listeningUsage(orivox.child().pid(), listeningMs));
        } else {
            QTest::qWait(500);
        }
        const qint64 released = nowMs();
        Desktop::key(shortcutKeys);
        const auto success = orivox.waitPhase(QStringLiteral("success"), 5000);
        if (!success) {
            return 1;
        }
        observed.append(success->atMs - released);
        // The result is not checked: if "idle" does not show up within 3 s, the run simply goes
        // on.
        orivox.waitPhase(QStringLiteral("idle"), 3000);
        if (i < listeningRuns) {
            // The yardstick on the same source, right after, while orivox is idle.
            QProcess minimal;
            // The running time in seconds has to cover the 1 s wait and the whole measurement. For
            // 5000 ms it is 8 s, which leaves about 2 s so that the process still exists when its
            // threads are sampled the second time.
            minimal.start(minimalPipeline,
                          {QString::number(listeningMs / 1000 + 3),
                           QString::number(format.sampleRate), QString::number(format.channels)});
            if (!minimal.waitForStarted(5000)) {
                return 1;
            }
            QTest::qWait(1000); // connected, stream running
            minimalListening.push_back(listeningUsage(minimal.processId(), listeningMs));
            // Waiting for the exit keeps the yardstick from capturing alongside the next
            // dictation.
            if (!minimal.waitForFinished(10000)) {
                return 1;
            }
        }
    }
    // These are orivox's own figures, collected once after all rounds, while `observed` was timed
    // from here.
    logged = orivox.latencies(QStringLiteral("key_release_to_insert_ms"));

    std::printf("rounds: %d\n", rounds);
    std::printf("key release to insert, as logged (median): %lld ms\n", median(logged));
    std::printf("key release to 'Inserted' seen from outside, incl. xdotool and the trace pipe "
                "(median): %lld ms\n",
                median(observed));
    std::printf("shortcut press to listening, incl. xdotool (median): %lld ms\n",
                median(pressToListening));
    std::printf("shortcut press to the first captured packet arriving at the speech server, "
                "incl. xdotool and the connection (median): %lld ms, max %lld ms\n",
                median(pressToFirstAudio),
                *std::max_element(pressToFirstAudio.cbegin(), pressToFirstAudio.cend()));
    std::printf("CPU idle: %.2f %% of one core\n", idle);
    std::printf("\nlistening, %d runs of %d ms, each beside the minimal pipeline on the same "
                "source (%.0f Hz, %d channels)\n",
                listeningRuns, listeningMs, format.sampleRate, format.channels);
    std::printf("%-22s %24s %16s\n", "", "CPU % of one core min/med/max", "wake-ups/packet");
    printUsage("orivox (whole process)", orivoxListening);
    printUsage("minimal pipeline", minimalListening);
    std::vector<double> orivoxCpu;
    std::vector<double> minimalCpu;
    for (const auto& u : orivoxListening)
        orivoxCpu.push_back(u.cpuPercent);
    for (const auto& u : minimalListening)
        minimalCpu.push_back(u.cpuPercent);
    // A ratio of the two medians, not a median of the ratios of each pair: 3 % against 2 % prints
    // 1.50.
    std::printf("orivox / minimal pipeline (medians): %.2f\n",
                orivox::bench::median(orivoxCpu) / orivox::bench::median(minimalCpu));
    return 0;
}
