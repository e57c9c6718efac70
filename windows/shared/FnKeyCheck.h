#pragma once

#include "platform/keys/FnObservability.h"
#include "platform/keys/KeysEnvironment.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orivox {

class AppState;

// `FnKeyCheck` in QML: whether the shortcut the user has needs Fn while Fn cannot reach
// Orivox on this machine (FnObservability), and the one line that says so. The devices are
// looked at again on refresh(), which the main window calls whenever it becomes active.
class FnKeyCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool fnObservable READ fnObservable NOTIFY changed FINAL)
    Q_PROPERTY(bool shortcutUsesFn READ shortcutUsesFn NOTIFY changed FINAL)
    // The shortcut needs Fn and Fn is not seen, or it is one the recorder refuses (it would
    // break typing or pasting elsewhere, so it is not used): the user should choose another.
    Q_PROPERTY(bool needsOtherShortcut READ needsOtherShortcut NOTIFY changed FINAL)
    // Empty unless needsOtherShortcut.
    Q_PROPERTY(QString hint READ hint NOTIFY changed FINAL)

public:
    // `state` must outlive this object.
    FnKeyCheck(AppState& state, platform::KeysEnvironment environment, QObject* parent = nullptr);

    // The one instance QML sees; the composition root sets it before QML loads.
    static void setInstance(FnKeyCheck* check);
    [[nodiscard]] static FnKeyCheck* instance();
    static FnKeyCheck* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] bool fnObservable() const { return m_reach.observable; }
    [[nodiscard]] bool shortcutUsesFn() const;
    [[nodiscard]] bool needsOtherShortcut() const;
    [[nodiscard]] QString hint() const;

    // Looks at the input devices again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
    platform::KeysEnvironment m_environment;
    platform::FnObservability m_reach;
};

} // namespace orivox
