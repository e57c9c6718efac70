/*
 * Gives QML the refusal and instruction texts for the stored shortcut. Nothing is cached here:
 * both getters ask ShortcutRecorder on each read, and two AppState signals are passed on as
 * changed() so that bindings read again.
 */
#include "windows/shared/StoredShortcut.h"

#include "core/qml/AppStateSingleton.h"
#include "input/ShortcutRecorder.h"

namespace orivox {

StoredShortcut::StoredShortcut(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    // Both signals end in the one changed(), so a binding may read a text again that is still the
    // same.
    connect(&m_state, &AppState::shortcutChanged, this, &StoredShortcut::changed);
    connect(&m_state, &AppState::idleInstructionChanged, this, &StoredShortcut::changed);
}

StoredShortcut* StoredShortcut::create(QQmlEngine*, QJSEngine*) {
    AppState* state = AppStateSingleton::instance();
    if (!state) {
        qWarning("StoredShortcut used in QML before the application set AppState");
        return nullptr;
    }
    // Owned by the engine, which outlives none of what the state is.
    return new StoredShortcut(*state);
}

QString StoredShortcut::refusal() const {
    return ShortcutRecorder::storedRefusal(m_state.shortcut());
}

QString StoredShortcut::instruction() const {
    return ShortcutRecorder::idleInstruction(m_state);
}

} // namespace orivox
