#pragma once

#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeystrokePoster.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace orivox {

class AppState;

// `KeyRoutes` in QML: what serves the shortcut and the paste on this desktop, in sentences
// for the home screen and the settings: the route the key monitors report (on a portal
// desktop, the chord the desktop bound, in its words) and the paste path. Follows the route
// and the shortcut as they change.
class KeyRoutes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // What carries the shortcut, or why nothing does; empty on X11, where it simply works.
    Q_PROPERTY(QString shortcutNote READ shortcutNote NOTIFY changed FINAL)
    // Whether the desktop binds the shortcut itself: then only a chord can be recorded.
    Q_PROPERTY(bool desktopBindsShortcut READ desktopBindsShortcut NOTIFY changed FINAL)
    // The Accessibility row's line: what it is for and what pastes.
    Q_PROPERTY(QString accessibilityDetail READ accessibilityDetail CONSTANT FINAL)

public:
    // Both must outlive this object. Without them (views shown with no application behind
    // them) it says nothing about the routes.
    KeyRoutes(AppState* state, platform::EventMonitors* monitors,
              std::optional<platform::PasteRoute> paste, QObject* parent = nullptr);
    ~KeyRoutes() override;

    // The one instance QML sees; the composition root sets it before QML loads (where none
    // is set, QML gets one that knows no routes).
    static void setInstance(KeyRoutes* routes);
    static KeyRoutes* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] QString shortcutNote() const;
    [[nodiscard]] QString accessibilityDetail() const;
    [[nodiscard]] bool desktopBindsShortcut() const {
        return m_monitors && m_monitors->desktopBindsShortcut();
    }

    // The texts, for a route and a shortcut name ("Ctrl+Alt+Space").
    [[nodiscard]] static QString shortcutSentence(const platform::ShortcutRoute& route,
                                                  const QString& shortcutName);
    [[nodiscard]] static QString pasteSentence(platform::PasteRoute route);
    // The home screen's note under the tiles: the shortcut's route, and where input access
    // is missing, how to grant it (the capsule says only that it is missing).
    Q_INVOKABLE [[nodiscard]] static QString homeNote(const QString& shortcutNote,
                                                      bool accessibilityGranted,
                                                      const QString& accessibilityGuidance);

Q_SIGNALS:
    void changed();

private:
    AppState* m_state = nullptr;
    platform::EventMonitors* m_monitors = nullptr;
    std::optional<platform::PasteRoute> m_paste;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orivox
