#pragma once

#include "platform/keys/KeystrokePoster.h"

#include <QByteArray>
#include <QString>

namespace orivox::platform::keys {

// XTest on the given X display ($DISPLAY when empty). Connects on first use, so a
// display that comes later is still found; post() returns false while there is none.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster(QByteArray display);

// A virtual keyboard made through the uinput node at `path`. post() returns false when
// the node cannot be opened for writing.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeUinputKeystrokePoster(QString path);

// What the X server in `display` says about its focused window; shared with the
// uinput poster, whose target may be an XWayland window. None when unknown.
[[nodiscard]] std::optional<WindowClass> x11FrontWindowClass(const QByteArray& display);

} // namespace orivox::platform::keys
