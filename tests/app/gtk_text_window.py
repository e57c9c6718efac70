#!/usr/bin/python3
# A GTK 3 text field for the Wayland end-to-end tests, as a Wayland-native application the
# user dictates into (run with GDK_BACKEND=wayland). It prints one JSON line on stdout for
# each change: {"text": "..."} when its text changes, {"active": true|false} when the window
# gains or loses the keyboard focus, {"ready": true} once it is shown and focused.
#
#   gtk_text_window.py [--maximized] [--colour #rrggbb]
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def emit(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    maximized = "--maximized" in sys.argv
    colour = "#ffffff"
    if "--colour" in sys.argv:
        colour = sys.argv[sys.argv.index("--colour") + 1]

    # A plain colour over the whole field, so a screenshot tells it from anything above it.
    css = Gtk.CssProvider()
    css.load_from_data(
        ("textview, textview text { background-color: %s; color: #000000; }" % colour).encode()
    )
    Gtk.StyleContext.add_provider_for_screen(
        Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
    )

    window = Gtk.Window(title="orivox-e2e-gtk")
    window.set_default_size(640, 240)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()

    def changed(_buffer):
        start, end = buffer.get_bounds()
        emit(text=buffer.get_text(start, end, True))

    buffer.connect("changed", changed)

    ready = [False]

    def active(_window, _param):
        is_active = window.is_active()
        emit(active=is_active)
        if is_active and not ready[0]:
            ready[0] = True
            emit(ready=True)

    window.connect("notify::is-active", active)
    window.connect("destroy", Gtk.main_quit)

    if maximized:
        window.maximize()
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
