#pragma once

// Xlib's macros (None, Bool, KeyPress…) clash with Qt's names: include this after every
// Qt header.

#include <QByteArray>

#include <memory>
#include <optional>

#include <X11/Xlib.h>

namespace orivox::platform::keys {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own to the display (DISPLAY when `name` is empty), or none. From
// then on X protocol errors are ignored in the whole process: Xlib's default handler would
// end it, e.g. on a question about a device that was just unplugged, where an error only
// means "no answer".
[[nodiscard]] DisplayHandle openX11Display(const QByteArray& name);

// The XInput extension's opcode (which tags its events) when it is 2.1 or later: raw key
// events then reach every client on the root window, grabs or not. None otherwise.
[[nodiscard]] std::optional<int> xinput21Opcode(Display* display);

} // namespace orivox::platform::keys
