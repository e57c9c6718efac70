#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace orivox::platform {

// The user defaults store: a flat map from key to a Boolean, a text or a data value.
// The three kinds are kept apart: reading a text as data (or the reverse) gives none.
class DefaultsStore {
public:
    using Value = std::variant<bool, QString, QByteArray>;

    virtual ~DefaultsStore() = default;

    // The stored value of any kind, or none when the key is absent or its stored form is
    // not one of the three kinds. Never fails.
    [[nodiscard]] virtual std::optional<Value> object(const QString& key) const = 0;

    // Stores the value and writes it through at once. A write that cannot reach the disk
    // is not reported (the value stays in memory for this run).
    virtual void set(const QString& key, const Value& value) = 0;

    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const;
};

} // namespace orivox::platform
