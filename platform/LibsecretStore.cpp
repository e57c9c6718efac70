#include "LibsecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

struct CancellableDeleter {
    void operator()(GCancellable* c) const { g_object_unref(c); }
};
using CancellablePtr = std::unique_ptr<GCancellable, CancellableDeleter>;

const char* const secretServiceName = "org.freedesktop.secrets";
// How often a read waiting for the keyring looks whether its daemon is still there: a
// vanished one ends the wait about at once; a read without a prompt is over before.
constexpr std::chrono::milliseconds lookEvery{150};

// The unique name that owns the Secret Service's name now, if any.
std::optional<std::string> secretServiceOwner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", secretServiceName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (!reply) {
        return std::nullopt;
    }
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result(owner);
    g_variant_unref(reply);
    return result;
}

// One lookup on a thread of its own. libsecret waits for the answer of an unlock prompt
// for ever, also once the daemon that showed it has gone, and cancelling does not end that
// wait: the caller stops waiting for it instead, and a call that never returns keeps only
// its own thread and this record.
struct LookupCall {
    explicit LookupCall(const SecretItemId& id) : attributes(id) {}

    Attributes attributes;
    CancellablePtr cancellable{g_cancellable_new()};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    ValuePtr value;
    ErrorPtr error;
};

// Whether an item with these attributes is there but locked: asked without unlocking, so no
// prompt shows (a daemon that is not running is not started for it). libsecret reports a lookup
// whose unlock prompt was cancelled as no item.
bool lockedItemExists(const SecretItemId& id) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return false;
    }
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", id.service.toUtf8().constData());
    g_variant_builder_add(&attributes, "{ss}", "account", id.account.toUtf8().constData());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, secretServiceName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        return false;
    }
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const bool found = g_variant_n_children(locked) > 0;
    g_variant_unref(locked);
    g_variant_unref(reply);
    return found;
}

// A daemon that was replaced since the last read (restarted, or started anew by the bus)
// would refuse the session libsecret holds with the old one: start afresh instead.
void forgetServiceOfAnotherDaemon(std::optional<std::string>& lastOwner) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        return;
    }
    const std::optional<std::string> owner = secretServiceOwner(bus);
    g_object_unref(bus);
    if (lastOwner && owner != lastOwner) {
        secret_service_disconnect();
    }
    lastOwner = owner;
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
    return {error->code, QString::fromUtf8(error->message),
            serviceMissing(error) ? SecretStoreError::Kind::noService
                                  : SecretStoreError::Kind::other};
}

} // namespace

SecretRead LibsecretStore::read(const SecretItemId& id) {
    forgetServiceOfAnotherDaemon(m_lastOwner);
    auto call = std::make_shared<LookupCall>(id);
    std::thread([call] {
        GError* rawError = nullptr;
        SecretValue* found = secret_password_lookupv_binary_sync(
            schema(), call->attributes.table.get(), call->cancellable.get(), &rawError);
        const std::lock_guard lock(call->mutex);
        call->value.reset(found);
        call->error.reset(rawError);
        call->done = true;
        call->finished.notify_all();
    }).detach();

    // Waits for the answer, looking now and then whether the daemon that was there during
    // the read has left the bus (or was replaced): its prompt will never answer.
    const auto deadline = std::chrono::steady_clock::now() + m_readBound;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The daemon there as the read began (asked just before it), so one that goes before the
    // first look is noticed too.
    std::optional<std::string> owner = m_lastOwner;
    bool gaveUp = false;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        const auto next = std::min(deadline, std::chrono::steady_clock::now() + lookEvery);
        if (call->finished.wait_until(lock, next, [&] { return call->done; })) {
            break;
        }
        gaveUp = std::chrono::steady_clock::now() >= deadline;
        if (!gaveUp && bus) {
            lock.unlock();
            const std::optional<std::string> now = secretServiceOwner(bus);
            lock.lock();
            gaveUp = owner && now != owner;
            owner = owner ? owner : now;
        }
        if (gaveUp && !call->done) {
            break;
        }
        gaveUp = false;
    }
    if (bus) {
        g_object_unref(bus);
    }
    if (gaveUp) {
        lock.unlock();
        // A daemon that is there after all dismisses its prompt; the session libsecret
        // holds belongs to one that did not answer, so the next read starts afresh.
        g_cancellable_cancel(call->cancellable.get());
        secret_service_disconnect();
        return {std::nullopt, SecretStoreError{-1, QStringLiteral("the keyring did not answer"),
                                               SecretStoreError::Kind::noAnswer}};
    }
    ValuePtr value = std::move(call->value);
    ErrorPtr error = std::move(call->error);
    lock.unlock();
    forgetServiceAfter(error.get());
    if (error) {
        return {std::nullopt, storeError(error.get())};
    }
    if (!value) {
        if (lockedItemExists(id)) {
            return {std::nullopt, SecretStoreError{-1, QStringLiteral("the keyring stayed locked"),
                                                   SecretStoreError::Kind::locked}};
        }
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
