#pragma once

#include "DefaultsStore.h"

#include <QJsonObject>

namespace orivox::platform {

// Defaults kept in one JSON object on disk. Texts are JSON strings, Booleans are JSON
// Booleans, data values are {"data": "<base64>"}, lists of texts are arrays of strings;
// members of any other form (an array holding anything but strings among them) are kept
// on write but read as absent.
//
// Only a regular file (or a link to one) of at most maximumFileSize bytes is read; the
// file is opened without blocking, so a pipe or a device at the path cannot stall the
// start. Anything else there reads as empty with a warning:
//   - a regular file that is not a JSON object (corrupt, truncated, empty) or is too
//     large is left untouched until a setting changes; the first write then keeps it
//     beside as "<name>.bad" before replacing it;
//   - a path that is not a regular file (a pipe, a device, a folder, a link to nothing)
//     or cannot be read is not ours to replace: writes leave it alone and the changed
//     setting lasts for this run only.
//
// Each write merges onto the file as it is on disk at that moment (so members edited by
// hand meanwhile survive) and replaces it atomically: the old file stays whole until the new
// one is completely on disk, so a full disk loses no setting (the change then lasts in
// memory, and the next save retries it).
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    // A settings file is a few hundred bytes; this bounds what a mistaken path can cost.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    explicit JsonFileDefaultsStore(QString path);

    // $XDG_CONFIG_HOME/orivox/defaults.json (~/.config when unset).
    [[nodiscard]] static QString standardPath();

    [[nodiscard]] std::optional<Value> object(const QString& key) const override;
    [[nodiscard]] bool contains(const QString& key) const override;
    void set(const QString& key, const Value& value) override;

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    enum class OnDisk {
        absent,     // nothing at the path: a write creates the file
        values,     // a JSON object
        unreadable, // a regular file we cannot use: kept aside, then replaced
        foreign,    // not a regular file, or not readable: never replaced
    };
    struct Contents {
        OnDisk state = OnDisk::absent;
        QJsonObject values;
    };

    [[nodiscard]] Contents load() const;
    [[nodiscard]] bool keepAside() const;
    [[nodiscard]] bool write(const QJsonObject& values);

    QString m_path;
    QJsonObject m_values;
    // Changes of this run that have not reached the disk yet; the next write retries them.
    QJsonObject m_unsaved;
    // The last write failed (a full disk): said once in the log, not at every change.
    bool m_writeFailing = false;
};

} // namespace orivox::platform
