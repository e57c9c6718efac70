#include "platform/desktop/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orivox::platform {

namespace {

const QString entryName = QStringLiteral("app.orivox.Orivox.desktop");

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules ignore a relative value.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

// The value of `key` in the [Desktop Entry] group, as written (no unescaping needed for the
// Booleans read here).
QString entryValue(const QString& contents, const QString& key) {
    bool inGroup = false;
    const QStringList lines = contents.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return {};
}

} // namespace

QString Autostart::standardEntryPath() {
    return configHome() + QStringLiteral("/autostart/") + entryName;
}

Autostart::Autostart(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath)), m_executable(std::move(executable)) {
    if (m_executable.isEmpty()) {
        m_executable = QCoreApplication::applicationFilePath();
    }
}

bool Autostart::isEnabled() const {
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString contents = QString::fromUtf8(file.read(64 * 1024));
    return entryValue(contents, QStringLiteral("Hidden")) != QStringLiteral("true") &&
           entryValue(contents, QStringLiteral("X-GNOME-Autostart-enabled")) !=
               QStringLiteral("false");
}

std::optional<QString> Autostart::setEnabled(bool enabled) const {
    if (!enabled) {
        QFile file(m_entryPath);
        if (file.exists() && !file.remove()) {
            return QCoreApplication::translate("Autostart", "Couldn't remove %1: %2")
                .arg(m_entryPath, file.errorString());
        }
        return std::nullopt;
    }
    const std::optional<QString> entry = desktopEntry(m_executable);
    if (!entry) {
        return QCoreApplication::translate("Autostart",
                                           "Orivox can't start itself at login from %1")
            .arg(m_executable);
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QCoreApplication::translate("Autostart", "Couldn't create %1").arg(folder);
    }
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry->toUtf8()) < 0 || !file.commit()) {
        return QCoreApplication::translate("Autostart", "Couldn't write %1: %2")
            .arg(m_entryPath, file.errorString());
    }
    return std::nullopt;
}

QString Autostart::execArgument(const QString& path) {
    // Inside double quotes the Exec rules escape ", `, $ and \ with a backslash; a field
    // code's % is doubled. The key's value is then a string value, whose own escape rule
    // doubles every backslash once more.
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted.append(QLatin1Char('\\'));
        }
        if (c == QLatin1Char('%')) {
            quoted.append(QLatin1Char('%'));
        }
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

std::optional<QString> Autostart::desktopEntry(const QString& executable) {
    if (!QDir::isAbsolutePath(executable)) {
        return std::nullopt;
    }
    for (const QChar c : executable) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orivox\n"
                          "Comment=Push-to-talk dictation\n"
                          "Exec=%1\n"
                          "Icon=app.orivox.Orivox\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

} // namespace orivox::platform
