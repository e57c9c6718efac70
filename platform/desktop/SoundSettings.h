#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orivox::platform {

// The desktop's sound settings, where a user picks the microphone: the panel of the running
// desktop first (GNOME's, KDE's, …), then a stand-alone mixer such as pavucontrol.
struct SoundSettingsCommand {
    QString program; // absolute path
    QStringList arguments;
    friend bool operator==(const SoundSettingsCommand&, const SoundSettingsCommand&) = default;
};

// The first candidate that `find` (name → absolute path or empty) finds for a desktop named
// like XDG_CURRENT_DESKTOP ("GNOME", "KDE", "ubuntu:GNOME", …); none when nothing is there.
[[nodiscard]] std::optional<SoundSettingsCommand>
findSoundSettings(const QString& currentDesktop,
                  const std::function<QString(const QString&)>& find);

// The same for this session (XDG_CURRENT_DESKTOP, PATH), started detached, its output
// going nowhere; no shell is involved. Returns the program's file name when one started.
[[nodiscard]] std::optional<QString> openSoundSettings();

} // namespace orivox::platform
