#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QPair>

namespace orivox::test {

// An in-memory keyring. A test can make reads or adds fail and inspect what is stored.
class FakeSecretStore final : public platform::SecretStore {
public:
    platform::SecretRead read(const platform::SecretItemId& id) override {
        ++reads;
        if (failReads) {
            return {std::nullopt, platform::SecretStoreError{2, QStringLiteral("locked")}};
        }
        auto it = items.constFind({id.service, id.account});
        if (it == items.cend()) {
            return {};
        }
        return {*it, std::nullopt};
    }
    void remove(const platform::SecretItemId& id) override {
        items.remove({id.service, id.account});
    }
    std::optional<platform::SecretStoreError> add(const platform::SecretItemId& id,
                                                  const QByteArray& secret,
                                                  const QString&) override {
        if (addError) {
            return addError;
        }
        items.insert({id.service, id.account}, secret);
        return std::nullopt;
    }

    QMap<QPair<QString, QString>, QByteArray> items;
    bool failReads = false;
    std::optional<platform::SecretStoreError> addError;
    int reads = 0;
};

} // namespace orivox::test
