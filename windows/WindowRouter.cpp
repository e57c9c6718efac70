/*
 * Hands requests for a window to callbacks set from outside; QML and C++ reach the same router
 * through QmlInstance.
 */
#include "windows/WindowRouter.h"

#include "core/qml/QmlInstance.h"

#include <QQmlEngine>

namespace orivox {

void WindowRouter::setInstance(WindowRouter* router) {
    QmlInstance<WindowRouter>::set(router);
}

WindowRouter* WindowRouter::instance() {
    return QmlInstance<WindowRouter>::get();
}

WindowRouter* WindowRouter::create(QQmlEngine*, QJSEngine*) {
    return QmlInstance<WindowRouter>::forQml("WindowRouter");
}

void WindowRouter::openMainWindow() const {
    // Calling an empty std::function would throw, so an unset route is skipped.
    if (m_mainWindow) {
        m_mainWindow();
    }
}

void WindowRouter::openSettings() const {
    if (m_settings) {
        m_settings();
    }
}

} // namespace orivox
