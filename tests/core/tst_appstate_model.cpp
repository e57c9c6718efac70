#include "core/AppState.h"
#include "platform/JsonFileDefaultsStore.h"
#include "services/deepgram/Protocol.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeSecretStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox;
using Value = platform::DefaultsStore::Value;
Q_DECLARE_METATYPE(Value)

namespace {
const QPair<QString, QString> keyItem{QStringLiteral("app.orivox.Orivox"),
                                      QStringLiteral("deepgramAPIKey")};
}

class AppStateModelTest : public QObject {
    Q_OBJECT

    test::FakeDefaultsStore defaults;
    test::FakeSecretStore secrets;

    // A warning the next step must log (none when empty).
    static void expectWarning(const QString& text) {
        if (!text.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        }
    }

    std::unique_ptr<AppState> makeState() {
        return std::make_unique<AppState>(AppState::Environment{&defaults, KeychainStore(secrets)});
    }

private Q_SLOTS:
    void init() {
        defaults = {};
        secrets = {};
    }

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
        QCOMPARE(state->idleInstruction(), QStringLiteral("Press fn to speak"));
        QCOMPARE(state->waveform().frame(), WaveformFrame{});
        QCOMPARE(defaults.writes, 0);
    }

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
                              << "Hold Fn to speak" << QString();
        QTest::newRow("tap") << Value(QStringLiteral("tapToToggle")) << ActivationMode::tapToToggle
                             << "Press Fn to speak" << QString();
        QTest::newRow("letter case differs")
            << Value(QStringLiteral("HoldToSpeak")) << ActivationMode::tapToToggle
            << "Press Fn to speak" << unknown;
        QTest::newRow("other text") << Value(QStringLiteral("push")) << ActivationMode::tapToToggle
                                    << "Press Fn to speak" << unknown;
        QTest::newRow("Boolean") << Value(true) << ActivationMode::tapToToggle
                                 << "Press Fn to speak" << notText;
        QTest::newRow("data") << Value(QByteArray("holdToSpeak")) << ActivationMode::tapToToggle
                              << "Press Fn to speak" << notText;
    }

    void storedActivationMode() {
        QFETCH(Value, stored);
        QFETCH(ActivationMode, mode);
        QFETCH(QString, status);
        QFETCH(QString, warning);
        expectWarning(warning);
        defaults.values.insert(AppState::activationModeKey, stored);
        // The launch text names Fn whatever shortcut is stored.
        defaults.values.insert(AppState::dictationShortcutKey,
                               QByteArray(R"({"keyCode":49,"modifiers":6})"));
        auto state = makeState();
        QCOMPARE(state->activationMode(), mode);
        QCOMPARE(state->statusMessage(), status);
        QCOMPARE(defaults.writes, 0);
    }

    void storedShortcut_data() {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("warning");
        const QString undecodable = QStringLiteral(
            "setting \"dictationShortcut\" does not hold a shortcut; using the Fn key alone");
        QTest::newRow("key with modifiers")
            << Value(QByteArray(R"({"keyCode":49,"modifiers":6})"))
            << QByteArray(R"({"keyCode":49,"modifiers":6})") << QString();
        QTest::newRow("modifier only") << Value(QByteArray(R"({"modifiers":3})"))
                                       << QByteArray(R"({"modifiers":3})") << QString();
        // The recorder's rule: a bare letter, digit or Space is refused, F5 or an arrow
        // alone is a shortcut, and so is Fn as a key.
        const auto bare = [](const char* name) {
            return QStringLiteral("setting \"dictationShortcut\" is a key without a modifier "
                                  "(%1), which would be taken from every application; using "
                                  "the Fn key alone")
                .arg(QString::fromUtf8(name));
        };
        QTest::newRow("letter alone: default")
            << Value(QByteArray(R"({"keyCode":0,"modifiers":0})"))
            << QByteArray(R"({"modifiers":16})") << bare("A");
        QTest::newRow("digit alone: default")
            << Value(QByteArray(R"({"keyCode":18,"modifiers":0})"))
            << QByteArray(R"({"modifiers":16})") << bare("Key 18");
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
        QCOMPARE(state->shortcut(), *DictationShortcut::fromJson(expected));
    }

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
        f.close();
        const platform::JsonFileDefaultsStore store(path);
        if (refused) {
            QTest::ignoreMessage(QtWarningMsg,
                                 "setting \"speechServiceURL\" is not a text; ignoring it");
        }

        const QString given = AppState::speechServiceEndpoint(store);
        QCOMPARE(given, endpoint);
        const auto url = deepgram::listenUrl(given, 16000);
        QCOMPARE(std::holds_alternative<deepgram::EndpointProblem>(url), refused);
        if (refused) {
            QCOMPARE(std::get<deepgram::EndpointProblem>(url).description,
                     QStringLiteral("The speech service address in settings isn't a valid "
                                    "address, like wss://api.deepgram.com"));
        }
    }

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
        secrets.failReads = readFails;
        const auto state = makeState();
        // Read off the main thread; known once the read has been applied.
        QTRY_VERIFY(state->keyringRead().isFinished());
        QCOMPARE(state->hasDeepgramAPIKey(), hasKey);
    }

    void settingsWriteThroughOnEveryAssignment() {
        auto state = makeState();
        QSignalSpy intentSpy(state.get(), &AppState::intentCheckEnabledChanged);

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
        QCOMPARE(defaults.writes, 0);
        state->setHasCompletedOnboarding(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(defaults.boolean(AppState::hasCompletedOnboardingKey), true);
        state->setHasCompletedOnboarding(false);
        QVERIFY(state->hasCompletedOnboarding());
        QCOMPARE(spy.count(), 1);
        QVERIFY(makeState()->hasCompletedOnboarding());
    }

    // What the windows call: the write runs off the main thread, one at a time, and the
    // keyring's refusal comes back as text, not as an exception.
    void windowKeyWritesRunInTheBackground() {
        auto state = makeState();
        QTRY_VERIFY(state->keyringRead().isFinished());
        QSignalSpy finished(state.get(), &AppState::keyringWriteFinished);
        const auto lastError = [&] { return finished.constLast().constFirst().toString(); };

        QVERIFY(!state->saveDeepgramAPIKeyInBackground(QStringLiteral(" \n")));
        QVERIFY(state->saveDeepgramAPIKeyInBackground(QStringLiteral("  dg-test-key\n")));
        QVERIFY(state->isWritingKeyring());
        QVERIFY(!state->saveDeepgramAPIKeyInBackground(QStringLiteral("dg-other-key")));
        QVERIFY(!state->removeDeepgramAPIKeyInBackground());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(lastError(), QString());
        QVERIFY(!state->isWritingKeyring());
        QVERIFY(state->hasDeepgramAPIKey());
        QCOMPARE(secrets.items.value(keyItem), QByteArray("dg-test-key"));
        QCOMPARE(secrets.mainThreadReads.load(), 0);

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
        QVERIFY(state->hasDeepgramAPIKey());
        QVERIFY(state->removeDeepgramAPIKeyInBackground());
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(lastError(), QString());
        QVERIFY(!state->hasDeepgramAPIKey());
        QVERIFY(!secrets.items.contains(keyItem));
    }

    void sessionSwitchesAreNotPersisted() {
        auto state = makeState();
        state->setIsEnabled(false);
        state->setIsCapturingShortcut(true);
        QCOMPARE(defaults.writes, 0);
        QVERIFY(!state->isEnabled());
        QVERIFY(state->isCapturingShortcut());
    }

    void idleStatusFollowsModeAndShortcut() {
        auto state = makeState();
        QSignalSpy statusSpy(state.get(), &AppState::statusMessageChanged);
        QSignalSpy instructionSpy(state.get(), &AppState::idleInstructionChanged);

        state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(state->statusMessage(), QStringLiteral("Hold fn to speak"));

        state->setShortcut(DictationShortcut(
            49, {DictationShortcut::Modifiers::control, DictationShortcut::Modifiers::option}));
        QCOMPARE(state->statusMessage(), QString::fromUtf8("Hold ⌃⌥Space to speak"));

        state->setActivationMode(ActivationMode::tapToToggle);
        QCOMPARE(state->idleInstruction(), QString::fromUtf8("Press ⌃⌥Space to speak"));
        QCOMPARE(state->statusMessage(), state->idleInstruction());
        QCOMPARE(statusSpy.count(), 3);
        QCOMPARE(instructionSpy.count(), 3);
    }

    void assigningTheSameModeReplacesTheLaunchText() {
        auto state = makeState();
        state->setActivationMode(ActivationMode::tapToToggle);
        QCOMPARE(state->statusMessage(), QStringLiteral("Press fn to speak"));
    }

    void phaseEquality() {
        using Phase = AppState::Phase;
        const IntentCheck a("A.", {}, std::nullopt, "a");
        const IntentCheck b("B.", {}, std::nullopt, "b");
        QVERIFY(Phase::failure("x") == Phase::failure("x"));
        QVERIFY(!(Phase::failure("x") == Phase::failure("y")));
        QVERIFY(Phase::reviewing(a) == Phase::reviewing(a));
        QVERIFY(!(Phase::reviewing(a) == Phase::reviewing(b)));
        const QList<Phase> distinct = {Phase::idle(),    Phase::listening(),  Phase::processing(),
                                       Phase::success(), Phase::reviewing(a), Phase::failure("")};
        for (qsizetype i = 0; i < distinct.size(); ++i) {
            for (qsizetype j = 0; j < distinct.size(); ++j) {
                QCOMPARE(distinct[i] == distinct[j], i == j);
            }
        }
    }

    void everyPublishedPropertyAnnouncesChanges() {
        auto state = makeState();
        const QMetaObject* meta = state->metaObject();
        for (const char* name : {"phase", "interimTranscript", "statusMessage", "hasDeepgramAPIKey",
                                 "isEnabled", "intentCheckEnabled", "isCapturingShortcut",
                                 "activationMode", "shortcut", "idleInstruction"}) {
            const int index = meta->indexOfProperty(name);
            QVERIFY2(index >= 0, name);
            QVERIFY2(meta->property(index).hasNotifySignal(), name);
        }
    }
};

QTEST_GUILESS_MAIN(AppStateModelTest) // the key read reports back through the event loop
#include "tst_appstate_model.moc"
