/*
 * Translates key codes between evdev and virtual codes through two arrays, forward and inverse,
 * both built at compile time from the one table. A changed row therefore changes both directions.
 * Keys without a row get a computed fallback code, which evdevCode can undo without storing
 * anything. The modifier functions take evdev codes, so a virtual code has to go through evdevCode
 * first.
 */
#include "platform/keys/KeyTranslation.h"

#include "platform/KeyEvent.h"

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace orivox::platform::keys {

namespace {

// evdev code → ANSI virtual key code. One row per key of the ANSI layout with its
// modifiers, the function row and the keypad; keys a Mac keyboard has in the same place
// share its code (Insert is Help, Num Lock is Clear, the Menu key is the context key).
// clang-format off
constexpr std::array<std::pair<quint16, quint16>, 115> table{{
    {KEY_A, 0x00},          {KEY_S, 0x01},          {KEY_D, 0x02},
    {KEY_F, 0x03},          {KEY_H, 0x04},          {KEY_G, 0x05},
    {KEY_Z, 0x06},          {KEY_X, 0x07},          {KEY_C, 0x08},
    {KEY_V, 0x09},          {KEY_102ND, 0x0A},      {KEY_B, 0x0B},
    {KEY_Q, 0x0C},          {KEY_W, 0x0D},          {KEY_E, 0x0E},
    {KEY_R, 0x0F},          {KEY_Y, 0x10},          {KEY_T, 0x11},
    {KEY_1, 0x12},          {KEY_2, 0x13},          {KEY_3, 0x14},
    {KEY_4, 0x15},          {KEY_6, 0x16},          {KEY_5, 0x17},
    {KEY_EQUAL, 0x18},      {KEY_9, 0x19},          {KEY_7, 0x1A},
    {KEY_MINUS, 0x1B},      {KEY_8, 0x1C},          {KEY_0, 0x1D},
    {KEY_RIGHTBRACE, 0x1E}, {KEY_O, 0x1F},          {KEY_U, 0x20},
    {KEY_LEFTBRACE, 0x21},  {KEY_I, 0x22},          {KEY_P, 0x23},
    {KEY_ENTER, 0x24},      {KEY_L, 0x25},          {KEY_J, 0x26},
    {KEY_APOSTROPHE, 0x27}, {KEY_K, 0x28},          {KEY_SEMICOLON, 0x29},
    {KEY_BACKSLASH, 0x2A},  {KEY_COMMA, 0x2B},      {KEY_SLASH, 0x2C},
    {KEY_N, 0x2D},          {KEY_M, 0x2E},          {KEY_DOT, 0x2F},
    {KEY_TAB, 0x30},        {KEY_SPACE, 0x31},      {KEY_GRAVE, 0x32},
    {KEY_BACKSPACE, 0x33},  {KEY_ESC, 0x35},        {KEY_RIGHTMETA, 0x36},
    {KEY_LEFTMETA, 0x37},   {KEY_LEFTSHIFT, 0x38},  {KEY_CAPSLOCK, 0x39},
    {KEY_LEFTALT, 0x3A},    {KEY_LEFTCTRL, 0x3B},   {KEY_RIGHTSHIFT, 0x3C},
    {KEY_RIGHTALT, 0x3D},   {KEY_RIGHTCTRL, 0x3E},  {KEY_FN, 0x3F},
    {KEY_F17, 0x40},        {KEY_KPDOT, 0x41},      {KEY_KPASTERISK, 0x43},
    {KEY_KPPLUS, 0x45},     {KEY_NUMLOCK, 0x47},    {KEY_VOLUMEUP, 0x48},
    {KEY_VOLUMEDOWN, 0x49}, {KEY_MUTE, 0x4A},       {KEY_KPSLASH, 0x4B},
    {KEY_KPENTER, 0x4C},    {KEY_KPMINUS, 0x4E},    {KEY_F18, 0x4F},
    {KEY_F19, 0x50},        {KEY_KPEQUAL, 0x51},    {KEY_KP0, 0x52},
    {KEY_KP1, 0x53},        {KEY_KP2, 0x54},        {KEY_KP3, 0x55},
    {KEY_KP4, 0x56},        {KEY_KP5, 0x57},        {KEY_KP6, 0x58},
    {KEY_KP7, 0x59},        {KEY_F20, 0x5A},        {KEY_KP8, 0x5B},
    {KEY_KP9, 0x5C},        {KEY_F5, 0x60},         {KEY_F6, 0x61},
    {KEY_F7, 0x62},         {KEY_F3, 0x63},         {KEY_F8, 0x64},
    {KEY_F9, 0x65},         {KEY_F11, 0x67},        {KEY_F13, 0x69},
    {KEY_F16, 0x6A},        {KEY_F14, 0x6B},        {KEY_F10, 0x6D},
    {KEY_COMPOSE, 0x6E},    {KEY_F12, 0x6F},        {KEY_F15, 0x71},
    {KEY_INSERT, 0x72},     {KEY_HOME, 0x73},       {KEY_PAGEUP, 0x74},
    {KEY_DELETE, 0x75},     {KEY_F4, 0x76},         {KEY_END, 0x77},
    {KEY_F2, 0x78},         {KEY_PAGEDOWN, 0x79},   {KEY_F1, 0x7A},
    {KEY_LEFT, 0x7B},       {KEY_RIGHT, 0x7C},      {KEY_DOWN, 0x7D},
    {KEY_UP, 0x7E},
}};
// clang-format on

// Virtual codes stop below 0x80; a flat inverse keeps lookups in both directions cheap.
constexpr std::array<qint16, 0x80> inverse = [] {
    std::array<qint16, 0x80> result{};
    // -1 marks virtual codes without a row, such as 0x34. Zero would not stand out as empty in the
    // same way, hence the signed element type; KEY_MAX still fits in it.
    result.fill(-1);
    // The table's declared size has to equal its number of rows. Spare elements would be {0, 0}
    // and, being read last, would replace KEY_A at virtual code 0x00 with evdev code 0.
    for (const auto& [evdev, virtualCode] : table) {
        // Each virtual code may appear in one row only: with two, the later row would win here and
        // the earlier key would no longer survive a round trip. A virtual code of 0x80 or more
        // would index past the array.
        result[virtualCode] = qint16(evdev);
    }
    return result;
}();

// Fills every slot with its fallback code first, then lets the table overwrite the keys it names;
// the other order would wipe out the table. KEY_F21 (191, 0xBF) has no row and stays 0x10BF, while
// KEY_A (30) becomes 0x00.
constexpr std::array<quint16, KEY_MAX + 1> forward = [] {
    std::array<quint16, KEY_MAX + 1> result{};
    for (std::size_t code = 0; code < result.size(); ++code) {
        result[code] = quint16(ownCodeBase + code);
    }
    for (const auto& [evdev, virtualCode] : table) {
        result[evdev] = virtualCode;
    }
    return result;
}();

} // namespace

quint16 virtualKeyCode(quint16 evdevCode) {
    if (evdevCode < forward.size()) {
        return forward[evdevCode];
    }
    // Codes above KEY_MAX have no slot in forward, so the same sum is done here; evdevCode does
    // not map these back.
    return quint16(ownCodeBase + evdevCode);
}

std::optional<quint16> evdevCode(quint16 virtualKeyCode) {
    if (virtualKeyCode < inverse.size()) {
        if (inverse[virtualKeyCode] >= 0) {
            return quint16(inverse[virtualKeyCode]);
        }
        // A gap below 0x80 ends the search, since fallback codes start at ownCodeBase.
        return std::nullopt;
    }
    // The upper bound also keeps the index into forward valid.
    if (virtualKeyCode >= ownCodeBase && virtualKeyCode - ownCodeBase <= KEY_MAX) {
        // For example, 0x10BF gives 191, whose forward entry is 0x10BF again, so it is accepted.
        // 0x101E gives 30 (KEY_A), whose entry is 0x00, so it is refused.
        const auto code = quint16(virtualKeyCode - ownCodeBase);
        // A key with a virtual code of its own is never named by its fallback code.
        if (forward[code] == virtualKeyCode) {
            return code;
        }
    }
    return std::nullopt;
}

// Left and right keys share one flag, so flags alone cannot tell which side is down.
quint64 heldModifierFlag(quint16 evdevCode) {
    switch (evdevCode) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return ModifierFlag::shift;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return ModifierFlag::control;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return ModifierFlag::option;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: return ModifierFlag::command;
    case KEY_FN: return ModifierFlag::function;
    default: return 0;
    }
}

bool isModifierKey(quint16 evdevCode) {
    // Caps Lock has to be named here because heldModifierFlag gives 0 for it.
    return evdevCode == KEY_CAPSLOCK || heldModifierFlag(evdevCode) != 0;
}

} // namespace orivox::platform::keys
