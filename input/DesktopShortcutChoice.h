#pragma once

#include "core/DictationShortcut.h"
#include "platform/keys/EventMonitors.h"

#include <QPointer>

#include <memory>

namespace orivox {

class AppState;

// Where the desktop binds the shortcut itself (EventMonitors::desktopBindsShortcut), Fn
// cannot be it: this picks the chord that stands in for it (AppState::setChordDefault), the
// first of DictationShortcut::chordDefaults() the desktop does not already use, and moves to
// the next one whenever the desktop says another of its actions holds the one proposed. A
// recorded chord is never replaced, held or not: the route says why it does not work, and
// the user chooses. Main thread only.
class DesktopShortcutChoice {
public:
    // Both must outlive this object.
    DesktopShortcutChoice(AppState& state, platform::EventMonitors& monitors);
    DesktopShortcutChoice(const DesktopShortcutChoice&) = delete;
    DesktopShortcutChoice& operator=(const DesktopShortcutChoice&) = delete;
    ~DesktopShortcutChoice();

    // Once the key monitor has started (the desktop's route is known only then).
    void start();

private:
    void routeChanged();

    QPointer<AppState> m_state;
    platform::EventMonitors& m_monitors;
    qsizetype m_candidate = 0;
    // The monitors keep the listener for as long as they live, which may be longer.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orivox
