/*
 * Sets QT_QPA_PLATFORM from the session's environment variables, and later logs which routes carry
 * the paste and the shortcut. chooseWindowPlatform() only edits the environment, so it takes
 * effect only if it runs before Qt reads that variable. reportKeyRoutes() logs the paste route
 * once, then uses one lambda both for the current shortcut route and as the callback for later
 * changes.
 */
#include "WaylandSession.h"

#include "AppLog.h"
#include "overlay/OverlayTexts.h"
#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeystrokePoster.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace orivox {

namespace {

QString pasteRouteText(platform::PasteRoute route) {
    switch (route) {
    case platform::PasteRoute::xtest: return QStringLiteral("XTest on the X display");
    case platform::PasteRoute::uinput: return QStringLiteral("a uinput keyboard");
    case platform::PasteRoute::portal:
        return QStringLiteral("the desktop's RemoteDesktop portal, with the text offered on "
                              "the Wayland clipboard by Orivox's own data-control client");
    case platform::PasteRoute::none: return QStringLiteral("nothing (no display)");
    }
    return {};
}

QString shortcutRouteText(const platform::ShortcutRoute& route) {
    using Kind = platform::ShortcutRoute::Kind;
    switch (route.kind) {
    case Kind::starting: return QStringLiteral("waiting for the desktop's GlobalShortcuts portal");
    case Kind::x11: return QStringLiteral("XInput 2 on the X display");
    case Kind::portal:
        return QStringLiteral("the desktop's GlobalShortcuts portal, bound to %1")
            .arg(route.trigger.isEmpty() ? QStringLiteral("a chord the desktop did not name")
                                         : route.trigger);
    case Kind::evdev: return QStringLiteral("the input devices (evdev)");
    case Kind::none:
        return QStringLiteral("nothing outside Orivox's own windows: %1; `orivox --toggle` "
                              "bound to a key in the desktop's settings works all the same")
            .arg(route.problem);
    }
    return {};
}

} // namespace

void chooseWindowPlatform() {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // An unset value or one starting with "wayland" may be replaced, so "wayland;xcb" becomes
    // "xcb" when DISPLAY is set; an explicit "offscreen" stays as it is.
    if (!wayland || !(chosen.isEmpty() || chosen.startsWith("wayland"))) {
        return;
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    qCWarning(lcApp) << "this Wayland session has no XWayland (DISPLAY is not set): the panel"
                     << "that shows while dictating cannot stay at the bottom centre and above"
                     << "the other windows, and X11 applications cannot be pasted into";
}

void reportKeyRoutes(platform::EventMonitors& monitors,
                     const platform::KeysEnvironment& environment, void (*whenShortcutCanFire)()) {
    using Kind = platform::ShortcutRoute::Kind;
    const bool onX11 = environment.displayServer == platform::DisplayServer::x11;
    const platform::PasteRoute paste = platform::systemPasteRoute(environment);
    if (!onX11) {
        qCWarning(lcApp).noquote() << "the paste goes through" << pasteRouteText(paste);
    }
    struct Reported {
        platform::ShortcutRoute last;
        bool fired = false;
    };
    // Shared, so that the registered copy of the lambda and the direct call below update one
    // record, which also outlives this function. The monitors are captured by reference and must
    // outlive the callback.
    auto reported = std::make_shared<Reported>();
    auto report = [&monitors, onX11, reported, whenShortcutCanFire] {
        const platform::ShortcutRoute route = monitors.shortcutRoute();
        // An unchanged route ends the call only once the callback has run; until then the Escape
        // setting and the callback test below are still evaluated.
        if (route == reported->last && reported->fired) {
            return;
        }
        const bool changed = !(route == reported->last);
        reported->last = route;
        // The desktop keeps the chord's keys, and Escape, to itself.
        overlay::setEscapeCancels(route.kind != Kind::portal);
        // X11 is the case that needs no words; everything else is worth a line in a report.
        if (changed && (!onX11 || route.kind == Kind::none)) {
            qCWarning(lcApp).noquote()
                << "the shortcut is seen through" << shortcutRouteText(route);
        }
        // With starting, portal, none, portal in turn, the callback runs at the first portal and
        // not again. The flag is set before the call, so a nested report cannot run it twice.
        if (!reported->fired && route.kind != Kind::starting && route.kind != Kind::none) {
            reported->fired = true;
            whenShortcutCanFire();
        }
    };
    monitors.onShortcutRouteChanged(report);
    // Reports the route already in force, which may never change and so never trigger the
    // registered callback.
    report();
}

} // namespace orivox
