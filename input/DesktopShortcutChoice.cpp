/*
 * Proposes a default chord where the desktop binds the shortcut, and steps through the candidates
 * when a route change reports a conflict. start() registers the listener before it sets the first
 * default, so a route change that follows from it is heard.
 */
#include "DesktopShortcutChoice.h"

#include "core/AppState.h"
#include "platform/keys/KeysLog.h"

namespace orivox {

DesktopShortcutChoice::DesktopShortcutChoice(AppState& state, platform::EventMonitors& monitors)
    : m_state(&state), m_monitors(monitors) {}

DesktopShortcutChoice::~DesktopShortcutChoice() {
    *m_alive = false;
}

void DesktopShortcutChoice::start() {
    AppState* state = m_state.data();
    if (!state || !m_monitors.desktopBindsShortcut()) {
        return;
    }
    m_monitors.onShortcutRouteChanged([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a) {
            routeChanged();
        }
    });
    state->setChordDefault(DictationShortcut::chordDefaults().value(m_candidate));
}

void DesktopShortcutChoice::routeChanged() {
    AppState* state = m_state.data();
    if (!state || !state->chordDefault() || state->shortcutIsRecorded() ||
        !(state->shortcut() == *state->chordDefault())) {
        return;
    }
    const platform::ShortcutRoute route = m_monitors.shortcutRoute();
    const QList<DictationShortcut> candidates = DictationShortcut::chordDefaults();
    // Moves on only when there is no route and a holder is named. At the last candidate it stops,
    // so that one stays proposed even if taken.
    if (route.kind != platform::ShortcutRoute::Kind::none || route.heldBy.isEmpty() ||
        m_candidate + 1 >= candidates.size()) {
        return;
    }
    // Advanced before setChordDefault(), so a route change arriving during that call sees the new
    // index.
    ++m_candidate;
    qCDebug(platform::keys::lcKeys).noquote()
        << state->shortcut().displayName() << "is taken by" << route.heldBy << "- proposing"
        << candidates.at(m_candidate).displayName();
    state->setChordDefault(candidates.at(m_candidate));
}

} // namespace orivox
