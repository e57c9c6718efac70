#pragma once

#include "SecretStore.h"

namespace orivox::platform {

// The Secret Service (GNOME Keyring, KWallet's bridge, KeePassXC, …) through libsecret.
// Items go into the default collection as UTF-8 text ("text/plain").
class LibsecretStore final : public SecretStore {
public:
    [[nodiscard]] SecretRead read(const SecretItemId& id) override;
    void remove(const SecretItemId& id) override;
    [[nodiscard]] std::optional<SecretStoreError>
    add(const SecretItemId& id, const QByteArray& secret, const QString& label) override;
};

} // namespace orivox::platform
