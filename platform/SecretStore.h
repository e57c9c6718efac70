#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orivox::platform {

// Names one secret item: lookups go by these two attributes only, so an item written
// by another tool for the same attributes is found too.
struct SecretItemId {
    QString service;
    QString account;
};

// What the store said when it refused a write or a read: its own code and message. Never
// holds the secret.
struct SecretStoreError {
    enum class Kind {
        other,     // the store's own error (no service on the bus, a refused write, …)
        locked,    // the store asked to unlock and the user cancelled: the item may be there
        noAnswer,  // the store did not answer in time, or went away while it was asked
        noService, // no secret service runs on the session bus (or there is no bus): one
                   // must be installed or started, nothing done in Orivox helps
    };
    int code = 0;
    QString message;
    Kind kind = Kind::other;
};

// What a read found: the stored bytes, or none. `error` says why there are none when the
// store itself could not be read (no service on the bus, locked and not unlocked, …);
// without it, there simply is no item.
struct SecretRead {
    std::optional<QByteArray> value;
    std::optional<SecretStoreError> error;
};

// The system's secret store (generic passwords).
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or none with the reason when the store cannot be read. Never
    // throws.
    [[nodiscard]] virtual SecretRead read(const SecretItemId& id) = 0;

    // Removes every item with these attributes. Problems are not reported: a missing item
    // is the normal case.
    virtual void remove(const SecretItemId& id) = 0;

    // Adds an item holding the bytes, labelled for people browsing the keyring. Returns
    // the store's error when it refuses.
    [[nodiscard]] virtual std::optional<SecretStoreError>
    add(const SecretItemId& id, const QByteArray& secret, const QString& label) = 0;
};

} // namespace orivox::platform
