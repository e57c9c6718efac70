#pragma once

#include "platform/keys/KeystrokePoster.h"

#include <QByteArray>
#include <QString>

namespace orivox::platform::keys {

// XTest on the given X display ($DISPLAY when empty). Connects on first use, so a
// display that comes later is still found; post() returns false while there is none.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster(QByteArray display);

// A virtual keyboard made through the uinput node at `path`. post() returns false when
// the node cannot be opened for writing. V is pressed where the layout has it, as the X
// `display` (XWayland) maps it.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeUinputKeystrokePoster(QString path,
                                                                         QByteArray display);

// The desktop's RemoteDesktop portal on the session bus: one session, opened at the first
// post and kept; keys go as keysyms, so the layout decides which key they are. The first
// post is sent once the desktop has started the session. Where the desktop asks the user
// (GNOME), the restore token it hands back is kept in `tokenFile`, so it asks once.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeRemoteDesktopKeystrokePoster(QString tokenFile);
// $XDG_STATE_HOME/orivox/remote-desktop-token.
[[nodiscard]] QString remoteDesktopTokenFile();

// What the X server in `display` says about its focused window; shared with the
// uinput poster, whose target may be an XWayland window. None when unknown.
[[nodiscard]] std::optional<WindowClass> x11FrontWindowClass(const QByteArray& display);

} // namespace orivox::platform::keys
