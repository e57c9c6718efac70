#include "X11Display.h"

#include <X11/extensions/XInput2.h>

namespace orivox::platform::keys {

namespace {
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

DisplayHandle openX11Display(const QByteArray& name) {
    XSetErrorHandler(ignoreXErrors);
    return DisplayHandle(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()));
}

std::optional<int> xinput21Opcode(Display* display) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        return std::nullopt;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 1)) {
        return std::nullopt;
    }
    return opcode;
}

} // namespace orivox::platform::keys
