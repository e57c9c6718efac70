/*
 * Combines the current shortcut with a stored reading of the input devices to tell whether another
 * shortcut is needed and why. The reading is taken at construction and again only in refresh(),
 * while the shortcut is read from AppState at each call. A change of either sends the same signal,
 * changed().
 */
#include "windows/shared/FnKeyCheck.h"

#include "core/qml/QmlInstance.h"

#include "core/AppState.h"
#include "input/ShortcutRecorder.h"
#include "windows/home/HomeTexts.h"

#include <QQmlEngine>

namespace orivox {

// m_reach is computed from the member m_environment, as the parameter has been moved from;
// m_environment must therefore stay declared first.
FnKeyCheck::FnKeyCheck(AppState& state, platform::KeysEnvironment environment, QObject* parent)
    : QObject(parent), m_state(state), m_environment(std::move(environment)),
      m_reach(platform::fnObservability(m_environment)) {
    connect(&m_state, &AppState::shortcutChanged, this, &FnKeyCheck::changed);
}

void FnKeyCheck::setInstance(FnKeyCheck* check) {
    QmlInstance<FnKeyCheck>::set(check);
}

FnKeyCheck* FnKeyCheck::instance() {
    return QmlInstance<FnKeyCheck>::get();
}

FnKeyCheck* FnKeyCheck::create(QQmlEngine*, QJSEngine*) {
    return QmlInstance<FnKeyCheck>::forQml("FnKeyCheck");
}

bool FnKeyCheck::shortcutUsesFn() const {
    return m_state.shortcut().needsFunctionKey();
}

bool FnKeyCheck::needsOtherShortcut() const {
    return (shortcutUsesFn() && !fnObservable()) ||
           !ShortcutRecorder::refusal(m_state.shortcut()).isEmpty();
}

QString FnKeyCheck::hint() const {
    // A refused shortcut is explained ahead of any Fn trouble.
    if (QString refused = ShortcutRecorder::storedRefusal(m_state.shortcut()); !refused.isEmpty()) {
        return refused;
    }
    return home::fnHint(shortcutUsesFn(), m_reach.observable, m_reach.devicesUnreadable);
}

void FnKeyCheck::refresh() {
    const platform::FnObservability reach = platform::fnObservability(m_environment);
    if (reach != m_reach) {
        m_reach = reach;
        Q_EMIT changed();
    }
}

} // namespace orivox
