#pragma once

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QMap>
#include <QPair>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orivox::test {

// An in-memory keyring. A test can make reads or adds fail and inspect what is stored.
// Reads may come from any thread (AppState reads off the main thread); a test changes
// `items` and the flags only while no read is under way, or holds reads meanwhile.
class FakeSecretStore final : public platform::SecretStore {
public:
    FakeSecretStore() = default;
    // Assigning replaces the contents and the flags; counters restart.
    FakeSecretStore& operator=(const FakeSecretStore& other) {
        const std::scoped_lock lock(m_mutex);
        items = other.items;
        failReads = other.failReads;
        readFailure = other.readFailure;
        addError = other.addError;
        locked = other.locked;
        serviceMissing = other.serviceMissing;
        reads = 0;
        mainThreadReads = 0;
        m_held = false;
        return *this;
    }
    FakeSecretStore(const FakeSecretStore&) = delete;

    platform::SecretRead read(const platform::SecretItemId& id) override {
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++mainThreadReads;
        }
        std::unique_lock lock(m_mutex);
        ++reads;
        platform::SecretRead result;
        if (serviceMissing) {
            result = {std::nullopt, noService()};
        } else if (locked) {
            result = {std::nullopt,
                      platform::SecretStoreError{-1, QStringLiteral("the keyring stayed locked"),
                                                 platform::SecretStoreError::Kind::locked}};
        } else if (failReads) {
            result = {std::nullopt,
                      platform::SecretStoreError{2, QStringLiteral("locked"), readFailure}};
        } else if (auto it = items.constFind({id.service, id.account}); it != items.cend()) {
            result = {*it, std::nullopt};
        }
        // What the keyring held when asked; the answer comes once reads are let go, like a
        // slow D-Bus reply.
        m_released.wait(lock, [this] { return !m_held; });
        ++readsAnswered;
        return result;
    }
    void remove(const platform::SecretItemId& id) override {
        const std::scoped_lock lock(m_mutex);
        // A locked keyring (its prompt cancelled) or none at all deletes nothing.
        if (!locked && !serviceMissing) {
            items.remove({id.service, id.account});
        }
    }
    std::optional<platform::SecretStoreError>
    add(const platform::SecretItemId& id, const QByteArray& secret, const QString&) override {
        const std::scoped_lock lock(m_mutex);
        if (serviceMissing) {
            return noService();
        }
        if (locked) {
            return platform::SecretStoreError{
                2, QStringLiteral("Cannot create an item in a locked collection")};
        }
        if (addError) {
            return addError;
        }
        items.insert({id.service, id.account}, secret);
        return std::nullopt;
    }

    // Reads started from now on wait before they answer, until releaseReads().
    void holdReads() {
        const std::scoped_lock lock(m_mutex);
        m_held = true;
    }
    void releaseReads() {
        {
            const std::scoped_lock lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

    QMap<QPair<QString, QString>, QByteArray> items;
    bool failReads = false;
    // What a failed read says went wrong.
    platform::SecretStoreError::Kind readFailure = platform::SecretStoreError::Kind::other;
    std::optional<platform::SecretStoreError> addError;
    // Locked, its unlock prompt cancelled: reads and adds fail, nothing is removed.
    bool locked = false;
    // No secret service on the bus: every call fails as the bus says so.
    bool serviceMissing = false;
    std::atomic<int> reads{0};
    std::atomic<int> readsAnswered{0};
    // Reads made on the application's main thread, where nothing may wait for the keyring.
    std::atomic<int> mainThreadReads{0};

private:
    static platform::SecretStoreError noService() {
        return {2,
                QStringLiteral("The name org.freedesktop.secrets was not provided by any "
                               ".service files"),
                platform::SecretStoreError::Kind::noService};
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

} // namespace orivox::test
