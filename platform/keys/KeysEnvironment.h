#pragma once

#include <QByteArray>
#include <QString>

namespace orivox::platform {

enum class DisplayServer { none, x11, wayland };

// Where the key sources, the keystroke poster and the permission check look. Read from
// the process environment at run time; tests point the device paths at folders of their
// own to play a machine without input devices or uinput.
struct KeysEnvironment {
    DisplayServer displayServer = DisplayServer::none;
    // The X display to connect to (empty: $DISPLAY). Also used on Wayland for XWayland.
    QByteArray x11Display;
    QString inputDevicesDirectory = QStringLiteral("/dev/input");
    QString uinputPath = QStringLiteral("/dev/uinput");
    // Wayland: whether the desktop's portals (GlobalShortcuts, RemoteDesktop) on the session
    // bus may serve the shortcut and the paste where the input devices or uinput cannot.
    // Set from the process; tests that play a machine leave it off.
    bool portals = false;
    // Use the portals even where the input devices and uinput are open to this user
    // (ORIVOX_PREFER_PORTALS=1).
    bool preferPortals = false;

    // Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says so (XWayland's DISPLAY
    // then sees only X clients' keys), else X11 when DISPLAY is set, else none.
    [[nodiscard]] static KeysEnvironment fromProcess();
};

} // namespace orivox::platform
