/*
 * Gives the typed getters one shared body: as() fetches the stored value, checks that it holds the
 * wanted kind and returns it, or logs that the key is ignored and returns none.
 */
#include "DefaultsStore.h"

namespace orivox::platform {

Q_LOGGING_CATEGORY(lcSettings, "orivox.platform.settings", QtWarningMsg)

namespace {
// Declared without a body, so reading a kind that has no specialization below fails to link.
template <typename T> const char* kindName();
template <> const char* kindName<QString>() {
    return "a text";
}
template <> const char* kindName<QByteArray>() {
    return "a data value ({\"data\": \"<base64>\"})";
}
template <> const char* kindName<bool>() {
    return "a Boolean";
}
template <> const char* kindName<QStringList>() {
    return "a list of texts";
}

template <typename T> std::optional<T> as(const DefaultsStore& store, const QString& key) {
    const std::optional<DefaultsStore::Value> value = store.object(key);
    if (value && std::holds_alternative<T>(*value)) {
        return std::get<T>(*value);
    }
    // contains() is asked only when object() gave none: a present key in an unsupported form is
    // warned about, an absent one stays silent.
    if (value || store.contains(key)) {
        qCWarning(lcSettings).nospace().noquote()
            << "setting \"" << key << "\" is not " << kindName<T>() << "; ignoring it";
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> DefaultsStore::string(const QString& key) const {
    return as<QString>(*this, key);
}

std::optional<QByteArray> DefaultsStore::data(const QString& key) const {
    return as<QByteArray>(*this, key);
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const {
    return as<bool>(*this, key);
}

std::optional<QStringList> DefaultsStore::stringList(const QString& key) const {
    return as<QStringList>(*this, key);
}

} // namespace orivox::platform
