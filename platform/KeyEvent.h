#pragma once

#include <QtGlobal>

namespace orivox::platform {

// Key events in the terms the dictation shortcut is stored in: the virtual key codes of
// the ANSI keyboard positions (A = 0, Space = 49, Escape = 53, Fn = 63, …) and the
// modifier flag bits below. The event sources translate evdev/X11 codes into these.
namespace ModifierFlag {
inline constexpr quint64 capsLock = 1ull << 16;
inline constexpr quint64 shift = 1ull << 17;
inline constexpr quint64 control = 1ull << 18;
inline constexpr quint64 option = 1ull << 19;
inline constexpr quint64 command = 1ull << 20;
inline constexpr quint64 numericPad = 1ull << 21;
inline constexpr quint64 help = 1ull << 22;
inline constexpr quint64 function = 1ull << 23;
} // namespace ModifierFlag

namespace KeyCode {
inline constexpr quint16 a = 0;
inline constexpr quint16 d = 2;
inline constexpr quint16 v = 9;
inline constexpr quint16 returnKey = 36;
inline constexpr quint16 tab = 48;
inline constexpr quint16 space = 49;
inline constexpr quint16 deleteKey = 51;
inline constexpr quint16 escape = 53;
inline constexpr quint16 function = 63;
} // namespace KeyCode

struct KeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    quint16 keyCode = 0;
    // Every modifier flag in effect after this event (for flagsChanged: after the change).
    quint64 modifierFlags = 0;
    // An automatic repeat of a held key (key down only).
    bool isRepeat = false;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

} // namespace orivox::platform
