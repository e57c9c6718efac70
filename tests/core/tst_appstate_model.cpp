/*
 * Checks what AppState reads at launch, what it writes on assignment and how it handles the
 * Deepgram key. Most tests fill an in-memory settings store and an in-memory secret store, build a
 * state on them and compare its properties, the stored values and the signals it sent. Settings
 * are read while the state is being built, so stored values and expected warnings have to be in
 * place before that. The key is read and written in the background, so those tests wait on the
 * event loop before they look. Two tests use a real JSON file instead, for value kinds and file
 * contents that matter only there.
 */
#include "core/AppState.h"
#include "platform/JsonFileDefaultsStore.h"
#include "services/deepgram/Protocol.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeSecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox;
using Value = platform::DefaultsStore::Value;
// Test data columns name their type through QMetaType, so Value is declared to it before the first
// addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(Value)

namespace {
// The pair under which the key sits in the secret store. Tests plant and look up items with it
// directly, so a save that landed under another name would be noticed.
const QPair<QString, QString> keyItem{QStringLiteral("app.orivox.Orivox"),
                                      QStringLiteral("deepgramAPIKey")};
}

// The two stores are members and a state is local to a test, so the stores outlive the states that
// point to them. A second makeState() in the same test stands for a relaunch, since it reads what
// the first state left behind. QTest runs every private slot without arguments as a test, apart
// from its special names and the _data tables, so helpers belong above the slots section.
class AppStateModelTest : public QObject {
    Q_OBJECT

    test::FakeDefaultsStore defaults;
    // Reached from the background thread as well as from the tests. Contents and failure switches
    // meant for the launch read are set before makeState(), which starts that read.
    test::FakeSecretStore secrets;

    // A warning the next step must log (none when empty).
    static void expectWarning(const QString& text) {
        // QTest fails a test whose announced message never comes, so an empty text must not be
        // registered: rows without a warning would then wait for an empty message.
        if (!text.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        }
    }

    // Hands the state the address of the settings store and a keychain over the secret store, so a
    // test can change either one later and the running state meets the change.
    std::unique_ptr<AppState> makeState() {
        return std::make_unique<AppState>(AppState::Environment{&defaults, KeychainStore(secrets)});
    }

private Q_SLOTS:
    // QTest calls this before each test and again before each data row, so write counts, planted
    // keys and failure switches do not leak from one row into the next.
    void init() {
        defaults = {};
        secrets = {};
    }

    // With nothing stored, each setting shows its default and the shortcut is the Fn key alone.
    // The key is absent here whether or not its background read has ended, so no wait is needed.
    void firstLaunch() {
        auto state = makeState();
        QCOMPARE(state->phase(), AppState::Phase::idle());
        QCOMPARE(state->interimTranscript(), QString());
        QCOMPARE(state->statusMessage(), QStringLiteral("Press Fn to speak"));
        QCOMPARE(state->activationMode(), ActivationMode::tapToToggle);
        QCOMPARE(state->shortcut(), DictationShortcut());
        QVERIFY(state->intentCheckEnabled());
        QVERIFY(state->isEnabled());
        QVERIFY(!state->isCapturingShortcut());
        QVERIFY(!state->hasDeepgramAPIKey());
        QCOMPARE(state->idleInstruction(), QStringLiteral("Press Fn to speak"));
        QCOMPARE(state->waveform().frame(), WaveformFrame{});
        // Launching must only read: writing the defaults out would turn values the user never
        // chose into stored choices.
        QCOMPARE(defaults.writes, 0);
    }

    // Only the two exact spellings count. Other texts and other kinds both fall back to
    // tapToToggle, but with different warnings: one for an unknown text, one for a value that is
    // no text.
    void storedActivationMode_data() {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<ActivationMode>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("warning");
        const QString unknown =
            QStringLiteral("setting \"activationMode\" is neither \"tapToToggle\" nor "
                           "\"holdToSpeak\"; using \"tapToToggle\"");
        const QString notText =
            QStringLiteral("setting \"activationMode\" is not a text; ignoring it");
        QTest::newRow("hold") << Value(QStringLiteral("holdToSpeak")) << ActivationMode::holdToSpeak
                              << "Hold Ctrl+Alt+Space to speak" << QString();
        QTest::newRow("tap") << Value(QStringLiteral("tapToToggle")) << ActivationMode::tapToToggle
                             << "Press Ctrl+Alt+Space to speak" << QString();
        QTest::newRow("letter case differs")
            << Value(QStringLiteral("HoldToSpeak")) << ActivationMode::tapToToggle
            << "Press Ctrl+Alt+Space to speak" << unknown;
        QTest::newRow("other text") << Value(QStringLiteral("push")) << ActivationMode::tapToToggle
                                    << "Press Ctrl+Alt+Space to speak" << unknown;
        QTest::newRow("Boolean") << Value(true) << ActivationMode::tapToToggle
                                 << "Press Ctrl+Alt+Space to speak" << notText;
        // The bytes spell a valid mode, yet the value is data and not text. The kind is judged
        // before the content, so the row gets the "not a text" warning.
        QTest::newRow("data") << Value(QByteArray("holdToSpeak")) << ActivationMode::tapToToggle
                              << "Press Ctrl+Alt+Space to speak" << notText;
    }

    void storedActivationMode() {
        QFETCH(Value, stored);
        QFETCH(ActivationMode, mode);
        QFETCH(QString, status);
        QFETCH(QString, warning);
        // The warning is logged while the state is built, so it has to be announced before
        // makeState().
        expectWarning(warning);
        defaults.values.insert(AppState::activationModeKey, stored);
        // The launch text names the stored shortcut: one that is not Fn is the key to press.
        defaults.values.insert(AppState::dictationShortcutKey,
                               QByteArray(R"({"keyCode":49,"modifiers":6})"));
        auto state = makeState();
        QCOMPARE(state->activationMode(), mode);
        QCOMPARE(state->statusMessage(), status);
        // A bad value is replaced in memory only; the stored one is left as it was found.
        QCOMPARE(defaults.writes, 0);
    }

    // Expected shortcuts are written as JSON and decoded by the test. Rows that fall back expect
    // {"modifiers":16}, the Fn key alone, which the warnings name as the default.
    void storedShortcut_data() {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("warning");
        const QString undecodable = QStringLiteral(
            "setting \"dictationShortcut\" does not hold a shortcut; using the Fn key alone");
        QTest::newRow("key with modifiers")
            << Value(QByteArray(R"({"keyCode":49,"modifiers":6})"))
            << QByteArray(R"({"keyCode":49,"modifiers":6})") << QString();
        // A missing keyCode is valid and means a shortcut of modifiers only. A missing modifiers
        // entry, in a row further down, makes the whole value undecodable.
        QTest::newRow("modifier only") << Value(QByteArray(R"({"modifiers":3})"))
                                       << QByteArray(R"({"modifiers":3})") << QString();
        // The recorder's rule: a bare letter, digit or Space is refused, F5 or an arrow
        // alone is a shortcut, and so is Fn as a key.
        const auto bare = [](const char* name) {
            // The warning carries the refused key's name in place of %1, so each row also checks
            // that the key code is turned into the right name.
            return QStringLiteral("setting \"dictationShortcut\" is a key without a modifier "
                                  "(%1), which would be taken from every application; using "
                                  "the Fn key alone")
                .arg(QString::fromUtf8(name));
        };
        // Key code 0 is a real key, the letter A, so zero must not be taken for "no key". Alone it
        // is refused under its name; with Shift, below, it is kept as keyCode 0.
        QTest::newRow("letter alone: default")
            << Value(QByteArray(R"({"keyCode":0,"modifiers":0})"))
            << QByteArray(R"({"modifiers":16})") << bare("A");
        QTest::newRow("digit alone: default")
            << Value(QByteArray(R"({"keyCode":18,"modifiers":0})"))
            << QByteArray(R"({"modifiers":16})") << bare("1");
        QTest::newRow("Space alone: default")
            << Value(QByteArray(R"({"keyCode":49,"modifiers":0})"))
            << QByteArray(R"({"modifiers":16})") << bare("Space");
        QTest::newRow("F5 alone") << Value(QByteArray(R"({"keyCode":96,"modifiers":0})"))
                                  << QByteArray(R"({"keyCode":96,"modifiers":0})") << QString();
        QTest::newRow("letter with Shift")
            << Value(QByteArray(R"({"keyCode":0,"modifiers":8})"))
            << QByteArray(R"({"keyCode":0,"modifiers":8})") << QString();
        QTest::newRow("no modifiers entry: default")
            << Value(QByteArray(R"({"keyCode":49})")) << QByteArray(R"({"modifiers":16})")
            << undecodable;
        QTest::newRow("garbage data: default")
            << Value(QByteArray("\x01\x02")) << QByteArray(R"({"modifiers":16})") << undecodable;
        // The same JSON that is accepted as data is refused as text, with a warning about the kind
        // of value and not about its content.
        QTest::newRow("text instead of data: default")
            << Value(QStringLiteral(R"({"keyCode":49,"modifiers":6})"))
            << QByteArray(R"({"modifiers":16})")
            << QStringLiteral("setting \"dictationShortcut\" is not a data value ({\"data\": "
                              "\"<base64>\"}); ignoring it");
    }

    void storedShortcut() {
        QFETCH(Value, stored);
        QFETCH(QByteArray, expected);
        QFETCH(QString, warning);
        expectWarning(warning);
        defaults.values.insert(AppState::dictationShortcutKey, stored);
        auto state = makeState();
        // fromJson gives an optional that is dereferenced unchecked, so the expected column of a
        // new row must hold JSON that decodes, which includes a modifiers entry.
        QCOMPARE(state->shortcut(), *DictationShortcut::fromJson(expected));
    }

    // The default is true, and the two wrong-kind rows hold "false" and "0". A lenient conversion
    // would read them as false, so expecting true shows that only a real Boolean counts.
    void storedIntentCheck_data() {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("warning");
        const QString notBoolean =
            QStringLiteral("setting \"intentCheckEnabled\" is not a Boolean; ignoring it");
        QTest::newRow("false") << Value(false) << false << QString();
        QTest::newRow("true") << Value(true) << true << QString();
        QTest::newRow("text false") << Value(QStringLiteral("false")) << true << notBoolean;
        QTest::newRow("data") << Value(QByteArray("0")) << true << notBoolean;
    }

    void storedIntentCheck() {
        QFETCH(Value, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, warning);
        expectWarning(warning);
        defaults.values.insert(AppState::intentCheckEnabledKey, stored);
        QCOMPARE(makeState()->intentCheckEnabled(), enabled);
    }

    // A speech service address of the wrong kind must not turn into the default service,
    // which would receive the audio and the key meant for another: it becomes an address
    // every dictation refuses with the invalid-address message.
    void speechServiceEndpoint_data() {
        // Only an absent entry gives the default address. A present entry of the wrong kind, null
        // included, gives an empty address, which the refused column says must be turned down
        // later.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("refused");
        QTest::newRow("absent") << QByteArray("{}") << "wss://api.deepgram.com" << false;
        QTest::newRow("text") << QByteArray("{\"speechServiceURL\": \"ws://127.0.0.1:9\"}")
                              << "ws://127.0.0.1:9" << false;
        QTest::newRow("number") << QByteArray("{\"speechServiceURL\": 443}") << QString() << true;
        QTest::newRow("list") << QByteArray("{\"speechServiceURL\": [\"wss://a.example\"]}")
                              << QString() << true;
        QTest::newRow("Boolean") << QByteArray("{\"speechServiceURL\": true}") << QString() << true;
        QTest::newRow("null") << QByteArray("{\"speechServiceURL\": null}") << QString() << true;
    }

    void speechServiceEndpoint() {
        QFETCH(QByteArray, file);
        QFETCH(QString, endpoint);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        // QFile buffers what it writes; closing it puts the bytes on disk before the store opens
        // the same path.
        f.close();
        const platform::JsonFileDefaultsStore store(path);
        if (refused) {
            // Announced after the store is built, because the warning belongs to looking up the
            // setting and not to loading the file.
            QTest::ignoreMessage(QtWarningMsg,
                                 "setting \"speechServiceURL\" is not a text; ignoring it");
        }

        const QString given = AppState::speechServiceEndpoint(store);
        QCOMPARE(given, endpoint);
        // listenUrl returns either a usable address or an EndpointProblem. Passing it the very
        // text the lookup gave covers both steps together: an empty address must end as a problem
        // and not be filled in with the default service.
        const auto url = deepgram::listenUrl(given, 16000);
        QCOMPARE(std::holds_alternative<deepgram::EndpointProblem>(url), refused);
        if (refused) {
            QCOMPARE(std::get<deepgram::EndpointProblem>(url).description,
                     QStringLiteral("The speech service address in settings isn't a valid "
                                    "address, like wss://api.deepgram.com"));
        }
    }

    // The stored column tells an entry with empty bytes from no entry at all; both count as no
    // key. A key is present only if the entry can be read, is valid UTF-8 and is not empty.
    void keyPresence_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("hasKey");
        QTest::newRow("none") << false << QByteArray() << false << false;
        QTest::newRow("empty text") << true << QByteArray() << false << false;
        QTest::newRow("a key") << true << QByteArray("dg-test-key") << false << true;
        QTest::newRow("not UTF-8") << true << QByteArray("\xff\xfe") << false << false;
        QTest::newRow("keyring unreadable") << true << QByteArray("dg-test-key") << true << false;
    }

    void keyPresence() {
        QFETCH(bool, stored);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readFails);
        QFETCH(bool, hasKey);
        if (stored) {
            secrets.items.insert(keyItem, bytes);
        }
        // Set before the state exists, because the launch read starts with it and would otherwise
        // get the key.
        secrets.failReads = readFails;
        const auto state = makeState();
        // Read off the main thread; known once the read has been applied.
        QTRY_VERIFY(state->keyringRead().isFinished());
        QCOMPARE(state->hasDeepgramAPIKey(), hasKey);
    }

    void settingsWriteThroughOnEveryAssignment() {
        auto state = makeState();
        QSignalSpy intentSpy(state.get(), &AppState::intentCheckEnabledChanged);

        // The default is true, so this first assignment is a real change: one write and one
        // signal. The equal one after it adds a write but no signal, giving 2 writes and 1 signal.
        state->setIntentCheckEnabled(false);
        QCOMPARE(defaults.boolean(AppState::intentCheckEnabledKey), false);
        state->setIntentCheckEnabled(false); // equal value: stored again, not re-announced
        QCOMPARE(defaults.writes, 2);
        QCOMPARE(intentSpy.count(), 1);

        state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(defaults.string(AppState::activationModeKey), QStringLiteral("holdToSpeak"));

        const DictationShortcut optionSpace(49, DictationShortcut::Modifiers::option);
        state->setShortcut(optionSpace);
        QCOMPARE(defaults.data(AppState::dictationShortcutKey), optionSpace.toJson());
        // Two writes for the intent check, one for the mode and one for the shortcut.
        QCOMPARE(defaults.writes, 4);

        // A fresh start reads back what was written.
        auto reloaded = makeState();
        QVERIFY(!reloaded->intentCheckEnabled());
        QCOMPARE(reloaded->activationMode(), ActivationMode::holdToSpeak);
        QCOMPARE(reloaded->shortcut(), optionSpace);
    }

    void onboardingIsRememberedAndNeverUndone() {
        auto state = makeState();
        QVERIFY(!state->hasCompletedOnboarding());
        QSignalSpy spy(state.get(), &AppState::hasCompletedOnboardingChanged);
        state->setHasCompletedOnboarding(false);
        // Unlike the settings above, false on a fresh state is not stored at all, since only
        // completion is worth remembering.
        QCOMPARE(defaults.writes, 0);
        state->setHasCompletedOnboarding(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(defaults.boolean(AppState::hasCompletedOnboardingKey), true);
        // Once true, the flag ignores false: no signal follows, and the relaunched state below
        // still reads true.
        state->setHasCompletedOnboarding(false);
        QVERIFY(state->hasCompletedOnboarding());
        QCOMPARE(spy.count(), 1);
        QVERIFY(makeState()->hasCompletedOnboarding());
    }

    // What the windows call: the write runs off the main thread, one at a time, and the
    // keyring's refusal comes back as text, not as an exception.
    void windowKeyWritesRunInTheBackground() {
        auto state = makeState();
        // The launch read is allowed to end first, so that what the key flag shows from here on
        // comes from the writes.
        QTRY_VERIFY(state->keyringRead().isFinished());
        QSignalSpy finished(state.get(), &AppState::keyringWriteFinished);
        // Takes the text of the latest finished signal, where an empty text means success. It
        // needs at least one signal to have arrived, so it is used only after a wait on the count.
        const auto lastError = [&] { return finished.constLast().constFirst().toString(); };

        // Blank input is refused by the return value alone: no write starts and no signal follows,
        // so the first count awaited below is still 1.
        QVERIFY(!state->saveDeepgramAPIKeyInBackground(QStringLiteral(" \n")));
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("  dg-test-key\n")));
        // The event loop has not run since the save began, so that write is still pending here.
        // This is what lets the next two calls meet a busy state and be turned away.
        QVERIFY(state->isWritingKeyring());
        QVERIFY(!state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-other-key")));
        QVERIFY(!state->removeDeepgramAPIKeyInBackground());
        // A single signal, from the accepted save: the calls turned away while it ran were neither
        // queued nor reported.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(lastError(), QString());
        QVERIFY(!state->isWritingKeyring());
        QVERIFY(state->hasDeepgramAPIKey());
        QCOMPARE(secrets.items.value(keyItem), QByteArray("dg-test-key"));
        // Keyring access can block for as long as an unlock prompt is open, so not one read may
        // happen on the main thread, where it would freeze the windows.
        QCOMPARE(secrets.mainThreadReads.load(), 0);

        // From here the store refuses to add an item. Its own words must reach the finished
        // signal, while the key that was being saved must not appear in them.
        secrets.addError = platform::SecretStoreError{3, QStringLiteral("The keyring is locked")};
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-other-key")));
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY2(lastError().contains(QStringLiteral("locked")), qPrintable(lastError()));
        QVERIFY(!lastError().contains(QStringLiteral("dg-other-key")));
        // The old item went before the new one was refused: the state learns it is gone.
        QTRY_VERIFY(!state->hasDeepgramAPIKey());

        secrets.addError.reset();
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-test-key")));
        QTRY_COMPARE(finished.count(), 3);
        // After a success the flag is already right when the signal arrives, so a plain check is
        // enough. After the failure above it changes only once the keyring has been read again,
        // hence the wait there.
        QVERIFY(state->hasDeepgramAPIKey());
        QVERIFY(state->removeDeepgramAPIKeyInBackground());
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(lastError(), QString());
        QVERIFY(!state->hasDeepgramAPIKey());
        QVERIFY(!secrets.items.contains(keyItem));
    }

    // A key is checked on saving by the rule its reading applies, so nothing the first
    // dictation would refuse is stored and reported saved; the key already there stays.
    void keyIsCheckedBeforeItIsStored_data() {
        // The problem column names the kind of refusal expected, and the test turns it into a
        // phrase to look for in the message. An empty problem means the key is stored in its
        // trimmed form.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem"); // "", "unfit" or "long"
        const QString key40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        QTest::newRow("a real key") << key40 << "";
        // Tab, carriage return and line feed are harmless at the ends, where trimming removes
        // them; the rows below refuse the same characters inside the key.
        QTest::newRow("white space around it is trimmed") << "  \t" + key40 + "\r\n"
                                                          << "";
        // The limit is inclusive: 512 characters pass and 513 are too long.
        QTest::newRow("512 characters") << QString(512, u'k') << "";
        QTest::newRow("513 characters") << QString(513, u'k') << "long";
        QTest::newRow("a whole pasted page") << QString(20000, u'k') << "long";
        QTest::newRow("line break inside") << "dg-first\ndg-second"
                                           << "unfit";
        QTest::newRow("carriage return inside") << "dg-first\rdg-second"
                                                << "unfit";
        QTest::newRow("tab inside") << "dg-first\tdg-second"
                                    << "unfit";
        // Joined from pieces, because a plain C string would end at the NUL and the row would test
        // only "dg-a".
        QTest::newRow("NUL inside")
            << QStringLiteral("dg-a") + QChar(0) + QStringLiteral("b") << "unfit";
        QTest::newRow("escape inside") << "dg-\x1b[31mkey"
                                       << "unfit";
        // A hex escape takes in every hex digit after it. It ends here because k is not one; a
        // following letter from a to f would become part of the character.
        QTest::newRow("DEL inside") << "dg-\x7fkey"
                                    << "unfit";
        // The no-break space counts as white space for trimming, but only at the ends. Inside the
        // key it stays and is refused like any other character outside ASCII.
        QTest::newRow("no-break space inside") << "dg-\u00a0key"
                                               << "unfit";
        QTest::newRow("letter outside ASCII") << "dg-k\u00e9y"
                                              << "unfit";
    }

    void keyIsCheckedBeforeItIsStored() {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        // An older key is planted first, so that a refused save can be shown to leave it in place.
        secrets.items.insert(keyItem, QByteArray("dg-old-key"));
        auto state = makeState();
        QTRY_VERIFY(state->keyringRead().isFinished());
        QVERIFY(state->hasDeepgramAPIKey());
        QSignalSpy finished(state.get(), &AppState::keyringWriteFinished);

        const QString said = AppState::keyProblem(typed);
        QCOMPARE(said.isEmpty(), problem.isEmpty());
        // A key that fails the check still returns true here, and its refusal arrives through the
        // finished signal. Only blank input or a write already under way gives false.
        QVERIFY(state->saveDeepgramAPIKeyInBackground(typed));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!state->isWritingKeyring());
        // The signal carries exactly the text of keyProblem(), so a window that checks the key
        // while it is typed says the same as a save; for a good key both are empty.
        QCOMPARE(finished.constFirst().constFirst().toString(), said);
        if (problem.isEmpty()) {
            QCOMPARE(secrets.items.value(keyItem), typed.trimmed().toUtf8());
            return;
        }
        QVERIFY2(said.contains(problem == "long" ? QStringLiteral("longer")
                                                 : QStringLiteral("line break")),
                 qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("dg-"))); // never the key itself
        // The check comes before the old item is removed, so the old key survives. This differs
        // from a refusal by the keyring while adding, which comes after the removal.
        QCOMPARE(secrets.items.value(keyItem), QByteArray("dg-old-key"));
        QVERIFY(state->hasDeepgramAPIKey());
        // The blocking call applies the same rule but reports it by throwing KeyRefused, and it
        // too leaves the stored key alone.
        QVERIFY_THROWS_EXCEPTION(AppState::KeyRefused, state->saveDeepgramAPIKey(typed));
        QCOMPARE(secrets.items.value(keyItem), QByteArray("dg-old-key"));
    }

    // A keyring that is locked (its unlock prompt cancelled) says nothing about the key:
    // a refused save keeps the stored-key state, and a keyring locked at launch is read
    // again when a window asks, so the key need not be typed again.
    void lockedKeyringIsNoMissingKey() {
        secrets.items.insert(keyItem, QByteArray("dg-old-key"));
        auto state = makeState();
        QTRY_VERIFY(state->keyringRead().isFinished());
        QVERIFY(state->hasDeepgramAPIKey());
        QCOMPARE(state->keyringProblem(), QString());
        QSignalSpy finished(state.get(), &AppState::keyringWriteFinished);
        QSignalSpy flag(state.get(), &AppState::hasDeepgramAPIKeyChanged);

        // Locked only after a good launch read, so the state already knows there is a key when the
        // save is refused.
        secrets.locked = true;
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-new-key")));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!finished.constFirst().constFirst().toString().isEmpty());
        // The read after the refusal has been applied: the flag never moved.
        QTRY_VERIFY(!state->keyringProblem().isEmpty());
        QTRY_VERIFY(state->keyringRead().isFinished());
        QVERIFY(state->hasDeepgramAPIKey());
        // Counting signals is stricter than looking at the flag: a flag that dropped and came back
        // would look unchanged but would have been announced twice.
        QCOMPARE(flag.count(), 0);
        // A locked keyring refuses before anything is removed, so the old item is still there.
        QCOMPARE(secrets.items.value(keyItem), QByteArray("dg-old-key"));

        // Locked from the start: no key is known yet, and the windows say why.
        auto launched = makeState();
        QTRY_VERIFY(launched->keyringRead().isFinished());
        QVERIFY(!launched->hasDeepgramAPIKey());
        QVERIFY2(launched->keyringProblem().contains(QStringLiteral("locked")),
                 qPrintable(launched->keyringProblem()));
        secrets.locked = false;
        // Nothing is typed or saved here: reading again finds the key that was there all along,
        // and the problem text is cleared with it. The read runs in the background, hence the
        // wait.
        launched->rereadKeyIfUnavailable();
        QTRY_VERIFY(launched->hasDeepgramAPIKey());
        QCOMPARE(launched->keyringProblem(), QString());
        // Once read, coming back to a window asks the keyring nothing more.
        const int reads = secrets.reads;
        launched->rereadKeyIfUnavailable();
        // An unwanted read would start in the background and might not be counted at once, so it
        // is given a moment to show up before the counts are compared.
        QTest::qWait(50);
        QCOMPARE(secrets.reads.load(), reads);
    }

    // No secret service on the bus: the words say what to install or start, never the
    // bus's own error, for the read at launch and for a save.
    void noKeyringRunningIsSaidInWords() {
        // Set before launch, so the first read already meets the missing service; the save further
        // down must then give the same words.
        secrets.serviceMissing = true;
        auto state = makeState();
        QTRY_VERIFY(state->keyringRead().isFinished());
        QVERIFY(!state->hasDeepgramAPIKey());
        QCOMPARE(state->keyringProblem(), KeychainStore::noServiceText);
        QSignalSpy finished(state.get(), &AppState::keyringWriteFinished);
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-new-key")));
        QTRY_COMPARE(finished.count(), 1);
        const QString said = finished.constFirst().constFirst().toString();
        QCOMPARE(said, KeychainStore::noServiceText);
        // Fragments of a raw bus error that must not reach the user. On failure, the fragment
        // itself is printed as the message.
        for (const char* raw : {"org.freedesktop", "D-Bus", ".service", "error 2"})
            QVERIFY2(!said.contains(QLatin1String(raw)), raw);
        QVERIFY(said.contains(QStringLiteral("gnome-keyring")));
    }

    void sessionSwitchesAreNotPersisted() {
        auto state = makeState();
        state->setIsEnabled(false);
        state->setIsCapturingShortcut(true);
        // Both switches last for the session only: neither is written, so a relaunch starts
        // enabled and not capturing.
        QCOMPARE(defaults.writes, 0);
        QVERIFY(!state->isEnabled());
        QVERIFY(state->isCapturingShortcut());
    }

    void idleStatusFollowsModeAndShortcut() {
        auto state = makeState();
        QSignalSpy statusSpy(state.get(), &AppState::statusMessageChanged);
        QSignalSpy instructionSpy(state.get(), &AppState::idleInstructionChanged);

        state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(state->statusMessage(), QStringLiteral("Hold Fn to speak"));

        // The same shortcut as keyCode 49 with modifiers 6 in the stored rows, built from named
        // modifiers, and it must give the same words.
        state->setShortcut(DictationShortcut(
            49, {DictationShortcut::Modifiers::control, DictationShortcut::Modifiers::option}));
        QCOMPARE(state->statusMessage(), QStringLiteral("Hold Ctrl+Alt+Space to speak"));

        state->setActivationMode(ActivationMode::tapToToggle);
        QCOMPARE(state->idleInstruction(), QStringLiteral("Press Ctrl+Alt+Space to speak"));
        QCOMPARE(state->statusMessage(), state->idleInstruction());
        // One signal for each of the three changes: "Hold Fn", then "Hold Ctrl+Alt+Space", then
        // "Press Ctrl+Alt+Space". The idle instruction moves in step with the status.
        QCOMPARE(statusSpy.count(), 3);
        QCOMPARE(instructionSpy.count(), 3);
    }

    void assigningTheSameModeReplacesTheLaunchText() {
        auto state = makeState();
        state->setActivationMode(ActivationMode::tapToToggle);
        QCOMPARE(state->statusMessage(), QStringLiteral("Press Fn to speak"));
    }

    void phaseEquality() {
        using Phase = AppState::Phase;
        // Two checks that differ in their texts, to show that a reviewing phase is compared by the
        // check it carries and not only by its kind.
        const IntentCheck a("A.", {}, std::nullopt, "a");
        const IntentCheck b("B.", {}, std::nullopt, "b");
        QVERIFY(Phase::failure("x") == Phase::failure("x"));
        QVERIFY(!(Phase::failure("x") == Phase::failure("y")));
        QVERIFY(Phase::reviewing(a) == Phase::reviewing(a));
        QVERIFY(!(Phase::reviewing(a) == Phase::reviewing(b)));
        // One phase of each kind. The failure has an empty message, so that it must still differ
        // from the phases that carry nothing.
        const QList<Phase> distinct = {Phase::idle(),    Phase::listening(),  Phase::processing(),
                                       Phase::success(), Phase::reviewing(a), Phase::failure("")};
        // Compares all 36 ordered pairs, so equality is checked in both directions and each phase
        // also against itself.
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            for (qsizetype j = 0; j < distinct.size(); ++j) {
                QCOMPARE(distinct[i] == distinct[j], i == j);
            }
        }
    }

    // The three speech settings from a settings file: a value of the wrong kind, a language
    // not offered or a vocabulary that could not be sent each reads as the default, and the
    // file stays exactly as it was until a setting is changed.
    void storedSpeechSettings_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("vocabulary");
        QTest::addColumn<QString>("warning");
        const QString notOffered = QStringLiteral(
            "setting \"language\" is not one of the offered languages; using \"en-US\"");
        // A leading ^ tells the test to match the warning as a regular expression. It is used here
        // because the end of the message, the reason, differs from row to row.
        const QString unsendable = QStringLiteral("^setting \"vocabulary\" cannot be sent");
        QTest::newRow("absent") << QByteArray("{}") << ""
                                << "en-US" << QStringList() << "";
        // The entry " R&D " is expected back as "R&D": entries are trimmed on reading, while the
        // file keeps its spaces.
        QTest::newRow("all three")
            << QByteArray(R"({"microphone": "alsa_input.usb-headset", "language": "multi",)"
                          R"( "vocabulary": ["Orivox Cloud", " R&D ", "Zoë"]})")
            << "alsa_input.usb-headset"
            << "multi" << QStringList{"Orivox Cloud", "R&D", "Zoë"} << "";
        // Unplugged now is not gone for good: the choice stays, each press falls back.
        QTest::newRow("a source that is not there")
            << QByteArray(R"({"microphone": "no.such.source"})") << "no.such.source"
            << "en-US" << QStringList() << "";
        QTest::newRow("microphone a number")
            << QByteArray(R"({"microphone": 3})") << ""
            << "en-US" << QStringList() << "setting \"microphone\" is not a text; ignoring it";
        // The code es is offered, as the assignment test below shows, but codes are compared
        // exactly, so ES falls back to en-US.
        QTest::newRow("language in another case") << QByteArray(R"({"language": "ES"})") << ""
                                                  << "en-US" << QStringList() << notOffered;
        QTest::newRow("language not offered") << QByteArray(R"({"language": "tlh"})") << ""
                                              << "en-US" << QStringList() << notOffered;
        QTest::newRow("language a Boolean")
            << QByteArray(R"({"language": true})") << ""
            << "en-US" << QStringList() << "setting \"language\" is not a text; ignoring it";
        QTest::newRow("vocabulary a text")
            << QByteArray(R"({"vocabulary": "Orivox, R&D"})") << ""
            << "en-US" << QStringList()
            << "setting \"vocabulary\" is not a list of texts; ignoring it";
        QTest::newRow("vocabulary of numbers")
            << QByteArray(R"({"vocabulary": [1, 2]})") << ""
            << "en-US" << QStringList()
            << "setting \"vocabulary\" is not a list of texts; ignoring it";
        // In a raw string the \t stays two characters, which the JSON parser turns into a tab. A
        // real tab here would make the file itself invalid JSON.
        QTest::newRow("vocabulary with a tab")
            << QByteArray(R"({"vocabulary": ["fine", "tab\there"]})") << ""
            << "en-US" << QStringList() << unsendable;
        // Two spaces trim to nothing, and one empty entry makes the whole list fall back, the good
        // entry "fine" included.
        QTest::newRow("vocabulary with an empty entry")
            << QByteArray(R"({"vocabulary": ["fine", "  "]})") << ""
            << "en-US" << QStringList() << unsendable;
        // Builds w0 to w500. The longest is four bytes, so each of the 501 words costs one token
        // and the list is just one over the limit of 500.
        QByteArray longList = "{\"vocabulary\": [";
        for (int i = 0; i < 501; ++i) {
            longList += (i ? ", " : "") + QByteArray("\"w") + QByteArray::number(i) + '"';
        }
        longList += "]}";
        QTest::newRow("vocabulary over the limit") << longList << ""
                                                   << "en-US" << QStringList() << unsendable;
    }

    void storedSpeechSettings() {
        QFETCH(QByteArray, file);
        QFETCH(QString, microphone);
        QFETCH(QString, language);
        QFETCH(QStringList, vocabulary);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        // Not const, unlike in the endpoint test: the language change at the end is written
        // through this store.
        platform::JsonFileDefaultsStore store(path);
        if (warning.startsWith(QLatin1Char('^'))) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        } else {
            expectWarning(warning);
        }
        // Built by hand because makeState() always uses the in-memory settings. The store is
        // declared first, so it is destroyed after the state that points to it.
        auto state =
            std::make_unique<AppState>(AppState::Environment{&store, KeychainStore(secrets)});
        QCOMPARE(state->microphone(), microphone);
        QCOMPARE(state->language(), language);
        QCOMPARE(state->vocabulary(), vocabulary);
        // The intent check is offered for English only, which the table can tell by the "en-" at
        // the start of the code.
        QCOMPARE(state->intentCheckAvailable(), language.startsWith(QStringLiteral("en-")));
        state->setIsEnabled(false); // not a stored setting
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even rewriting the same settings in another layout or order
        // would count as a change.
        QCOMPARE(f.readAll(), file);
        f.close();
        // The first change writes the file; what it did not change is carried over.
        state->setLanguage(QStringLiteral("fr"));
        // Read straight after the assignment, without a wait: a setting has to be on disk by the
        // time its setter returns.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(written.value(QStringLiteral("language")).toString(), QStringLiteral("fr"));
    }

    // What the settings window may assign, and what it is refused.
    void speechSettingsAssignments() {
        auto state = makeState();
        QSignalSpy language(state.get(), &AppState::languageChanged);
        QSignalSpy vocabularySpy(state.get(), &AppState::vocabularyChanged);

        state->setLanguage(QStringLiteral("es"));
        QCOMPARE(defaults.string(AppState::languageKey), QStringLiteral("es"));
        QVERIFY(!state->intentCheckAvailable());
        state->setLanguage(QStringLiteral("Spanish")); // not a code: nothing happens
        QCOMPARE(state->language(), QStringLiteral("es"));
        QCOMPARE(defaults.writes, 1);
        QCOMPARE(language.count(), 1);
        // The intent check setting itself is kept for when the language is English again.
        QVERIFY(state->intentCheckEnabled());
        // Another English variant is enough to make the check available again; it does not have to
        // be the default en-US.
        state->setLanguage(QStringLiteral("en-GB"));
        QVERIFY(state->intentCheckAvailable());

        state->setMicrophone(QStringLiteral("alsa_input.usb"));
        QCOMPARE(defaults.string(AppState::microphoneKey), QStringLiteral("alsa_input.usb"));
        // The empty text is what an absent microphone reads as. It is stored like any other
        // choice, and replaces the earlier name.
        state->setMicrophone(QString());
        QCOMPARE(defaults.string(AppState::microphoneKey), QString());
        // The baseline for the vocabulary checks below, so that the writes made for language and
        // microphone do not count there.
        const int writes = defaults.writes;

        // setVocabulary returns the reason for a refusal, or an empty text once the list is
        // stored. What is stored is the trimmed form.
        QCOMPARE(state->setVocabulary({QStringLiteral(" Orivox "), QStringLiteral("R&D")}),
                 QString());
        QCOMPARE(state->vocabulary(), (QStringList{"Orivox", "R&D"}));
        QCOMPARE(defaults.stringList(AppState::vocabularyKey), (QStringList{"Orivox", "R&D"}));
        QVERIFY(state->setVocabulary({QStringLiteral("line\nbreak")})
                    .contains(QStringLiteral("control character")));
        QVERIFY(state->setVocabulary({QStringLiteral("ok"), QStringLiteral("")})
                    .contains(QStringLiteral("empty")));
        // Each entry has two short words and so costs two tokens: 251 entries make 502, which is
        // refused, and 250 make exactly 500, which passes.
        QStringList tooMany;
        for (int i = 0; i < 251; ++i) {
            tooMany.append(QStringLiteral("one two"));
        }
        QCOMPARE(state->setVocabulary(tooMany),
                 QStringLiteral("The list is too long for the speech service (502 of at most 500 "
                                "tokens). Remove some entries"));
        tooMany.removeLast();
        QCOMPARE(state->setVocabulary(tooMany), QString()); // exactly 500
        // Five lists were offered and two accepted; the three refused ones neither wrote nor
        // announced anything.
        QCOMPARE(defaults.writes, writes + 2);
        QCOMPARE(vocabularySpy.count(), 2);
    }

    // The bound counts high: a word costs a token per started four bytes of UTF-8.
    void vocabularyTokenBound_data() {
        // Words are counted one by one by their UTF-8 length and rounded up: "Kubernetes" has 10
        // bytes and costs 3, "naïve" has 6 bytes because of the accent and costs 2.
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("tokens");
        QTest::newRow("short word") << "API" << 1;
        QTest::newRow("long word") << "Kubernetes" << 3;
        QTest::newRow("accented") << "naïve" << 2;
        QTest::newRow("three bytes a letter") << "東京" << 2;
        // Orivox costs 2, Cloud 2 and EU 1. The double space adds no empty word, and the no-break
        // space separates words as a plain one does.
        QTest::newRow("phrase") << "Orivox  Cloud\u00a0EU" << 5;
        QTest::newRow("blank") << "   " << 0;
    }

    void vocabularyTokenBound() {
        QFETCH(QString, term);
        QFETCH(int, tokens);
        QCOMPARE(vocabulary::tokenCount(term), tokens);
    }

    // A binding to a property without a notify signal would keep showing the old value. The names
    // are listed by hand, so a new property has to be added here to be covered.
    void everyPublishedPropertyAnnouncesChanges() {
        auto state = makeState();
        const QMetaObject* meta = state->metaObject();
        for (const char* name :
             {"phase", "interimTranscript", "statusMessage", "hasDeepgramAPIKey", "isEnabled",
              "intentCheckEnabled", "isCapturingShortcut", "activationMode", "shortcut",
              "idleInstruction", "microphone", "language", "vocabulary", "intentCheckAvailable",
              "microphoneNotice"}) {
            const int index = meta->indexOfProperty(name);
            // indexOfProperty gives -1 for an unknown name, so a renamed property fails here under
            // its old name before its signal is looked at.
            QVERIFY2(index >= 0, name);
            QVERIFY2(meta->property(index).hasNotifySignal(), name);
        }
    }
};

// This main still creates a QCoreApplication, which the waits need to deliver events, but it needs
// no display.
QTEST_GUILESS_MAIN(AppStateModelTest) // the key read reports back through the event loop
#include "tst_appstate_model.moc"
