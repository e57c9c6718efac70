#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace orivox {

// `WindowRouter` in QML: how one window asks for another (the home screen's settings links,
// the tray's "Open Orivox" and "Settings…") without knowing who builds it. The composition
// root sets the routes once the windows' controllers exist; until then a request does
// nothing.
class WindowRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Route = std::function<void()>;

    // Not default-constructible on purpose: Qt 6.4 builds a QML singleton with the default
    // constructor whenever there is one, ignoring create(), and QML would then get a
    // router of its own without routes.
    explicit WindowRouter(QObject* parent) : QObject(parent) {}

    static void setInstance(WindowRouter* router);
    [[nodiscard]] static WindowRouter* instance();
    static WindowRouter* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    void setMainWindowRoute(Route route) { m_mainWindow = std::move(route); }
    void setSettingsRoute(Route route) { m_settings = std::move(route); }

    // Opens the one main window, or raises it when it is open.
    Q_INVOKABLE void openMainWindow() const;
    // Opens the one settings window, or raises it when it is open.
    Q_INVOKABLE void openSettings() const;

private:
    Route m_mainWindow;
    Route m_settings;
};

} // namespace orivox
