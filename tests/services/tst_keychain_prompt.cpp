// The keyring read against a Secret Service that asks to unlock with a prompt: answered,
// cancelled, never answered, or gone while it shows (a keyring daemon killed then). The
// test runs on a bus of its own with nothing on it but its fake service (it starts itself
// again on a private bus that activates nothing of the machine's), so no real keyring on
// the machine answers in its place.
#include "platform/LibsecretStore.h"
#include "services/KeychainStore.h"
#include "tests/support/FakeSecretService.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace orivox;
using test::FakeSecretService;
using Ending = FakeSecretService::PromptEnding;

namespace {

const QByteArray fakeKey = "fake-prompt-key-0000";

// Reads on another thread, as the application does, while this one serves the fake.
class BackgroundLookup {
public:
    explicit BackgroundLookup(const KeychainStore& keychain)
        : m_thread([this, keychain] {
              m_result = keychain.lookup(SecretKey::deepgramAPIKey);
              m_done = true;
          }) {}
    ~BackgroundLookup() {
        // A read that never returns would hang the test here: give up on it loudly.
        if (!m_done && !QTest::qWaitFor([&] { return m_done.load(); }, 30000)) {
            qFatal("the keyring read never returned");
        }
        m_thread.join();
    }
    bool waitDone(int timeoutMs) {
        return QTest::qWaitFor([&] { return m_done.load(); }, timeoutMs);
    }
    [[nodiscard]] const KeychainStore::Lookup& result() const { return *m_result; }

private:
    std::optional<KeychainStore::Lookup> m_result;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class KeychainPromptTest : public QObject {
    Q_OBJECT

    // Short bounds, so the test does not wait as long as a user may.
    platform::LibsecretStore backend{std::chrono::milliseconds(1500)};

private Q_SLOTS:
    void initTestCase() { QVERIFY(qEnvironmentVariableIsSet("ORIVOX_PRIVATE_BUS")); }

    // An unlocked keyring: the key; one unlocked through its prompt: the key too.
    void keyIsReadThroughTheUnlockPrompt_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("unlocked") << false;
        QTest::newRow("unlocked by the prompt") << true;
    }
    void keyIsReadThroughTheUnlockPrompt() {
        QFETCH(bool, locked);
        FakeSecretService service(fakeKey, locked, Ending::unlocks);
        QVERIFY(service.start());
        BackgroundLookup lookup{KeychainStore(backend)};
        QVERIFY(lookup.waitDone(5000));
        QCOMPARE(lookup.result().text, QString::fromLatin1(fakeKey));
        QCOMPARE(service.promptShown(), locked);
    }

    // The user cancels the unlock prompt: the key is still there, so this is a locked
    // keyring, not a missing key.
    void cancelledPromptIsALockedKeyring() {
        FakeSecretService service(fakeKey, true, Ending::dismissed);
        QVERIFY(service.start());
        BackgroundLookup lookup{KeychainStore(backend)};
        QVERIFY(lookup.waitDone(5000));
        QVERIFY(service.promptShown());
        QCOMPARE(lookup.result().text, std::nullopt);
        QCOMPARE(lookup.result().failure, KeychainStore::Lookup::Failure::locked);
    }

    // The prompt shows and its daemon goes away, or stays and never answers: the read ends
    // (at once, or when its bound runs out) as a keyring that did not answer, and the next
    // read, once a keyring is back, finds the key.
    void promptThatNeverAnswersEndsTheRead_data() {
        QTest::addColumn<bool>("vanishes");
        QTest::newRow("daemon killed while its prompt shows") << true;
        QTest::newRow("prompt never answered") << false;
    }
    void promptThatNeverAnswersEndsTheRead() {
        QFETCH(bool, vanishes);
        {
            FakeSecretService service(fakeKey, true, Ending::never);
            QVERIFY(service.start());
            BackgroundLookup lookup{KeychainStore(backend)};
            QVERIFY(QTest::qWaitFor([&] { return service.promptShown(); }, 5000));
            if (vanishes) {
                service.vanish();
            }
            QVERIFY2(lookup.waitDone(10000), "the read did not end");
            QCOMPARE(lookup.result().text, std::nullopt);
            QCOMPARE(lookup.result().failure, KeychainStore::Lookup::Failure::noAnswer);
        }
        FakeSecretService back(fakeKey, false, Ending::unlocks);
        QVERIFY(back.start());
        BackgroundLookup again{KeychainStore(backend)};
        QVERIFY(again.waitDone(5000));
        QCOMPARE(again.result().text, QString::fromLatin1(fakeKey));
    }
};

int main(int argc, char** argv) {
    // A session bus that activates nothing but the test's own: no keyring installed on the
    // machine answers in the fake's place.
    orivox::test::restartOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    KeychainPromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_prompt.moc"
