#pragma once

#include "SecretStore.h"

#include <chrono>
#include <optional>
#include <string>

namespace orivox::platform {

// The Secret Service (GNOME Keyring, KWallet's bridge, KeePassXC, …) through libsecret.
// Items go into the default collection as UTF-8 text ("text/plain").
//
// A read may wait for an unlock prompt, and libsecret waits for a prompt's answer for ever,
// also after the daemon that showed it has gone: a read is therefore given up when the
// service that answered it leaves the bus, and in any case after `readBound` (long enough
// to type a password into the prompt). It then fails as SecretStoreError::Kind::noAnswer,
// and the next read starts afresh.
class LibsecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds defaultReadBound{30000};

    explicit LibsecretStore(std::chrono::milliseconds readBound = defaultReadBound)
        : m_readBound(readBound) {}

    [[nodiscard]] SecretRead read(const SecretItemId& id) override;
    void remove(const SecretItemId& id) override;
    [[nodiscard]] std::optional<SecretStoreError>
    add(const SecretItemId& id, const QByteArray& secret, const QString& label) override;

private:
    std::chrono::milliseconds m_readBound;
    // The unique bus name of the daemon that answered the last read.
    std::optional<std::string> m_lastOwner;
};

} // namespace orivox::platform
