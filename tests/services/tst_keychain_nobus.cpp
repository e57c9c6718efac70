// With no Secret Service reachable (CTest points the session bus at nothing).
#include "platform/LibsecretStore.h"
#include "services/KeychainStore.h"

#include <QElapsedTimer>
#include <QTest>

using namespace orivox;

class KeychainNoBusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsNothingAndWritesFailClearly() {
        platform::LibsecretStore backend;
        const KeychainStore keychain(backend);
        const KeychainStore::Lookup lookup = keychain.lookup(SecretKey::deepgramAPIKey);
        QCOMPARE(lookup.text, std::nullopt);
        QVERIFY(lookup.keyringUnavailable);
        QCOMPARE(lookup.failure, KeychainStore::Lookup::Failure::noService);
        const QString secret = QStringLiteral("dg-fake-unreachable");
        try {
            keychain.set(secret, SecretKey::deepgramAPIKey);
            QFAIL("set should have thrown");
        } catch (const KeychainStore::Error& error) {
            // Words saying what to install or start, not the bus's error.
            QVERIFY(error.serviceMissing());
            QCOMPARE(error.description(), KeychainStore::noServiceText);
            QVERIFY(!error.description().contains(secret));
        }
    }
};

QTEST_GUILESS_MAIN(KeychainNoBusTest)
#include "tst_keychain_nobus.moc"
