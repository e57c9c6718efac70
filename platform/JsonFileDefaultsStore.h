#pragma once

#include "DefaultsStore.h"

#include <QJsonObject>

namespace orivox::platform {

// Defaults kept in one JSON object on disk. Texts are JSON strings, Booleans are JSON
// Booleans, data values are {"data": "<base64>"}; members of any other form are kept on
// write but read as absent.
//
// A file that is not a JSON object (corrupt, truncated, empty) reads as empty and is left
// untouched until a setting changes; the first write then keeps it beside as
// "<name>.bad" before replacing it. Writes replace the file atomically.
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    explicit JsonFileDefaultsStore(QString path);

    // $XDG_CONFIG_HOME/orivox/defaults.json (~/.config when unset).
    [[nodiscard]] static QString standardPath();

    [[nodiscard]] std::optional<Value> object(const QString& key) const override;
    void set(const QString& key, const Value& value) override;

    [[nodiscard]] const QString& path() const { return m_path; }

private:
    void write();

    QString m_path;
    QJsonObject m_values;
    bool m_unreadableFileOnDisk = false;
};

} // namespace orivox::platform
