#pragma once

// What both Wayland benchmarks start on the Wayland test desktop: the local speech server
// with one short final result per connection, settings pointing at it (no intent check), an
// XWayland text window in front (the X11 path sees keys only while XWayland has the focus,
// and both paths paste into the same kind of window), and the real orivox through the
// portals or, as the baseline, as an X11 session on XWayland's display.

#include "tests/app/E2EHarness.h"

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace orivox::bench {

// ⌃⌥Space pressed and let go, in Linux key codes, as KWin's fake-input client sends them.
inline const QStringList waylandTap{QStringLiteral("29:1"), QStringLiteral("56:1"),
                                    QStringLiteral("57:1"), QStringLiteral("57:0"),
                                    QStringLiteral("56:0"), QStringLiteral("29:0")};

struct WaylandSession {
    std::unique_ptr<e2e::Server> server;
    std::unique_ptr<e2e::Child> window;
    std::unique_ptr<e2e::App> app;
};

// `scratch` names the server's folder in the test's scratch space. Null where something did
// not start (said on stderr).
inline std::unique_ptr<WaylandSession> startWaylandSession(bool portal, const QString& scratch) {
    using namespace orivox::e2e;
    auto session = std::make_unique<WaylandSession>();
    const QJsonObject script{
        {QStringLiteral("steps"),
         QJsonArray{step("waitForCloseStream", true),
                    QJsonObject{{QStringLiteral("results"), QStringLiteral("bench")},
                                {QStringLiteral("isFinal"), true}},
                    step("metadata", true), step("close", 1000)}}};
    session->server = std::make_unique<Server>(script, Desktop::scratch() + u'/' + scratch);
    if (!session->server->start()) {
        return nullptr;
    }
    Desktop::writeSettings(session->server->url(), {{QStringLiteral("intentCheckEnabled"), false}});
    QProcessEnvironment windowEnvironment = QProcessEnvironment::systemEnvironment();
    windowEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    session->window =
        std::make_unique<Child>(QStringLiteral("text"), QStringLiteral(ORIVOX_TEXT_WINDOW),
                                QStringList{}, windowEnvironment);
    if (!session->window->start() ||
        !session->window->waitStdout(QRegularExpression(QStringLiteral("\"ready\"")), 10000)) {
        return nullptr;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!portal) {
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    }
    session->app = std::make_unique<App>(environment);
    if (!session->app->start(20000)) {
        std::fprintf(stderr, "orivox did not get ready:\n%s\n",
                     qPrintable(session->app->child().stderrText()));
        return nullptr;
    }
    return session;
}

} // namespace orivox::bench
