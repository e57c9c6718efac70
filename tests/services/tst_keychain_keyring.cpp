// Against the real Secret Service (gnome-keyring started by scripts/with-test-env).
#include "platform/LibsecretStore.h"
#include "services/KeychainStore.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QTest>

using namespace orivox;

namespace {

// secret-tool writes the found items' attributes on standard error.
QString secretTool(const QStringList& args, const QByteArray& input = {}) {
    const test::ProcessResult result = test::runProcess(QStringLiteral("secret-tool"), args, input);
    // Both streams come back as one string, so a comparison with an exact value also fails if the
    // tool wrote an error message.
    return QString::fromUtf8(result.output + result.errors);
}

// Name and value alternate, as secret-tool expects. They have to match the attributes
// KeychainStore uses, or the tool and the store would look at different items.
const QStringList attributes{"service", "app.orivox.Orivox", "account", "deepgramAPIKey"};

} // namespace

class KeychainKeyringTest : public QObject {
    Q_OBJECT

    platform::LibsecretStore backend;

private Q_SLOTS:
    void initTestCase() { ORIVOX_REQUIRE_TEST_ENVIRONMENT(); }
    // Qt Test runs this after each test, even one that a failed QCOMPARE left early, so no item
    // carries over into the next.
    void cleanup() { secretTool(QStringList{"clear"} + attributes); }

    void itemWrittenByAnotherToolIsFoundAndReplaced() {
        secretTool(QStringList{"store", "--label=written by hand"} + attributes, "dg-fake-by-hand");
        const KeychainStore keychain(backend);
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), QStringLiteral("dg-fake-by-hand"));

        // 15 characters but 19 bytes in UTF-8, so a mix-up of encodings or lengths would show.
        const QString replacement = QString::fromUtf8("dg-fake-ünïcødé");
        keychain.set(replacement, SecretKey::deepgramAPIKey);
        QCOMPARE(keychain.string(SecretKey::deepgramAPIKey), replacement);
        QCOMPARE(secretTool(QStringList{"lookup"} + attributes), replacement);
        // Exactly one item remains for these attributes.
        const QString all = secretTool(QStringList{"search", "--all"} + attributes);
        // The search prints this attribute once per item, so a replacement stored beside the old
        // item would count 2.
        QCOMPARE(all.count(QStringLiteral("attribute.account = deepgramAPIKey")), 1);
    }

    void emptyValueRemovesTheItem() {
        const KeychainStore keychain(backend);
        keychain.set(QStringLiteral("dg-fake-2"), SecretKey::deepgramAPIKey);
        // The key set just before gives this null string something to remove.
        keychain.set(QString(), SecretKey::deepgramAPIKey);
        const KeychainStore::Lookup lookup = keychain.lookup(SecretKey::deepgramAPIKey);
        QCOMPARE(lookup.text, std::nullopt);
        // A missing item on a working keyring is just that, not an unreachable keyring.
        QVERIFY(!lookup.keyringUnavailable);
        QCOMPARE(secretTool(QStringList{"lookup"} + attributes), QString());
    }
};

QTEST_GUILESS_MAIN(KeychainKeyringTest)
#include "tst_keychain_keyring.moc"
