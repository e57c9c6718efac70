#pragma once

#include "platform/SecretStore.h"
#include "platform/UserFacingError.h"

#include <QString>
#include <optional>

namespace orivox {

// The secrets Orivox keeps; the raw value is the keyring account name.
enum class SecretKey { deepgramAPIKey };

[[nodiscard]] QString rawValue(SecretKey key);

// Keeps secrets in the system keyring as items of this application
// (service = the application identifier, account = the secret's raw value).
// It holds no state of its own beyond the store it talks to.
class KeychainStore {
public:
    // A write the keyring refused. Carries the keyring's own code and message, never
    // the secret.
    class Error : public UserFacingError {
    public:
        Error(int code, const QString& storeMessage, bool serviceMissing = false);
        [[nodiscard]] int code() const { return m_code; }
        [[nodiscard]] bool serviceMissing() const { return m_serviceMissing; }

    private:
        int m_code = 0;
        bool m_serviceMissing = false;
    };

    // What to say when no secret service runs at all: what to install or start, not the
    // bus's own error.
    static inline const QString noServiceText = QStringLiteral(
        "No system keyring is running. Install and start one (GNOME Keyring, package "
        "\u201cgnome-keyring\u201d, or KeePassXC with its Secret Service on), then try again");

    explicit KeychainStore(platform::SecretStore& store) : m_store(&store) {}

    // The keyring of this desktop session.
    [[nodiscard]] static KeychainStore system();

    // What a read found: the text, or none when there is no item, the keyring cannot be
    // read, or the stored bytes are not valid UTF-8. `keyringUnavailable` tells the second
    // case apart, so a locked or stopped keyring is not taken for a missing key.
    struct Lookup {
        // Why a keyring that was asked gave no text.
        enum class Failure {
            none,        // it answered: there is an item, or there is none
            unavailable, // it could not be reached or read
            locked,      // it asked to be unlocked and the user cancelled
            noAnswer,    // it did not answer in time, or went away while asked
            noService,   // no secret service runs at all
        };
        std::optional<QString> text;
        bool keyringUnavailable = false;
        Failure failure = Failure::none;
    };
    [[nodiscard]] Lookup lookup(SecretKey key) const;

    // The stored text or none, for any of the reasons above.
    [[nodiscard]] std::optional<QString> string(SecretKey key) const { return lookup(key).text; }

    // Replaces the stored text: removes any item first, then adds the new one. An empty
    // value only removes. Throws Error when adding fails (the old item is gone by then).
    void set(const QString& value, SecretKey key) const;

private:
    platform::SecretStore* m_store;
};

} // namespace orivox
