#pragma once

#include "platform/desktop/Autostart.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// `SettingsActions` in QML: what the settings window does beyond AppState — "Open at login"
// and the permission rows' Allow buttons. Linux has no permission prompt to raise: the
// microphone's opens the desktop's sound settings where there are some, and both ask the
// permission checks to look again.
class SettingsActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(
        bool openAtLogin READ openAtLogin WRITE setOpenAtLogin NOTIFY openAtLoginChanged FINAL)
    // Why the last change of openAtLogin failed; empty when it worked.
    Q_PROPERTY(QString openAtLoginError READ openAtLoginError NOTIFY openAtLoginChanged FINAL)

public:
    explicit SettingsActions(QObject* parent = nullptr);

    [[nodiscard]] bool openAtLogin() const { return m_autostart.isEnabled(); }
    void setOpenAtLogin(bool enabled);
    [[nodiscard]] const QString& openAtLoginError() const { return m_openAtLoginError; }

    // Starts the desktop's sound settings when one is installed; returns its program name,
    // or an empty text when there is none. Then probes the permissions again.
    Q_INVOKABLE QString requestMicrophone();
    // Probes again (the user may have fixed it meanwhile) after the row showed its fix.
    Q_INVOKABLE void requestAccessibility();

Q_SIGNALS:
    void openAtLoginChanged();

private:
    platform::Autostart m_autostart;
    QString m_openAtLoginError;
};

} // namespace orivox
