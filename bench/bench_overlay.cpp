// What the overlay costs the real orivox binary on the test desktop (run under
// scripts/with-test-env), each figure beside a baseline of the same run:
//   - idle with the overlay built and hidden (after start, and after a dictation has shown
//     it once): CPU and wake-ups (voluntary context switches) per thread over 10 s;
//   - listening: whole-process CPU with the overlay shown and the waveform moving, against
//     the same binary with the overlay off (ORIVOX_NO_OVERLAY), and the frames it draws per
//     second;
//   - shortcut press (xdotool started) to the overlay's first frame presented (its
//     orivox.overlay.window debug message);
//   - resident memory after start and after the first shown dictation, against the smallest
//     Qt Quick window (bench_overlay_minimal_window) with the OpenGL backend (llvmpipe here)
//     and the software backend.
// The listening and memory figures are taken with both scene graph backends. Prints figures
// only.
//
// Usage: scripts/with-test-env build/bench/bench_overlay [runs=5] [seconds per listening run=5]

#include "bench_threads.h"

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

using namespace orivox::e2e;
using orivox::bench::median;

namespace {

// Both idle samples last this long. The wake-ups printed for them are totals over the whole
// window, not a rate per second.
constexpr int idleMs = 10000;

// All zeros stands for no samples at all, so a set of figures that was never filled prints as 0 /
// 0 / 0.
struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// Takes the samples by value because it sorts them: the caller's vector keeps its order of
// dictations. {3, 1, 2} gives min 1, median 2, max 3.
Spread spread(std::vector<double> v) {
    // front() and back() on an empty vector are undefined, so this has to come before them.
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), median(v), v.back()};
}

// Fixed notation, in the order min, median, max: {1, 2.5, 4} with one decimal gives "1.0 / 2.5 /
// 4.0".
QString describe(const Spread& s, int decimals = 2) {
    return QStringLiteral("%1 / %2 / %3")
        .arg(s.min, 0, 'f', decimals)
        .arg(s.median, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals);
}

// VmRSS of the process in units of 1024 kB, or -1 when the status file cannot be opened or has no
// such line, as when the process has already ended.
double residentMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:   51200 kB" loses its six-character label, then the padding, then the unit;
        // 51200 / 1024 gives 50.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The counters run from the thread's start, so a single sample says little by itself: printIdle()
// uses the difference between two samples of the same thread.
struct ThreadCounters {
    QString name;
    double cpuNs = 0;
    double switches = 0;
};

// Each thread by its id, so that a thread ending (or starting) within the sample does not
// count as the others' time.
QMap<QString, ThreadCounters> sampleByThreadId(qint64 pid) {
    QMap<QString, ThreadCounters> threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    // The kernel keeps one directory per live thread here, named by the thread's id.
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + u'/' + tid + QStringLiteral("/comm"));
        QFile schedstat(base + u'/' + tid + QStringLiteral("/schedstat"));
        QFile status(base + u'/' + tid + QStringLiteral("/status"));
        // A thread can end between the listing and these opens. It is skipped before threads[tid]
        // below creates its entry, so no thread with zeroed counters gets into the sample.
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly) ||
            !status.open(QIODevice::ReadOnly))
            continue;
        ThreadCounters& t = threads[tid];
        t.name = QString::fromUtf8(comm.readAll()).trimmed();
        // The first field of schedstat is the time spent running on a CPU, in nanoseconds; the
        // others (time waiting to run, number of time slices) are not wanted.
        t.cpuNs = QString::fromUtf8(schedstat.readAll()).section(u' ', 0, 0).toDouble();
        for (const QString& line : QString::fromUtf8(status.readAll()).split(u'\n')) {
            // Matched at the start of the line because "nonvoluntary_ctxt_switches:" contains the
            // same text. A voluntary switch is the thread going to sleep by itself, so their
            // number stands for its wake-ups.
            if (line.startsWith(QStringLiteral("voluntary_ctxt_switches:")))
                t.switches = line.section(u':', 1).trimmed().toDouble();
        }
    }
    return threads;
}

// Every thread's CPU (% of one core) and wake-ups over 10 s, the event loop running.
void printIdle(const char* when, qint64 pid) {
    const auto before = sampleByThreadId(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(idleMs);
    const auto after = sampleByThreadId(pid);
    // The time really elapsed, not idleMs, is the divisor below, since the wait can overrun and
    // the second sample takes time too.
    const double elapsedNs = double(clock.nsecsElapsed());
    // Threads of the same name share one entry and their figures add up, so there can be fewer
    // lines printed than threads counted.
    QMap<QString, std::pair<double, double>> byName; // CPU %, wake-ups
    double cpu = 0;
    double wakeups = 0;
    int ended = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        // Without a second reading there is no difference to take. What an ended thread used
        // within the window is left out of the totals, and so is the use of a thread that started
        // meanwhile; both are only counted.
        if (!after.contains(it.key())) {
            ++ended;
            continue;
        }
        // operator[] on a const QMap returns a copy; binding it to a const reference keeps that
        // copy alive to the end of the loop body.
        const ThreadCounters& later = after[it.key()];
        auto& entry = byName[later.name];
        // 5 ms of CPU time within 10 s is 100 * 5e6 / 1e10 = 0.05 %.
        entry.first += 100.0 * (later.cpuNs - it->cpuNs) / elapsedNs;
        entry.second += later.switches - it->switches;
        cpu += 100.0 * (later.cpuNs - it->cpuNs) / elapsedNs;
        wakeups += later.switches - it->switches;
    }
    const auto started = std::count_if(after.keyBegin(), after.keyEnd(),
                                       [&](const QString& tid) { return !before.contains(tid); });
    std::printf("  idle %s, %d s: %.3f %% of one core, %.0f wake-ups in all (%lld threads; %d "
                "ended, %lld started meanwhile)\n",
                when, idleMs / 1000, cpu, wakeups, qlonglong(after.size()), ended,
                qlonglong(started));
    for (auto it = byName.begin(); it != byName.end(); ++it)
        std::printf("    thread %-20s %.3f %%  %3.0f wake-ups\n", qPrintable(it.key()), it->first,
                    it->second);
}

// The scene graph backend by its name, "software" or "opengl", or "orivox" for none asked
// for: orivox's own choice (the software one, its frames sent without shared memory).
void setBackend(QProcessEnvironment& env, const QString& backend) {
    // All three are removed first, so that a setting inherited from the shell that runs the
    // benchmark cannot override the backend under test, or orivox's own choice when none is asked
    // for.
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RHI_BACKEND"));
    env.remove(QStringLiteral("QT_XCB_NO_MITSHM"));
    // Two variables, because the software renderer replaces Qt Quick's whole scene graph backend,
    // while OpenGL is one of the graphics APIs beneath the default one. Any other name leaves both
    // unset, like "orivox".
    if (backend == u"software")
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), backend);
    else if (backend == u"opengl")
        env.insert(QStringLiteral("QSG_RHI_BACKEND"), backend);
}

// Each child process that succeeds gives one sample to both spreads: its memory with the window
// visible and then hidden.
struct WindowMemory {
    Spread shown;
    Spread hidden;
};

// The smallest Qt Quick window, run `runs` times with `backend`; with `release`, hidden with
// its graphics resources released.
WindowMemory minimalWindowMb(const QString& backend, bool release, int runs) {
    // The helper program has to lie in the same directory as this benchmark's own binary.
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_overlay_minimal_window");
    std::vector<double> shown;
    std::vector<double> hidden;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        setBackend(env, backend);
        child.setProcessEnvironment(env);
        child.start(program, release ? QStringList{QStringLiteral("--release")} : QStringList{});
        // Also true when the child never started or is still running after 20 s; QProcess kills a
        // running child when it is destroyed. A failed run only makes the sample smaller, the
        // others still count.
        if (!child.waitForFinished(20000) || child.exitCode() != 0) {
            std::fprintf(stderr, "bench_overlay_minimal_window failed: %s\n",
                         child.readAllStandardError().constData());
            continue;
        }
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // "rss_kb=51200 hidden_rss_kb=40960" gives 50 shown and 40 hidden. Output of another form
        // adds no sample.
        const auto match =
            QRegularExpression(QStringLiteral("rss_kb=(\\d+) hidden_rss_kb=(\\d+)")).match(out);
        if (match.hasMatch()) {
            shown.push_back(match.captured(1).toDouble() / 1024.0);
            hidden.push_back(match.captured(2).toDouble() / 1024.0);
        }
    }
    return {spread(shown), spread(hidden)};
}

// What one process yielded. The vectors grow by one entry per dictation, but the two about frames
// stay empty with the overlay off; the two memory figures are taken once per process.
struct Run {
    std::vector<double> listeningCpu;
    std::vector<double> framesPerSecond;
    std::vector<double> pressToFirstFrameMs;
    std::vector<double> pressToListeningMs;
    double startMb = 0;
    double afterDictationMb = 0;
};

struct Config {
    const char* name;
    QString backend; // as setBackend() takes it
    bool overlay = true;
    bool idle = false; // also the idle figures
};

// Returns nullopt so that measure() can report and give up in one statement, `return fail(...)`.
// Only the last 3000 characters of stderr are shown, where the reason is most likely to be.
std::nullopt_t fail(const char* waitedFor, App& orivox) {
    std::fprintf(stderr, "waited in vain for %s; orivox said:\n%s\n", waitedFor,
                 qPrintable(orivox.child().stderrText().right(3000)));
    return std::nullopt;
}

// One orivox process: `runs` dictations, each listening for `listeningMs`.
std::optional<Run> measure(const Config& config, Server& server, int& connection, int runs,
                           int listeningMs, const QString& speech) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first-frame, frame-count and hidden messages awaited below are debug output; without
    // this rule those waits would run into their timeouts.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("orivox.overlay.window.debug=true"));
    setBackend(env, config.backend);
    if (!config.overlay)
        env.insert(QStringLiteral("ORIVOX_NO_OVERLAY"), QStringLiteral("1"));
    App orivox(env);
    if (!orivox.start())
        return std::nullopt;
    const qint64 pid = orivox.child().pid();
    Run run;
    QTest::qWait(1500);
    // Read before the idle sample and before any dictation, so that it is the memory of a process
    // that has only started.
    run.startMb = residentMb(pid);
    std::printf("%s\n", config.name);
    if (config.idle)
        printIdle("after start (overlay built, never shown)", pid);

    // One packet every 12 ms, about 83.3 a second. usageBetween() takes a number of packets, so 5
    // s of listening is passed as about 416.7; only the CPU figure of its result is used here.
    constexpr double packetsPerSecond = 1000.0 / 12.0;
    for (int i = 0; i < runs; ++i) {
        // The waits for this press search stderr from this line on. Searching from the beginning
        // would find the first frame of an earlier dictation at once.
        qsizetype from = orivox.child().stderrLines().size();
        qint64 pressed = nowMs();
        Desktop::key(shortcutKeys);
        auto listening = orivox.waitPhase(QStringLiteral("listening"), 3000);
        // Pressed again only if orivox has printed nothing since: the same shortcut also ends a
        // dictation, so a second press after one that did arrive could stop it.
        if (!listening && orivox.child().stderrLines().size() == from) {
            // Now and then xdotool's press does not reach the key monitor at all.
            std::fprintf(stderr, "%s: a press went unseen, pressing again\n", config.name);
            // Both marks are renewed, so that the seconds spent waiting for the lost press do not
            // count as latency.
            from = orivox.child().stderrLines().size();
            pressed = nowMs();
            Desktop::key(shortcutKeys);
            listening = orivox.waitPhase(QStringLiteral("listening"), 5000);
        }
        if (!listening)
            return fail("listening", orivox);
        run.pressToListeningMs.push_back(double(listening->atMs - pressed));
        if (config.overlay) {
            // The frame may well have been presented while the listening phase was awaited;
            // because the search starts at `from`, its line is still found.
            const auto frame = orivox.child().waitStderr(
                QRegularExpression(QStringLiteral("orivox.overlay.window: first frame")), 5000,
                from);
            if (!frame)
                return fail("the first frame", orivox);
            run.pressToFirstFrameMs.push_back(double(frame->atMs - pressed));
        }
        // One server serves all configurations and numbers its connections throughout, so the
        // caller owns this count and it is never reset. It relies on each dictation making exactly
        // one connection; otherwise the wait below looks for the wrong number.
        ++connection;
        if (!server.child().waitStdout(
                QRegularExpression(QStringLiteral("^first-audio connection=%1$").arg(connection)),
                5000))
            return fail("the first audio", orivox);
        // Speech into the microphone, so that the waveform moves.
        QProcess speaking;
        speaking.start(QStringLiteral("paplay"),
                       {QStringLiteral("-d"), QStringLiteral("vmic"), speech});
        if (!speaking.waitForStarted(5000))
            return fail("paplay", orivox);
        QTest::qWait(500); // the connection settled, the fade-in over, the speech arriving
        const auto before = orivox::bench::sampleThreads(pid);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(listeningMs);
        const auto after = orivox::bench::sampleThreads(pid);
        const double elapsedNs = double(clock.nsecsElapsed());
        // The recording is longer than the measurement, so the player is still running and has to
        // be stopped before the next dictation starts its own.
        speaking.kill();
        speaking.waitForFinished(3000);
        run.listeningCpu.push_back(orivox::bench::usageBetween(before, after, elapsedNs,
                                                               packetsPerSecond * elapsedNs / 1e9)
                                       .cpuPercent);
        // Taken before the ending press, so that the frame count and the hidden message found
        // below belong to this dictation.
        const qsizetype ending = orivox.child().stderrLines().size();
        Desktop::key(shortcutKeys);
        if (!orivox.waitPhase(QStringLiteral("success"), 5000))
            return fail("success", orivox);
        if (config.overlay) {
            // The listening phase's frames, reported when it ends.
            const auto drew = orivox.child().waitStderr(
                QRegularExpression(QStringLiteral(
                    "orivox.overlay.window: phase 1 drew (\\d+) frames in (\\d+) ms")),
                5000, ending);
            // A missing report only costs this one sample; the dictation still counts. 300 frames
            // in 5000 ms give 60 a second, and the lower bound of 1 ms avoids a division by zero.
            if (drew) {
                const auto m = QRegularExpression(QStringLiteral("drew (\\d+) frames in (\\d+)"))
                                   .match(drew->text);
                run.framesPerSecond.push_back(m.captured(1).toDouble() * 1000.0 /
                                              std::max(1.0, m.captured(2).toDouble()));
            }
        }
        if (!orivox.waitPhase(QStringLiteral("idle"), 5000))
            return fail("idle", orivox);
        // The memory and idle figures that follow are meant for a hidden overlay, and reaching the
        // idle phase does not show that it is hidden yet.
        if (config.overlay &&
            !orivox.child().waitStderr(
                QRegularExpression(QStringLiteral("orivox.overlay.window: hidden")), 5000, ending))
            return fail("the overlay hidden", orivox);
        QTest::qWait(1000);
        // Only the first dictation, whose memory is to be compared with that after start; later
        // ones would add their own growth.
        if (i == 0) {
            run.afterDictationMb = residentMb(pid);
            if (config.idle)
                printIdle("after a dictation showed and hid the overlay", pid);
        }
    }
    orivox.child().terminate();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi() gives 0 for text that is not a number, which is raised to 1: a mistyped argument
    // means one run, not the default of five.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int listeningMs = 1000 * (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "needs scripts/with-test-env\n");
        return 1;
    }
    // Each connection answers the end of audio at once.
    const QJsonArray steps{
        QJsonObject{{QStringLiteral("waitForCloseStream"), true}},
        QJsonObject{{QStringLiteral("results"), QStringLiteral("benchmark text")},
                    {QStringLiteral("isFinal"), true}},
        QJsonObject{{QStringLiteral("metadata"), true}},
        QJsonObject{{QStringLiteral("close"), 1000}}};
    Server server(QJsonObject{{QStringLiteral("steps"), steps}},
                  Desktop::scratch() + QStringLiteral("/bench-overlay-server"));
    TextWindow window;
    if (!server.start() || !window.start())
        return 1;
    Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});

    // The test recording, repeated for longer than one listening run.
    const QString speech = Desktop::scratch() + QStringLiteral("/bench-overlay-speech.wav");
    // Copies are added until they cover the listening time and 2 s more, which leaves room for the
    // settling wait in measure(). For 5 s of listening and a 3 s recording that is three copies, 9
    // s. recordingSeconds() has to be above 0 for the loop to end.
    QStringList repeated;
    for (double seconds = 0; seconds < listeningMs / 1000.0 + 2;
         seconds += Desktop::recordingSeconds())
        repeated.append(Desktop::speechRecording());
    // sox joins its input files into the last one named, so the output path goes at the end of the
    // list.
    if (!Desktop::run(QStringLiteral("sox"), repeated << speech))
        return 1;

    std::printf("runs: %d, listening %d ms each\n\n", runs, listeningMs);
    const WindowMemory glWindow = minimalWindowMb(QStringLiteral("opengl"), false, runs);
    const WindowMemory softwareWindow = minimalWindowMb(QStringLiteral("software"), false, runs);
    const WindowMemory glReleased = minimalWindowMb(QStringLiteral("opengl"), true, runs);
    const WindowMemory softwareReleased = minimalWindowMb(QStringLiteral("software"), true, runs);

    int connection = 0;
    // The order matters: each entry with the overlay on must be followed directly by the same
    // backend with it off, because the report below takes the next result as its baseline.
    const Config configs[] = {
        {"software backend (orivox's), overlay on", QStringLiteral("orivox"), true, true},
        {"software backend, overlay off", QStringLiteral("orivox"), false, false},
        {"OpenGL backend, overlay on", QStringLiteral("opengl"), true, true},
        {"OpenGL backend, overlay off", QStringLiteral("opengl"), false, false},
    };
    // Filled in the order of configs, and a failed configuration ends the program, so one index
    // fits both in the tables below.
    std::vector<Run> results;
    for (const Config& config : configs) {
        auto run = measure(config, server, connection, runs, listeningMs, speech);
        if (!run) {
            std::fprintf(stderr, "%s: a dictation did not go through\n", config.name);
            return 1;
        }
        results.push_back(*run);
        QTest::qWait(1000);
    }

    std::printf("\nlistening, whole process, %% of one core (min / median / max), the overlay "
                "against the same backend without it\n");
    for (size_t i = 0; i < results.size(); ++i) {
        const Spread cpu = spread(results[i].listeningCpu);
        std::printf("  %-42s %s", configs[i].name, qPrintable(describe(cpu)));
        if (configs[i].overlay) {
            // With medians of 6 % shown and 4 % without the overlay, this prints "+2.00 points,
            // 1.50x".
            const Spread off = spread(results[i + 1].listeningCpu);
            std::printf("   %+.2f points, %.2fx;  frames/s %s", cpu.median - off.median,
                        cpu.median / off.median,
                        qPrintable(describe(spread(results[i].framesPerSecond), 1)));
        }
        std::printf("\n");
    }
    std::printf("\nshortcut press (xdotool started) to ..., ms (min / median / max)\n");
    for (size_t i = 0; i < results.size(); ++i) {
        std::printf("  %-42s listening %s", configs[i].name,
                    qPrintable(describe(spread(results[i].pressToListeningMs), 0)));
        if (configs[i].overlay) {
            std::printf(";  overlay's first frame %s",
                        qPrintable(describe(spread(results[i].pressToFirstFrameMs), 0)));
        }
        std::printf("\n");
    }
    std::printf("\nresident memory, MB\n");
    for (const auto& [name, kept, released] :
         {std::tuple{"OpenGL", glWindow, glReleased},
          std::tuple{"software", softwareWindow, softwareReleased}}) {
        // `kept` and `released` come from separate processes, so the last two columns compare a
        // window hidden as it is with one that was also told to release its graphics.
        std::printf("  minimal Qt Quick window, %-8s (min / median / max): shown %s, hidden %s, "
                    "hidden with its graphics released %s\n",
                    name, qPrintable(describe(kept.shown, 1)), qPrintable(describe(kept.hidden, 1)),
                    qPrintable(describe(released.hidden, 1)));
    }
    for (size_t i = 0; i < results.size(); ++i) {
        // "orivox" counts as software here, since that is the backend it chooses for itself. A
        // process of 120 beside a minimal window of 60 prints as 2.00x.
        const Spread& baseline =
            configs[i].backend == u"opengl" ? glWindow.shown : softwareWindow.shown;
        std::printf("  %-42s after start %.1f (%.2fx), after the first dictation %.1f (%.2fx "
                    "its backend's minimal window)\n",
                    configs[i].name, results[i].startMb, results[i].startMb / baseline.median,
                    results[i].afterDictationMb, results[i].afterDictationMb / baseline.median);
    }
    return 0;
}
