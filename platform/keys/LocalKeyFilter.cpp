#include "platform/keys/LocalKeyFilter.h"

#include "platform/keys/KeyTranslation.h"

#include <QKeyEvent>

#include <linux/input-event-codes.h>

namespace orivox::platform::keys {

namespace {

// Key events made inside the process (QTest, synthesised events) carry no native scan
// code; these keys are still recognised by their Qt key.
std::optional<quint16> evdevCodeForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // clang-format off
        static constexpr quint16 letters[] = {
            KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
            KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
            KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        // clang-format on
        return letters[key - Qt::Key_A];
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        return quint16(KEY_1 + (key - Qt::Key_1));
    }
    switch (key) {
    case Qt::Key_0: return KEY_0;
    case Qt::Key_Space: return KEY_SPACE;
    case Qt::Key_Escape: return KEY_ESC;
    case Qt::Key_Return: return KEY_ENTER;
    case Qt::Key_Enter: return KEY_KPENTER;
    case Qt::Key_Tab: return KEY_TAB;
    case Qt::Key_Backspace: return KEY_BACKSPACE;
    case Qt::Key_Delete: return KEY_DELETE;
    case Qt::Key_Left: return KEY_LEFT;
    case Qt::Key_Right: return KEY_RIGHT;
    case Qt::Key_Up: return KEY_UP;
    case Qt::Key_Down: return KEY_DOWN;
    case Qt::Key_Shift: return KEY_LEFTSHIFT;
    case Qt::Key_Control: return KEY_LEFTCTRL;
    case Qt::Key_Alt: return KEY_LEFTALT;
    case Qt::Key_AltGr: return KEY_RIGHTALT;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return KEY_LEFTMETA;
    case Qt::Key_Super_R: return KEY_RIGHTMETA;
    case Qt::Key_CapsLock: return KEY_CAPSLOCK;
    default: return std::nullopt;
    }
}

quint64 flagsOf(Qt::KeyboardModifiers modifiers) {
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= ModifierFlag::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= ModifierFlag::control;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= ModifierFlag::option;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= ModifierFlag::command;
    }
    return flags;
}

} // namespace

std::optional<KeyEvent> translateQtKeyEvent(const QKeyEvent& event, bool functionHeld) {
    const bool press = event.type() == QEvent::KeyPress;
    // A held key repeats as press after press; the releases in between are not real.
    if (!press && event.isAutoRepeat()) {
        return std::nullopt;
    }
    std::optional<quint16> code;
    // xcb and wayland both hand over the X keycode (evdev + 8).
    if (event.nativeScanCode() >= quint32(x11KeycodeOffset)) {
        code = quint16(event.nativeScanCode() - x11KeycodeOffset);
    } else {
        code = evdevCodeForQtKey(event.key());
    }
    if (!code) {
        return std::nullopt;
    }
    KeyEvent result;
    result.keyCode = virtualKeyCode(*code);
    // Whether Qt reports a modifier key's own modifier before or after it moves differs
    // between platforms; the key's own transition decides.
    quint64 flags = flagsOf(event.modifiers());
    if (const quint64 own = heldModifierFlag(*code)) {
        flags = press ? (flags | own) : (flags & ~own);
    }
    if (functionHeld) {
        flags |= ModifierFlag::function;
    }
    result.modifierFlags = flags;
    if (isModifierKey(*code)) {
        result.type = KeyEvent::Type::flagsChanged;
    } else {
        result.type = press ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
        result.isRepeat = press && event.isAutoRepeat();
    }
    return result;
}

LocalKeyFilter::LocalKeyFilter(Handler handler, std::function<bool()> functionHeld)
    : m_handler(std::move(handler)), m_functionHeld(std::move(functionHeld)) {}

bool LocalKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
        !watched->isWindowType()) {
        return false;
    }
    const auto translated =
        translateQtKeyEvent(*static_cast<QKeyEvent*>(event), m_functionHeld && m_functionHeld());
    if (!translated) {
        return false;
    }
    return m_handler(*translated);
}

} // namespace orivox::platform::keys
