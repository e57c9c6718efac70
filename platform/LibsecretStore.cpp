#include "LibsecretStore.h"

#include <libsecret/secret.h>

#include <memory>

namespace orivox::platform {

namespace {

// Matches on the two attributes whatever schema name the item was written with
// (secret-tool writes none of ours).
const SecretSchema* schema() {
    static const SecretSchema s = {"app.orivox.Orivox.Secret",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct HashTableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// The attribute table keeps pointers into the two byte arrays, so they travel with it.
struct Attributes {
    QByteArray service;
    QByteArray account;
    HashTablePtr table;

    explicit Attributes(const SecretItemId& id)
        : service(id.service.toUtf8()), account(id.account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
        g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
    }
};

// The service object libsecret keeps for the process holds a session with the keyring
// daemon that was running then. After that daemon stopped or was replaced, every call on
// it fails even once a new daemon is up: dropping it after a failure makes the next call
// connect afresh.
void forgetServiceAfter(const GError* error) {
    if (error) {
        secret_service_disconnect();
    }
}

// What the user must hear differs when no service runs at all: that is to be installed or
// started, not unlocked.
bool serviceMissing(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_FILE_NOT_FOUND: return true;
        default: return false;
        }
    }
    // No session bus to ask: connecting failed, or autolaunching one did.
    return error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

SecretStoreError storeError(const GError* error) {
    return {error->code, QString::fromUtf8(error->message), serviceMissing(error)};
}

} // namespace

SecretRead LibsecretStore::read(const SecretItemId& id) {
    Attributes attributes(id);
    GError* rawError = nullptr;
    ValuePtr value(
        secret_password_lookupv_binary_sync(schema(), attributes.table.get(), nullptr, &rawError));
    ErrorPtr error(rawError);
    forgetServiceAfter(error.get());
    if (error) {
        return {std::nullopt, storeError(error.get())};
    }
    if (!value) {
        return {};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return {QByteArray(bytes, static_cast<qsizetype>(length)), std::nullopt};
}

void LibsecretStore::remove(const SecretItemId& id) {
    Attributes attributes(id);
    GError* rawError = nullptr;
    secret_password_clearv_sync(schema(), attributes.table.get(), nullptr, &rawError);
    ErrorPtr error(rawError);
    forgetServiceAfter(error.get());
}

std::optional<SecretStoreError>
LibsecretStore::add(const SecretItemId& id, const QByteArray& secret, const QString& label) {
    Attributes attributes(id);
    ValuePtr value(secret_value_new(secret.constData(), secret.size(), "text/plain"));
    GError* rawError = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
        value.get(), nullptr, &rawError);
    ErrorPtr error(rawError);
    forgetServiceAfter(error.get());
    if (stored && !error) {
        return std::nullopt;
    }
    if (!error) {
        return SecretStoreError{-1, QStringLiteral("the keyring did not store the item")};
    }
    return storeError(error.get());
}

} // namespace orivox::platform
