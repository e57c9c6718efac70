/*
 * Passes the application's AppState to QML through QmlInstance<AppState>, whose static pointer is
 * the only state used here.
 */
#include "AppStateSingleton.h"

#include "core/qml/QmlInstance.h"

namespace orivox {

void AppStateSingleton::setInstance(AppState* state) {
    QmlInstance<AppState>::set(state);
}

AppState* AppStateSingleton::instance() {
    return QmlInstance<AppState>::get();
}

AppState* AppStateSingleton::create(QQmlEngine*, QJSEngine*) {
    return QmlInstance<AppState>::forQml("Orivox.Core: AppState");
}

} // namespace orivox
