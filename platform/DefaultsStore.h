#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace orivox::platform {

// "orivox.platform.settings": what was wrong with the settings file or a setting in it, and why a
// change could not be saved. Warnings are on by default; it never logs a setting's value.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// The user defaults store: a flat map from key to a Boolean, a text, a data value or a
// list of texts. The kinds are kept apart: reading a text as data or as a list (or the
// reverse) gives none.
class DefaultsStore {
public:
    using Value = std::variant<bool, QString, QByteArray, QStringList>;

    virtual ~DefaultsStore() = default;

    // The stored value of any kind, or none when the key is absent or its stored form is
    // not one of the four kinds. Never fails.
    [[nodiscard]] virtual std::optional<Value> object(const QString& key) const = 0;

    // Whether the key is present at all, also in a stored form that object() reads as
    // none (a number in a settings file). Never fails.
    [[nodiscard]] virtual bool contains(const QString& key) const {
        return object(key).has_value();
    }

    // Stores the value and writes it through at once. A write that cannot reach the disk
    // is not reported (the value stays in memory for this run).
    virtual void set(const QString& key, const Value& value) = 0;

    // The value when it is stored as this kind, otherwise none. A key that is present in
    // another form also logs a warning naming the key, so a mistyped setting shows in the
    // log instead of silently acting as its default.
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> stringList(const QString& key) const;
};

} // namespace orivox::platform
