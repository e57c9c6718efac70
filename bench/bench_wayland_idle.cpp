// Wake-ups of the real orivox at rest on the Wayland test desktop
// (scripts/with-wayland-test-env build/bench/bench_wayland_idle [runs=5] [seconds=10]),
// through the portals (GlobalShortcuts session, RemoteDesktop session, the Wayland clipboard
// served by its own data-control client) beside the same binary on the same desktop through
// the X11 path (an X11 session on XWayland's display: XInput 2, XTest), in the same run.
// Each run starts a fresh orivox per path and counts the voluntary context switches (each
// a wake-up after a sleep) and CPU of every thread, from /proc, over the idle window twice:
// after the start, and after one dictation pasted (the paste session open, the transcript
// held as the selection). min / median / max over the runs, per path, and per thread for the
// portal path's last run.

#include "bench_threads.h"
#include "bench_wayland_session.h"

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace orivox::e2e;
using orivox::bench::ThreadSample;

namespace {

struct Idle {
    double wakeups = 0; // whole process, per second
    double cpuPercent = 0;
    QMap<QString, ThreadSample> threads; // switches per second, cpuNs as % of one core
};

Idle measureIdle(qint64 pid, int seconds) {
    const auto before = orivox::bench::sampleThreads(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    const auto after = orivox::bench::sampleThreads(pid);
    const double elapsedNs = double(clock.nsecsElapsed());
    Idle idle;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadSample start = before.value(it.key());
        ThreadSample delta;
        delta.cpuNs = 100.0 * (it->cpuNs - start.cpuNs) / elapsedNs;
        delta.switches = (it->switches - start.switches) / (elapsedNs / 1e9);
        idle.cpuPercent += delta.cpuNs;
        idle.wakeups += delta.switches;
        idle.threads.insert(it.key(), delta);
    }
    return idle;
}

struct Run {
    Idle afterStart;
    Idle afterDictation;
    double dictationWakeups = 0; // the dictation itself: the counters do count
};

std::optional<Run> run(bool portal, int seconds, int index) {
    const auto session = orivox::bench::startWaylandSession(
        portal, QStringLiteral("idle-%1-%2")
                    .arg(portal ? QStringLiteral("portal") : QStringLiteral("x11"))
                    .arg(index));
    if (!session) {
        return std::nullopt;
    }
    App& app = *session->app;
    // What a start leaves to settle (the first frames, the portals' replies) is not rest.
    QTest::qWait(2000);
    Run result;
    result.afterStart = measureIdle(app.child().pid(), seconds);

    app.mark();
    const auto beforeDictation = orivox::bench::sampleThreads(app.child().pid());
    Desktop::run(QStringLiteral(ORIVOX_WAYLAND_KEYS), orivox::bench::waylandTap);
    if (!app.waitPhase(QStringLiteral("listening"), 5000)) {
        return std::nullopt;
    }
    QTest::qWait(300);
    Desktop::run(QStringLiteral(ORIVOX_WAYLAND_KEYS), orivox::bench::waylandTap);
    if (!app.waitPhase(QStringLiteral("success"), 5000) ||
        !app.waitPhase(QStringLiteral("idle"), 5000)) {
        std::fprintf(stderr, "the dictation did not paste:\n%s\n",
                     qPrintable(app.child().stderrText()));
        return std::nullopt;
    }
    const auto afterDictation = orivox::bench::sampleThreads(app.child().pid());
    for (auto it = afterDictation.begin(); it != afterDictation.end(); ++it) {
        result.dictationWakeups += it->switches - beforeDictation.value(it.key()).switches;
    }
    // The overlay's fade-out and the paste's last keys.
    QTest::qWait(2000);
    result.afterDictation = measureIdle(app.child().pid(), seconds);
    app.child().terminate();
    session->window->terminate();
    return result;
}

QString spread(std::vector<double> values, int decimals) {
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.front(), 0, 'f', decimals)
        .arg(orivox::bench::median(values), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

void printThreads(const char* when, const Idle& idle) {
    std::printf("  portal path, last run, %s:\n", when);
    for (auto it = idle.threads.begin(); it != idle.threads.end(); ++it) {
        std::printf("    thread %-20s %6.2f wake-ups/s  %.3f %%\n", qPrintable(it.key()),
                    it->switches, it->cpuNs);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "run inside scripts/with-wayland-test-env\n");
        return 2;
    }
    std::vector<Run> x11;
    std::vector<Run> portal;
    // The paths take turns, so a slower stretch of a shared machine falls on both.
    for (int i = 0; i < runs; ++i) {
        const auto a = run(false, seconds, i);
        const auto b = run(true, seconds, i);
        if (!a || !b) {
            std::fprintf(stderr, "a run did not complete\n");
            return 1;
        }
        x11.push_back(*a);
        portal.push_back(*b);
    }
    const auto column = [](const std::vector<Run>& all, bool afterDictation, bool cpu) {
        std::vector<double> values;
        for (const Run& r : all) {
            const Idle& idle = afterDictation ? r.afterDictation : r.afterStart;
            values.push_back(cpu ? idle.cpuPercent : idle.wakeups);
        }
        return values;
    };
    std::printf("orivox at rest on the Wayland test desktop, %d runs of %d s each, min / median / "
                "max:\n",
                runs, seconds);
    for (const bool afterDictation : {false, true}) {
        const char* when = afterDictation ? "after a dictation" : "after the start";
        const auto x = column(x11, afterDictation, false);
        const auto p = column(portal, afterDictation, false);
        std::printf("  %s:\n", when);
        std::printf("    X11 path (baseline): %s wake-ups/s, %s %% of one core\n",
                    qPrintable(spread(x, 2)),
                    qPrintable(spread(column(x11, afterDictation, true), 3)));
        std::printf("    portal path:         %s wake-ups/s, %s %% of one core\n",
                    qPrintable(spread(p, 2)),
                    qPrintable(spread(column(portal, afterDictation, true), 3)));
        const double baseline = orivox::bench::median(x);
        const double figure = orivox::bench::median(p);
        if (baseline > 0) {
            std::printf("    portal / X11 (medians): %.2f×\n", figure / baseline);
        } else {
            std::printf("    portal - X11 (medians): %+.2f wake-ups/s\n", figure - baseline);
        }
    }
    std::vector<double> dx;
    std::vector<double> dp;
    for (int i = 0; i < runs; ++i) {
        dx.push_back(x11.at(size_t(i)).dictationWakeups);
        dp.push_back(portal.at(size_t(i)).dictationWakeups);
    }
    std::printf("  wake-ups during the dictation itself (press to pasted): X11 %s, portal %s\n",
                qPrintable(spread(dx, 0)), qPrintable(spread(dp, 0)));
    printThreads("after the start", portal.back().afterStart);
    printThreads("after a dictation", portal.back().afterDictation);
    return 0;
}
