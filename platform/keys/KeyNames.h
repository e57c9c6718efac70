#pragma once

#include <QString>
#include <QtGlobal>

namespace orivox::platform::keys {

// The name of one key as Linux desktops print it in shortcuts (Qt's native key sequence
// text and GTK's accelerator labels agree on these): "A", "5", "Space", "Return", "F5",
// "Left", "Page Up", "Keypad 7". Takes a virtual key code (KeyEvent.h); a key Orivox knows
// only by its own code is named through its Linux key code. Nothing a keyboard sends is
// left as a bare number, except keys no Linux keyboard table names either.
[[nodiscard]] QString keyName(quint16 virtualKeyCode);

// The words for the held modifiers, in the order Linux desktops write them.
inline constexpr const char* controlWord = "Ctrl";
inline constexpr const char* optionWord = "Alt";
inline constexpr const char* shiftWord = "Shift";
inline constexpr const char* commandWord = "Super";
inline constexpr const char* functionWord = "Fn";

} // namespace orivox::platform::keys
