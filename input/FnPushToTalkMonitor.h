#pragma once

#include "platform/KeyEvent.h"
#include "platform/keys/EventMonitors.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <optional>

namespace orivox {

class AppState;

// Watches the keyboard system-wide and turns presses and releases of the dictation
// shortcut, and Escape, into begin / end / confirm / cancel on AppState, following the
// activation mode. Stands aside while the settings window records a new shortcut.
// Main thread only.
class FnPushToTalkMonitor {
public:
    // Holds the state weakly and installs nothing yet.
    FnPushToTalkMonitor(AppState& state, platform::EventMonitors& monitors);
    // Removes every monitor it installed and gives back the shortcut's key.
    ~FnPushToTalkMonitor();
    FnPushToTalkMonitor(const FnPushToTalkMonitor&) = delete;
    FnPushToTalkMonitor& operator=(const FnPushToTalkMonitor&) = delete;

    // Installs the six monitors: global and local, for flag changes, key down and key up.
    // Call once. A monitor the system refuses stays empty; the others still work. From
    // then on a shortcut with a key is taken from the other applications (so the window in
    // front does not get it as typing) while dictation is enabled and no new shortcut is
    // being recorded; modifier-only shortcuts and Escape are never taken.
    void start();

    [[nodiscard]] bool shortcutIsDown() const { return m_shortcutIsDown; }

private:
    // The combination to take from the other applications in the state's current settings.
    [[nodiscard]] static std::optional<platform::KeyCombination>
    grabbedShortcut(const AppState& state);
    void handleFlags(const platform::KeyEvent& event);
    void handleKeyDown(const platform::KeyEvent& event);
    void handleKeyUp(const platform::KeyEvent& event);
    [[nodiscard]] static bool matches(const platform::KeyEvent& event, const AppState& state);
    [[nodiscard]] bool consumes(const platform::KeyEvent& event);
    void transition(bool down, AppState& state);
    void updateGrab();

    QPointer<AppState> m_state;
    platform::EventMonitors& m_monitors;
    std::optional<platform::MonitorToken> m_globalFlagsMonitor;
    std::optional<platform::MonitorToken> m_localFlagsMonitor;
    std::optional<platform::MonitorToken> m_globalKeyMonitor;
    std::optional<platform::MonitorToken> m_localKeyMonitor;
    std::optional<platform::MonitorToken> m_globalKeyUpMonitor;
    std::optional<platform::MonitorToken> m_localKeyUpMonitor;
    bool m_shortcutIsDown = false;
    // The shortcut's key went down in one of our windows as the shortcut and was swallowed:
    // its release is swallowed too, whatever modifiers are still held by then.
    bool m_swallowedShortcutKey = false;
    QList<QMetaObject::Connection> m_stateConnections;
    // Handlers check it so that events queued before teardown do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orivox
