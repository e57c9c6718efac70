#include "DefaultsStore.h"

namespace orivox::platform {

namespace {
template <typename T>
std::optional<T> as(const std::optional<DefaultsStore::Value>& value) {
    if (value && std::holds_alternative<T>(*value)) {
        return std::get<T>(*value);
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> DefaultsStore::string(const QString& key) const {
    return as<QString>(object(key));
}

std::optional<QByteArray> DefaultsStore::data(const QString& key) const {
    return as<QByteArray>(object(key));
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const {
    return as<bool>(object(key));
}

} // namespace orivox::platform
