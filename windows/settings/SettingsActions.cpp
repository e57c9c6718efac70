#include "windows/settings/SettingsActions.h"

#include "platform/desktop/SoundSettings.h"
#include "windows/shared/PermissionChecks.h"

#include <QTimer>

namespace orivox {

namespace {
void probeSoon() {
    // Half a second, as long as a system prompt would take to register an answer; the poll
    // keeps looking after that.
    QTimer::singleShot(500, [] {
        if (PermissionChecks* checks = PermissionChecks::instance()) {
            checks->refresh();
        }
    });
}
} // namespace

SettingsActions::SettingsActions(QObject* parent) : QObject(parent) {}

void SettingsActions::setOpenAtLogin(bool enabled) {
    const std::optional<QString> error = m_autostart.setEnabled(enabled);
    m_openAtLoginError = error.value_or(QString());
    Q_EMIT openAtLoginChanged();
}

QString SettingsActions::requestMicrophone() {
    const std::optional<QString> started = platform::openSoundSettings();
    probeSoon();
    return started.value_or(QString());
}

void SettingsActions::requestAccessibility() {
    probeSoon();
}

} // namespace orivox
