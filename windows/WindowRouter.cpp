#include "windows/WindowRouter.h"

#include <QQmlEngine>

namespace orivox {

namespace {
WindowRouter* theInstance = nullptr;
}

void WindowRouter::setInstance(WindowRouter* router) {
    theInstance = router;
}

WindowRouter* WindowRouter::instance() {
    return theInstance;
}

WindowRouter* WindowRouter::create(QQmlEngine*, QJSEngine*) {
    if (!theInstance) {
        qWarning("WindowRouter used in QML before the application set it");
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(theInstance, QQmlEngine::CppOwnership);
    return theInstance;
}

void WindowRouter::openMainWindow() const {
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
