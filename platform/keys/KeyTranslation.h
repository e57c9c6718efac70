#pragma once

#include <QtGlobal>
#include <optional>

namespace orivox::platform::keys {

// Linux key codes (evdev, as in linux/input-event-codes.h) to the virtual key codes of
// KeyEvent.h, by position on the ANSI keyboard. Keys that have no virtual code of their
// own get ownCodeBase + their evdev code: outside the virtual set, and the same on every
// run and every machine, so a stored shortcut on such a key keeps working.
inline constexpr quint16 ownCodeBase = 0x1000;

[[nodiscard]] quint16 virtualKeyCode(quint16 evdevCode);

// The evdev code a virtual key code stands for (the inverse of virtualKeyCode); none for
// codes no key produces.
[[nodiscard]] std::optional<quint16> evdevCode(quint16 virtualKeyCode);

// The modifier flag a key holds while it is down (ModifierFlag bits; Caps Lock excluded,
// it locks). 0 for keys that are not modifiers.
[[nodiscard]] quint64 heldModifierFlag(quint16 evdevCode);

// Modifier keys (including Caps Lock) report changes as flagsChanged, not key down/up.
[[nodiscard]] bool isModifierKey(quint16 evdevCode);

// X11 servers using the evdev keycodes (Xorg with libinput/evdev, Xvfb, XWayland) number
// keys as evdev + 8; X keycodes stop at 255, which is why Fn never reaches X clients.
inline constexpr int x11KeycodeOffset = 8;
[[nodiscard]] constexpr bool fitsX11Keycode(quint16 evdevCode) {
    return evdevCode + x11KeycodeOffset <= 255;
}

} // namespace orivox::platform::keys
