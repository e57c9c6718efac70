// Another client's windows coming and going as fast as the X server takes them, as on a busy
// desktop (a portal's dialogs, notifications, a panel's pop-ups): maps and destroys small
// windows, framed by the window manager and not, until it is ended. Prints "churning" once
// the first round is done.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window churn: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    bool announced = false;
    for (unsigned round = 0;; ++round) {
        Window windows[16];
        for (unsigned i = 0; i < 16; ++i) {
            XSetWindowAttributes attributes{};
            // Half of them bypass the window manager, half get a frame from it: both kinds of
            // window a tree walk can find gone.
            attributes.override_redirect = (i % 2) != 0;
            windows[i] =
                XCreateWindow(display, root, int(i * 7), int(round % 50), 20, 20, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
            XMapWindow(display, windows[i]);
        }
        XFlush(display);
        for (const Window window : windows) {
            XDestroyWindow(display, window);
        }
        XSync(display, False);
        if (!announced) {
            std::puts("churning");
            std::fflush(stdout);
            announced = true;
        }
    }
}
