/*
 * Checks how a string secret becomes an item in a secret store and comes back: how it is named,
 * replaced, removed, read when damaged, and reported when writing fails. Each test drives a
 * KeychainStore over the same in-memory fake, then inspects the fake's items or sets its failure
 * switches directly. The store is reset before every test, so no test depends on another's items.
 */
#include "services/KeychainStore.h"
#include "tests/support/FakeSecretStore.h"

#include <QTest>

using namespace orivox;

class KeychainStoreTest : public QObject {
    Q_OBJECT

    test::FakeSecretStore store;
    // The key the fake files the secret under, service first, then account. The read tests insert
    // bytes under it directly, to plant values that set() could not write.
    const QPair<QString, QString> item{QStringLiteral("app.orivox.Orivox"),
                                       QStringLiteral("deepgramAPIKey")};

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so a leftover item, failReads
    // or addError cannot reach the next one.
    void init() { store = {}; }

    void itemIsNamedByServiceAndAccount() {
        KeychainStore(store).set(QStringLiteral("dg-fake-1"), SecretKey::deepgramAPIKey);
        QCOMPARE(store.items.keys(), QList{item});
        QCOMPARE(store.items.value(item), QByteArray("dg-fake-1"));
    }

    void setReplacesAndReadsBack_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("ascii") << "dg-fake-1"
                               << "dg-fake-2";
        QTest::newRow("non-ascii")
            << QString::fromUtf8("clé-ß-日本-🎤") << QString::fromUtf8("ключ");
    }

    void setReplacesAndReadsBack() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const KeychainStore keychain(store);
        keychain.set(first, SecretKey::deepgramAPIKey);
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), first);
        keychain.set(second, SecretKey::deepgramAPIKey);
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), second);
        // Two writes leave one item, so the second took the first one's place instead of joining
        // it.
        QCOMPARE(store.items.size(), 1);
    }

    void emptyValueRemoves() {
        const KeychainStore keychain(store);
        keychain.set(QString(), SecretKey::deepgramAPIKey); // nothing there: still fine
        QVERIFY(store.items.isEmpty());
        keychain.set(QStringLiteral("dg-fake-1"), SecretKey::deepgramAPIKey);
        keychain.set(QString(), SecretKey::deepgramAPIKey);
        QVERIFY(store.items.isEmpty());
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), std::nullopt);
    }

    void readProblemsYieldNone_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("no item") << false << QByteArray() << false << false;
        // 0xc3 opens a two-byte sequence that ends there. A lenient decoder would hand back "ab"
        // and a replacement character as if that were the key.
        QTest::newRow("invalid UTF-8") << true << QByteArray("ab\xc3") << false << false;
        // These two bytes would decode to 0x2f, a slash, which UTF-8 allows only as one byte.
        QTest::newRow("overlong UTF-8") << true << QByteArray("\xc0\xaf") << false << false;
        // The bytes are valid here, so the refusal alone must cause the empty result, and only
        // this row expects keyringUnavailable.
        QTest::newRow("store refuses") << true << QByteArray("dg-fake-1") << true << true;
    }

    void readProblemsYieldNone() {
        QFETCH(bool, present);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, failReads);
        QFETCH(bool, unavailable);
        if (present) {
            store.items.insert(item, bytes);
        }
        store.failReads = failReads;
        const KeychainStore keychain(store);
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), std::nullopt);
        const KeychainStore::Lookup lookup = keychain.lookup(SecretKey::deepgramAPIKey);
        QCOMPARE(lookup.text, std::nullopt);
        QCOMPARE(lookup.keyringUnavailable, unavailable);
    }

    void failedAddReportsTheStoreErrorWithoutTheSecret() {
        const KeychainStore keychain(store);
        keychain.set(QStringLiteral("dg-old-fake"), SecretKey::deepgramAPIKey);
        // Set after the first write has succeeded, so there is an old item for the failing write
        // to lose.
        store.addError = platform::SecretStoreError{7, QStringLiteral("Collection is locked")};
        const QString secret = QStringLiteral("dg-new-fake-secret");
        try {
            keychain.set(secret, SecretKey::deepgramAPIKey);
            QFAIL("set should have thrown");
        } catch (const KeychainStore::Error& error) {
            QCOMPARE(error.code(), 7);
            QVERIFY(error.description().contains(QStringLiteral("Collection is locked")));
            QVERIFY(error.description().contains(QStringLiteral("7")));
            QVERIFY(!error.description().contains(secret));
            QVERIFY(!QString::fromUtf8(error.what()).contains(secret));
        }
        // Delete-then-add: the old key is gone after a failed write.
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(KeychainStoreTest)
#include "tst_keychainstore.moc"
