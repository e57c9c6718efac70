/*
 * Picks and starts a sound settings program from a fixed, ordered table. openSoundSettings()
 * passes the session's desktop name and a PATH lookup to findSoundSettings(), which returns the
 * first row that fits the desktop and is installed, and then launches that program detached.
 * Because the lookup is a parameter, the choice can be made without touching the real PATH.
 */
#include "platform/desktop/SoundSettings.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace orivox::platform {

namespace {

struct Candidate {
    const char* desktop; // a component of XDG_CURRENT_DESKTOP, or null for any desktop
    const char* program;
    QStringList arguments;
};

// The order is the preference: rows for a named desktop stand before those for any desktop, so a
// mixer is reached only when the desktop's own panel is not installed.
const QList<Candidate>& candidates() {
    // clang-format off
    static const QList<Candidate> all = {
        {"GNOME",    "gnome-control-center", {QStringLiteral("sound")}},
        {"Unity",    "gnome-control-center", {QStringLiteral("sound")}},
        {"KDE",      "systemsettings",       {QStringLiteral("kcm_pulseaudio")}},
        {"KDE",      "kcmshell6",            {QStringLiteral("kcm_pulseaudio")}},
        {"KDE",      "kcmshell5",            {QStringLiteral("kcm_pulseaudio")}},
        {"X-Cinnamon", "cinnamon-settings",  {QStringLiteral("sound")}},
        {"MATE",     "mate-volume-control",  {}},
        {"Budgie",   "gnome-control-center", {QStringLiteral("sound")}},
        {nullptr,    "pavucontrol",          {}},
        {nullptr,    "pavucontrol-qt",       {}},
        {nullptr,    "pwvucontrol",          {}},
        {nullptr,    "mate-volume-control",  {}},
        {nullptr,    "gnome-control-center", {QStringLiteral("sound")}},
    };
    // clang-format on
    return all;
}

} // namespace

std::optional<SoundSettingsCommand>
findSoundSettings(const QString& currentDesktop,
                  const std::function<QString(const QString&)>& find) {
    // "ubuntu:GNOME" gives "ubuntu" and "GNOME", and the second matches the GNOME row whatever its
    // case. An unset variable gives an empty list, which leaves only the rows without a desktop.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const Candidate& candidate : candidates()) {
        if (candidate.desktop &&
            !desktops.contains(QLatin1String(candidate.desktop), Qt::CaseInsensitive)) {
            continue;
        }
        const QString path = find(QLatin1String(candidate.program));
        if (!path.isEmpty()) {
            return SoundSettingsCommand{path, candidate.arguments};
        }
    }
    return std::nullopt;
}

std::optional<QString> openSoundSettings() {
    const std::optional<SoundSettingsCommand> command =
        findSoundSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                          [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!command) {
        return std::nullopt;
    }
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached, the program outlives the local QProcess, whose destructor would kill a child
    // started with start(). Success means that it was launched, not that its window opened.
    if (!process.startDetached()) {
        return std::nullopt;
    }
    return QFileInfo(command->program).fileName();
}

} // namespace orivox::platform
