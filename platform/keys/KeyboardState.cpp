/*
 * Folds key transitions into a set of held keys and one Caps Lock bit, and makes events from the
 * result. apply looks the key up before it changes the set, and reads modifierFlags afterwards, so
 * an event's flags already include the key's own change.
 */
#include "platform/keys/KeyboardState.h"

#include "platform/keys/KeyTranslation.h"

#include <linux/input-event-codes.h>

namespace orivox::platform::keys {

std::optional<KeyEvent> KeyboardState::apply(quint16 evdevCode, KeyTransition transition) {
    const bool modifier = isModifierKey(evdevCode);
    const bool wasHeld = m_held.contains(evdevCode);
    KeyEvent event;
    event.keyCode = virtualKeyCode(evdevCode);

    if (transition == KeyTransition::release) {
        if (!wasHeld) {
            return std::nullopt;
        }
        m_held.remove(evdevCode);
        if (modifier) {
            // Caps Lock's lock changes on the press; its release moves no flag.
            if (evdevCode == KEY_CAPSLOCK) {
                return std::nullopt;
            }
            event.type = KeyEvent::Type::flagsChanged;
        } else {
            event.type = KeyEvent::Type::keyUp;
        }
        // With both Shift keys down, releasing the left one still reports shift, because the right
        // one is still in m_held.
        event.modifierFlags = modifierFlags();
        return event;
    }

    m_held.insert(evdevCode);
    if (modifier) {
        // A held modifier repeating changes no flag.
        if (wasHeld) {
            return std::nullopt;
        }
        if (evdevCode == KEY_CAPSLOCK) {
            // Reached only on a fresh press, so holding the key down toggles the lock once.
            m_capsLocked = !m_capsLocked;
        }
        event.type = KeyEvent::Type::flagsChanged;
    } else {
        event.type = KeyEvent::Type::keyDown;
        event.isRepeat = wasHeld || transition == KeyTransition::repeat;
    }
    event.modifierFlags = modifierFlags();
    return event;
}

void KeyboardState::assumeHeld(quint16 evdevCode) {
    // Leaves m_capsLocked alone, even for Caps Lock; the key's later release is then accepted by
    // apply as that of a held key.
    m_held.insert(evdevCode);
}

quint64 KeyboardState::modifierFlags() const {
    quint64 flags = m_capsLocked ? ModifierFlag::capsLock : 0;
    for (quint16 code : m_held) {
        flags |= heldModifierFlag(code);
    }
    return flags;
}

} // namespace orivox::platform::keys
