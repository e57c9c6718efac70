// On the Wayland test desktop (scripts/with-wayland-test-env build/bench/bench_wayland [rounds]):
// the real orivox, keys from KWin's fake-input protocol, in the same run
//   - through the X11 path (Orivox on XWayland's display as an X11 session, XInput 2; the
//     keys reach it while an XWayland window has the focus), and
//   - through the portals (GlobalShortcuts for the shortcut, RemoteDesktop for the paste);
// shortcut press (the key program started) → the listening phase, and the finishing press
// → text pasted as Orivox logs it (key_release_to_insert_ms). min / median / max.

#include "bench_wayland_session.h"

#include "tests/app/E2EHarness.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace orivox::e2e;

namespace {

struct Figures {
    QList<qint64> pressToListening;
    QList<qint64> releaseToInsert;
};

QString summary(QList<qint64> values) {
    if (values.isEmpty()) {
        return QStringLiteral("none");
    }
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(values.first())
        .arg(values.at(values.size() / 2))
        .arg(values.last());
}

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : double(values.at(values.size() / 2));
}

std::optional<Figures> run(bool portal, int rounds) {
    const auto session = orivox::bench::startWaylandSession(
        portal, portal ? QStringLiteral("bench-portal") : QStringLiteral("bench-x11"));
    if (!session) {
        return std::nullopt;
    }
    App& app = *session->app;
    QTest::qWait(500);
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        app.mark();
        const qint64 pressed = nowMs();
        Desktop::run(QStringLiteral(ORIVOX_WAYLAND_KEYS), orivox::bench::waylandTap);
        const auto listening = app.waitPhase(QStringLiteral("listening"), 5000);
        if (!listening) {
            return std::nullopt;
        }
        figures.pressToListening.append(listening->atMs - pressed);
        QTest::qWait(300);
        Desktop::run(QStringLiteral(ORIVOX_WAYLAND_KEYS), orivox::bench::waylandTap);
        if (!app.waitPhase(QStringLiteral("idle"), 5000)) {
            return std::nullopt;
        }
    }
    figures.releaseToInsert = app.latencies(QStringLiteral("key_release_to_insert_ms"));
    app.child().terminate();
    session->window->terminate();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "run inside scripts/with-wayland-test-env\n");
        return 2;
    }
    const auto x11 = run(false, rounds);
    const auto portal = run(true, rounds);
    if (!x11 || !portal) {
        std::fprintf(stderr, "a run did not complete\n");
        return 1;
    }
    std::printf("press -> listening, min / median / max over %d rounds:\n", rounds);
    std::printf("  X11 path (XInput 2 on XWayland):  %s\n",
                qPrintable(summary(x11->pressToListening)));
    std::printf("  GlobalShortcuts portal:           %s\n",
                qPrintable(summary(portal->pressToListening)));
    std::printf("  portal - X11 (medians):           %+.0f ms\n",
                median(portal->pressToListening) - median(x11->pressToListening));
    std::printf("finishing press -> pasted (key_release_to_insert_ms, as logged):\n");
    std::printf("  XTest on XWayland:                %s\n",
                qPrintable(summary(x11->releaseToInsert)));
    std::printf("  RemoteDesktop portal:             %s\n",
                qPrintable(summary(portal->releaseToInsert)));
    return 0;
}
