#pragma once

#include "platform/KeyEvent.h"

#include <QSet>
#include <optional>

namespace orivox::platform::keys {

enum class KeyTransition { press, release, repeat };

// The keys held down, as the key sources report them, turned into KeyEvents with the
// modifier flags in effect. Sources repeat themselves (xdotool sends a modifier's release
// twice, evdev devices opened mid-press report only the release), so every transition is
// idempotent: a release of a key that is not down changes nothing, and a press of a key
// already down is a repeat.
class KeyboardState {
public:
    // The event one transition of an evdev key makes; none when it changes nothing.
    [[nodiscard]] std::optional<KeyEvent> apply(quint16 evdevCode, KeyTransition transition);

    // Marks keys found down when a source starts, without making events.
    void assumeHeld(quint16 evdevCode);

    [[nodiscard]] bool isHeld(quint16 evdevCode) const { return m_held.contains(evdevCode); }
    // Every modifier flag in effect: held modifiers and the Caps Lock lock.
    [[nodiscard]] quint64 modifierFlags() const;

private:
    QSet<quint16> m_held;
    bool m_capsLocked = false;
};

} // namespace orivox::platform::keys
