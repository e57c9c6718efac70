// The settings window in the real orivox on the test desktop (run under
// scripts/with-test-env): time from asking for the window to its first frame, the process's
// resident memory before the first open, while open and after closing, and the process's
// wake-ups while idle before the window was ever opened (the same run's baseline) and
// after it was opened and closed (the permission poll must have stopped).
//
// The window is asked for as a user's second launch asks for it (ORIVOX_OPEN_SETTINGS=1:
// the running instance opens it) and closed with Ctrl+W; the first frame comes from the
// window's own trace line.

#include "bench_threads.h"
#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <cstdio>
#include <vector>

using namespace orivox::e2e;

namespace {

// A field of /proc/<pid>/status in MiB: "VmRSS" (all resident pages, shared library code
// included) or "RssAnon" (the process's own allocations).
double statusMiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

struct Memory {
    double rss = 0;
    double anon = 0;
};
Memory memory(qint64 pid) {
    return {statusMiB(pid, "VmRSS"), statusMiB(pid, "RssAnon")};
}

// Voluntary context switches per thread id (a thread that ends takes its count along).
QMap<QString, double> switchesByThread(qint64 pid) {
    QMap<QString, double> switches;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(base + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                switches.insert(tid, line.mid(line.indexOf(':') + 1).trimmed().toDouble());
            }
        }
    }
    return switches;
}

// Wake-ups of the whole process per second over `ms`: every thread's voluntary switches,
// those of threads that started meanwhile counted from zero.
double wakeupsPerSecond(qint64 pid, int ms) {
    const auto before = switchesByThread(pid);
    QTest::qWait(ms);
    const auto after = switchesByThread(pid);
    double switches = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const double woke = *it - before.value(it.key(), 0);
        if (woke > 0) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(it.key()));
            const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : "?";
            std::printf("    (thread %s \"%s\" woke %.0f times)\n", qPrintable(it.key()),
                        name.constData(), woke);
        }
        switches += woke;
    }
    return switches * 1000.0 / ms;
}

bool windowShown() {
    return Desktop::run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--name"), QStringLiteral("^Orivox Settings$")});
}

struct Stats {
    double min = 0, median = 0, max = 0;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "no keyring (run under scripts/with-test-env)\n");
        return 1;
    }
    Desktop::writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9")), {});
    App orivox;
    if (!orivox.start()) {
        std::fprintf(stderr, "orivox did not start\n");
        return 1;
    }
    const qint64 pid = orivox.child().pid();
    QTest::qWait(1500);
    const Memory cold = memory(pid);
    const double idleBefore = wakeupsPerSecond(pid, 10000);
    // The first window Orivox shows loads the GL driver (here Mesa's llvmpipe) once for the
    // process; the overlay does that at the first dictation. A dictation that fails at once
    // (nothing listens on the speech address) shows it, for a baseline with that paid.
    Desktop::key(shortcutKeys);
    orivox.waitPhase(QStringLiteral("failure"), 5000);
    orivox.waitPhase(QStringLiteral("idle"), 5000);
    QTest::qWait(2000);
    const Memory warm = memory(pid);
    const double idleWarm = wakeupsPerSecond(pid, 10000);

    std::vector<double> firstFrame, rssOpen, rssAfter, anonOpen, anonAfter;
    for (int i = 0; i < runs; ++i) {
        const qsizetype from = orivox.child().stderrLines().size();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ORIVOX_BINARY), {});
        second.waitForFinished(10000);
        const auto line = orivox.child().waitStderr(
            QRegularExpression(QStringLiteral("^settings-window .*firstFrameMs")), 10000, from);
        if (!line) {
            std::fprintf(stderr, "the settings window did not show\n");
            return 1;
        }
        const QJsonObject report =
            QJsonDocument::fromJson(line->text.section(QLatin1Char(' '), 1).toUtf8()).object();
        firstFrame.push_back(report.value(QStringLiteral("firstFrameMs")).toDouble());
        QTest::qWait(1500);
        const Memory open = memory(pid);
        rssOpen.push_back(open.rss);
        anonOpen.push_back(open.anon);
        Desktop::run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("^Orivox Settings$"),
                      QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        Desktop::key(QStringLiteral("ctrl+w"));
        if (!QTest::qWaitFor([] { return !windowShown(); }, 5000)) {
            std::fprintf(stderr, "the settings window did not close\n");
            return 1;
        }
        // The probe thread expires 2 s after its last probe.
        QTest::qWait(2500);
        const Memory after = memory(pid);
        rssAfter.push_back(after.rss);
        anonAfter.push_back(after.anon);
    }
    // Three windows of 10 s: caches that Qt trims on a timer (fonts) settle in the first.
    std::vector<double> idleAfterWindows;
    for (int i = 0; i < 3; ++i) {
        idleAfterWindows.push_back(wakeupsPerSecond(pid, 10000));
    }
    const double idleAfter = idleAfterWindows.back();

    const Stats frame = stats(firstFrame);
    std::printf("settings window, %d opens of the real orivox\n", runs);
    std::printf("  open to first frame: first %.0f ms; min %.0f / median %.0f / max %.0f ms\n",
                firstFrame.front(), frame.min, frame.median, frame.max);
    const auto row = [](const char* what, const Memory& cold, const Memory& warm,
                        const std::vector<double>& open, const std::vector<double>& after,
                        bool anon) {
        const double c = anon ? cold.anon : cold.rss;
        const double w = anon ? warm.anon : warm.rss;
        const Stats o = stats(open);
        const Stats a = stats(after);
        std::printf("  %s: before %.1f (never a window) / %.1f (after the overlay showed) MiB\n",
                    what, c, w);
        std::printf("    open  min %.1f / median %.1f / max %.1f MiB\n", o.min, o.median, o.max);
        std::printf("    after min %.1f / median %.1f / max %.1f MiB, last %.1f\n", a.min, a.median,
                    a.max, after.back());
        std::printf("    after / before: %.3f against the overlay baseline, %.3f against the "
                    "cold one (goal <= 1.10); last / first close %.3f\n",
                    a.median / w, a.median / c, after.back() / after.front());
    };
    std::printf("  RssAnon after each close:");
    for (double a : anonAfter) {
        std::printf(" %.1f", a);
    }
    std::printf(" MiB\n");
    row("RSS", cold, warm, rssOpen, rssAfter, false);
    row("RssAnon", cold, warm, anonOpen, anonAfter, true);
    std::printf("  idle wake-ups/s: %.2f never opened (baseline), %.2f after the overlay showed, "
                "%.2f / %.2f / %.2f in the three 10 s after closing\n",
                idleBefore, idleWarm, idleAfterWindows[0], idleAfterWindows[1], idleAfter);
    orivox.child().terminate();
    return 0;
}
