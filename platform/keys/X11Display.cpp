/*
 * Installs one process-wide X error handler that drops errors unless the current thread has set a
 * trap for that display. requestErrors() keeps such a trap on its stack while its requests run.
 * The XInput check stands apart and needs only an open connection.
 */
#include "X11Display.h"

#include <X11/extensions/XInput2.h>

namespace orivox::platform::keys {

namespace {

// Xlib calls the handler on the thread that reads the failing reply, which is the one
// waiting in requestErrors(): a trap per thread needs no lock.
struct ErrorTrap {
    Display* display = nullptr;
    unsigned long firstSerial = 0;
    QList<int> codes;
};
thread_local ErrorTrap* currentTrap = nullptr;

int handleXError(Display* display, XErrorEvent* error) {
    // With firstSerial 120, a late error from request 119 is dropped and one from 120 is kept.
    if (currentTrap && currentTrap->display == display &&
        error->serial >= currentTrap->firstSerial) {
        currentTrap->codes.append(error->error_code);
    }
    return 0;
}

} // namespace

DisplayHandle openX11Display(const QByteArray& name) {
    XSetErrorHandler(handleXError);
    return DisplayHandle(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()));
}

QList<int> requestErrors(Display* display, const std::function<void()>& send) {
    ErrorTrap trap{display, NextRequest(display), {}};
    ErrorTrap* const outer = currentTrap;
    currentTrap = &trap;
    send();
    // Errors arrive asynchronously: without this round trip they could come after the trap is gone
    // and be lost.
    XSync(display, False);
    currentTrap = outer;
    return trap.codes;
}

std::optional<int> xinput21Opcode(Display* display, int* version) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        return std::nullopt;
    }
    // Passed in as the version we ask for and overwritten with the server's: 2.0 is refused, 2.1
    // passes.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 1)) {
        return std::nullopt;
    }
    if (version) {
        *version = major * 10 + minor;
    }
    return opcode;
}

} // namespace orivox::platform::keys
