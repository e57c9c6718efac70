#pragma once

// Xlib's macros (None, Bool, KeyPress…) clash with Qt's names: include this after every
// Qt header.

#include <QByteArray>
#include <QList>

#include <functional>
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
// means "no answer". Requests whose errors matter go through requestErrors().
[[nodiscard]] DisplayHandle openX11Display(const QByteArray& name);

// Sends the requests that `send` makes on `display`, waits until the server has handled them
// and returns the error codes they caused (BadAccess, …), in order; empty when all
// succeeded. Errors of other connections and of earlier requests are not counted. Any
// thread, one connection per thread at a time as Xlib requires.
[[nodiscard]] QList<int> requestErrors(Display* display, const std::function<void()>& send);

// The XInput extension's opcode (which tags its events) when it is 2.1 or later: raw key
// events then reach every client on the root window whoever holds a grab, except the
// grabbing client itself (it gets the grabbed events instead). None otherwise. `version`,
// when given, receives the version the server speaks, e.g. 22 for 2.2.
[[nodiscard]] std::optional<int> xinput21Opcode(Display* display, int* version = nullptr);

} // namespace orivox::platform::keys
