#pragma once

namespace orivox {

namespace platform {
class EventMonitors;
struct KeysEnvironment;
} // namespace platform

// Picks Qt's window platform before the application exists: XWayland (xcb) on a Wayland
// session that has it, as the overlay needs; says once what does not work where there is
// no XWayland.
void chooseWindowPlatform();

// Says at start, at the default level, what carries the shortcut and the paste where that
// is not X11 (the portal, evdev/uinput, or nothing and why), and again whenever the
// shortcut's route changes. `whenShortcutCanFire` runs once, as soon as the shortcut can
// start a dictation from another application (at once on X11).
void reportKeyRoutes(platform::EventMonitors& monitors,
                     const platform::KeysEnvironment& environment, void (*whenShortcutCanFire)());

} // namespace orivox
