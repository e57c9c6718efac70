#include "platform/desktop/Autostart.h"

#include "platform/DefaultsStore.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orivox::platform {

namespace {

const QString entryName = QStringLiteral("app.orivox.Orivox.desktop");
// An entry is a few hundred bytes; desktops write a few lines more.
constexpr qint64 maximumEntrySize = 64 * 1024;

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
    // Read on the main thread whenever the settings window asks: whatever else sits at the
    // path (a pipe, a device) must answer at once, and counts as off.
    const FileRead read = readRegularFile(m_entryPath, maximumEntrySize);
    if (!read.ok()) {
        return false;
    }
    const QString contents = QString::fromUtf8(read.bytes);
    return entryValue(contents, QStringLiteral("Hidden")) != QStringLiteral("true") &&
           entryValue(contents, QStringLiteral("X-GNOME-Autostart-enabled")) !=
               QStringLiteral("false");
}

std::optional<QString> Autostart::setEnabled(bool enabled) const {
    if (!enabled) {
        // A link at the path is removed itself; what it points to is not ours.
        if (::unlink(QFile::encodeName(m_entryPath).constData()) != 0 && errno != ENOENT) {
            const QString error = QCoreApplication::translate("Autostart", "Couldn't remove %1: %2")
                                      .arg(m_entryPath, QString::fromLocal8Bit(strerror(errno)));
            qCWarning(lcSettings).noquote() << error;
            return error;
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
    // A new file renamed over the path: a link there is replaced, never written through (it
    // may lead out of the autostart folder, or to nothing), and a full disk leaves the old
    // entry whole.
    if (const std::optional<QString> failed = replaceFile(m_entryPath, entry->toUtf8())) {
        qCWarning(lcSettings).noquote() << "Open at login not changed:" << *failed;
        return QCoreApplication::translate("Autostart", "Couldn't write the autostart entry: %1")
            .arg(*failed);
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
        // A percent sign is written doubled as the Desktop Entry rules say, yet GIO refuses to
        // load such an entry, so the desktop would silently start nothing.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('%')) {
            return std::nullopt;
        }
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orivox\n"
                          "Comment=Push-to-talk dictation\n"
                          "Exec=%1 --background\n"
                          "Icon=app.orivox.Orivox\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

} // namespace orivox::platform
