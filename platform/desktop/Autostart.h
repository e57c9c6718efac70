#pragma once

#include <QString>
#include <optional>

namespace orivox::platform {

// "Open at login" as freedesktop desktops implement it: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/app.orivox.Orivox.desktop (~/.config when XDG_CONFIG_HOME is
// unset or not absolute), whose Exec line starts this very binary with --background (no
// main window once the setup is done; installed, that binary is /usr/bin/orivox). Off unless the
// file is there; removing the file turns it off again. A desktop that hides the entry (Hidden=true,
// as some settings panels write when the user switches it off there) counts as off.
class Autostart {
public:
    // The entry's path for this process's environment.
    [[nodiscard]] static QString standardEntryPath();

    // `executable`: what the entry starts, an absolute path (by default the running binary).
    explicit Autostart(QString entryPath = standardEntryPath(), QString executable = {});

    [[nodiscard]] const QString& entryPath() const { return m_entryPath; }
    // Reads only a regular file, without blocking.
    [[nodiscard]] bool isEnabled() const;
    // Writes (a new file renamed over the path, so a link there is replaced, not followed)
    // or removes the entry. Returns the reason when that failed; the old entry is then as
    // it was.
    [[nodiscard]] std::optional<QString> setEnabled(bool enabled) const;

    // The whole entry for `executable`; none when the path cannot be written in an Exec
    // line (a relative path, a control character) or that desktops would not start (a
    // percent sign).
    [[nodiscard]] static std::optional<QString> desktopEntry(const QString& executable);
    // `path` as one argument of an Exec value, quoted by the Desktop Entry rules and then
    // escaped as the file's string values are.
    [[nodiscard]] static QString execArgument(const QString& path);

private:
    QString m_entryPath;
    QString m_executable;
};

} // namespace orivox::platform
