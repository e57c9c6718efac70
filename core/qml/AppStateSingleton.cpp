#include "AppStateSingleton.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace orivox {

namespace {
AppState* g_instance = nullptr;
} // namespace

void AppStateSingleton::setInstance(AppState* state) {
    g_instance = state;
}

AppState* AppStateSingleton::instance() {
    return g_instance;
}

AppState* AppStateSingleton::create(QQmlEngine*, QJSEngine*) {
    if (!g_instance) {
        qWarning("Orivox.Core: AppState used in QML before the application set it");
        return nullptr;
    }
    // The engine would otherwise delete it with itself.
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

} // namespace orivox
