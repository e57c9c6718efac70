// The main window's cost in the real orivox on the test desktop (run under
// scripts/with-test-env): wake-ups and CPU of the whole process while idle with the window
// closed, then with the home screen open and nothing happening, then closed again; and its
// resident memory before the window first opens, while it is open, after it is closed, and
// after it was opened and closed several more times; and the whole process's CPU while
// listening (the overlay shown), with the window closed and with the home screen open
// (then its practice area draws the waveform too). The closed-window figures are the same
// run's baselines. Several runs, each a fresh process; prints min/median/max. Prints
// figures only.
//
// Usage: scripts/with-test-env build/bench/bench_main_window [runs=5] [seconds per phase=5]
//        [further opens and closes=4]

#include "bench_threads.h"

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

using namespace orivox::e2e;

namespace {

struct Quiet {
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
};

// Every thread of the process over `ms`, the event loop running meanwhile.
Quiet quiet(qint64 pid, int ms) {
    const auto before = orivox::bench::sampleThreads(pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    const auto after = orivox::bench::sampleThreads(pid);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // usageBetween's "per packet" becomes per second with one packet a second.
    const auto usage = orivox::bench::usageBetween(before, after, seconds * 1e9, seconds);
    return {usage.wakeupsPerPacket, usage.cpuPercent};
}

// A field of /proc/<pid>/status in MiB: VmRSS (all resident pages), RssAnon (the process's
// own memory: heap, GPU driver buffers, stacks) or RssFile (pages of mapped files such as the
// libraries, clean and shared with every process that maps them).
double statusMiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const auto lines = QString::fromLatin1(status.readAll()).split(QLatin1Char('\n'));
    for (const auto& line : lines) {
        if (line.startsWith(QLatin1String(field) + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1)
                       .trimmed()
                       .section(QLatin1Char(' '), 0, 0)
                       .toDouble() /
                   1024.0;
    }
    return 0;
}

quint64 mainWindow(qint64 pid) {
    QByteArray out;
    Desktop::run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                  QStringLiteral("^Orivox$")},
                 {}, 5000, &out);
    return QString::fromLatin1(out).trimmed().section(QLatin1Char('\n'), 0, 0).toULongLong();
}

void requestClose(quint64 window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    XCloseDisplay(display);
}

// One dictation listening for `ms` (the virtual microphone delivers silence), then
// cancelled; the CPU of the whole process meanwhile, or a negative number on failure.
double listeningCpu(App& app, int ms) {
    app.mark();
    if (!Desktop::key(shortcutKeys) || !app.waitPhase(QStringLiteral("listening"), 5000))
        return -1;
    // The overlay's fade-in and the first frames are over.
    QTest::qWait(1000);
    const Quiet listening = quiet(app.child().pid(), ms);
    if (!Desktop::key(QStringLiteral("Escape")) || !app.waitPhase(QStringLiteral("idle"), 5000))
        return -1;
    return listening.cpuPercent;
}

bool openWindow(App& app) {
    const qsizetype from = app.child().stderrLines().size();
    App second;
    if (!second.child().start() || !second.child().process().waitForFinished(10000))
        return false;
    return bool(app.child().waitStderr(
        QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000, from));
}

bool closeWindow(App& app) {
    const qsizetype from = app.child().stderrLines().size();
    quint64 window = 0;
    for (int i = 0; i < 50 && !(window = mainWindow(app.child().pid())); ++i)
        QTest::qWait(100);
    if (!window)
        return false;
    requestClose(window);
    return bool(app.child().waitStderr(
        QRegularExpression(QStringLiteral("^event=main-window-closed$")), 5000, from));
}

struct Memory {
    double rss = 0;
    double anonymous = 0;
    double file = 0;
};

Memory memory(qint64 pid) {
    return {statusMiB(pid, "VmRSS"), statusMiB(pid, "RssAnon"), statusMiB(pid, "RssFile")};
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* label, const char* unit) const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        std::printf("  %-46s min %8.2f  median %8.2f  max %8.2f %s\n", label, v.front(),
                    orivox::bench::median(v), v.back(), unit);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int ms = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5) * 1000;
    const int cycles = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    // The window manager's and the compositor's start-up are over before the first run.
    QTest::qWait(1000);
    Server server(speakingScript(scriptedTranscript),
                  Desktop::scratch() + QStringLiteral("/bench-main-window-server"));
    if (!server.start() || !Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "the speech server or the keyring did not start\n");
        return 1;
    }
    Desktop::writeSettings(server.url(), {{QStringLiteral("hasCompletedOnboarding"), true},
                                          {QStringLiteral("intentCheckEnabled"), false}});

    Figures closedWake, closedCpu, openWake, openCpu, afterWake, afterCpu;
    Figures listeningClosed, listeningOpen, listeningRatio;
    struct MemoryFigures {
        Figures before, open, closed, cycled, closedRatio, cycledRatio;
        void add(double b, double o, double c, double y) {
            before.add(b);
            open.add(o);
            closed.add(c);
            cycled.add(y);
            closedRatio.add(c / b);
            cycledRatio.add(y / b);
        }
        void print(const char* what) const {
            std::printf(" %s:\n", what);
            before.print("before the window first opened (baseline)", "MiB");
            open.print("with the home screen open", "MiB");
            closed.print("after closing it", "MiB");
            cycled.print("after the further opens and closes", "MiB");
            closedRatio.print("after closing / baseline", "");
            cycledRatio.print("after the further opens and closes / baseline", "");
        }
    };
    MemoryFigures rss, anonymous, file;
    for (int run = 0; run < runs; ++run) {
        App app;
        if (!app.start()) {
            std::fprintf(stderr, "orivox did not start\n%s\n",
                         qPrintable(app.child().stderrText()));
            return 1;
        }
        const qint64 pid = app.child().pid();
        QTest::qWait(2000);
        const Quiet closed = quiet(pid, ms);
        const Memory before = memory(pid);

        if (!openWindow(app)) {
            std::fprintf(stderr, "the main window did not open\n");
            return 1;
        }
        // Its first frames and the permission probe are over.
        QTest::qWait(3000);
        const Quiet open = quiet(pid, ms);
        const Memory whileOpen = memory(pid);

        if (!closeWindow(app)) {
            std::fprintf(stderr, "the main window did not close\n");
            return 1;
        }
        QTest::qWait(3000);
        const Memory afterClose = memory(pid);
        const Quiet after = quiet(pid, ms);

        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (!openWindow(app) || (QTest::qWait(800), !closeWindow(app))) {
                std::fprintf(stderr, "open and close %d failed\n", cycle + 1);
                return 1;
            }
        }
        QTest::qWait(3000);
        const Memory cycled = memory(pid);

        const double withoutWindow = listeningCpu(app, ms);
        const bool opened = openWindow(app);
        QTest::qWait(1500);
        const double withWindow = opened ? listeningCpu(app, ms) : -1;
        if (withoutWindow < 0 || withWindow < 0) {
            std::fprintf(stderr, "a listening measurement failed\n%s\n",
                         qPrintable(app.child().stderrText().right(2000)));
            return 1;
        }
        app.child().terminate();
        listeningClosed.add(withoutWindow);
        listeningOpen.add(withWindow);
        listeningRatio.add(withoutWindow > 0 ? withWindow / withoutWindow : 0);

        closedWake.add(closed.wakeupsPerSecond);
        closedCpu.add(closed.cpuPercent);
        openWake.add(open.wakeupsPerSecond);
        openCpu.add(open.cpuPercent);
        afterWake.add(after.wakeupsPerSecond);
        afterCpu.add(after.cpuPercent);
        rss.add(before.rss, whileOpen.rss, afterClose.rss, cycled.rss);
        anonymous.add(before.anonymous, whileOpen.anonymous, afterClose.anonymous,
                      cycled.anonymous);
        file.add(before.file, whileOpen.file, afterClose.file, cycled.file);
        std::printf("run %d: closed %.2f wake-ups/s %.3f %%, open %.2f wake-ups/s %.3f %%, "
                    "RSS %.1f -> %.1f -> %.1f -> %.1f MiB (own memory %.1f -> %.1f -> %.1f -> "
                    "%.1f); listening %.2f %% closed, %.2f %% open\n",
                    run + 1, closed.wakeupsPerSecond, closed.cpuPercent, open.wakeupsPerSecond,
                    open.cpuPercent, before.rss, whileOpen.rss, afterClose.rss, cycled.rss,
                    before.anonymous, whileOpen.anonymous, afterClose.anonymous, cycled.anonymous,
                    withoutWindow, withWindow);
        std::fflush(stdout);
    }

    std::printf("\nmain window, %d runs of %d s per phase (whole process, every thread):\n", runs,
                ms / 1000);
    closedWake.print("idle, window never opened (baseline): wake-ups", "/s");
    closedCpu.print("idle, window never opened (baseline): CPU", "% of a core");
    openWake.print("home screen open, nothing happening: wake-ups", "/s");
    openCpu.print("home screen open, nothing happening: CPU", "% of a core");
    afterWake.print("idle, window closed again: wake-ups", "/s");
    afterCpu.print("idle, window closed again: CPU", "% of a core");
    listeningClosed.print("listening, overlay shown, window closed: CPU", "% of a core");
    listeningOpen.print("listening, overlay shown, home screen open: CPU", "% of a core");
    listeningRatio.print("listening: window open / window closed", "");
    rss.print("resident memory (VmRSS)");
    anonymous.print("the process's own memory (RssAnon)");
    file.print("pages of mapped files, the libraries (RssFile)");
    return 0;
}
