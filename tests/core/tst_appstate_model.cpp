#include "core/AppState.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeSecretStore.h"

#include <QSignalSpy>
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
        QTest::newRow("hold") << Value(QStringLiteral("holdToSpeak")) << ActivationMode::holdToSpeak
                              << "Hold Fn to speak";
        QTest::newRow("tap") << Value(QStringLiteral("tapToToggle")) << ActivationMode::tapToToggle
                             << "Press Fn to speak";
        QTest::newRow("letter case differs") << Value(QStringLiteral("HoldToSpeak"))
                                             << ActivationMode::tapToToggle << "Press Fn to speak";
        QTest::newRow("other text") << Value(QStringLiteral("push")) << ActivationMode::tapToToggle
                                    << "Press Fn to speak";
        QTest::newRow("Boolean") << Value(true) << ActivationMode::tapToToggle << "Press Fn to speak";
        QTest::newRow("data") << Value(QByteArray("holdToSpeak")) << ActivationMode::tapToToggle
                              << "Press Fn to speak";
    }

    void storedActivationMode() {
        QFETCH(Value, stored);
        QFETCH(ActivationMode, mode);
        QFETCH(QString, status);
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
        QTest::newRow("key with modifiers") << Value(QByteArray(R"({"keyCode":49,"modifiers":6})"))
                                            << QByteArray(R"({"keyCode":49,"modifiers":6})");
        QTest::newRow("modifier only") << Value(QByteArray(R"({"modifiers":3})"))
                                       << QByteArray(R"({"modifiers":3})");
        QTest::newRow("no modifiers entry: default") << Value(QByteArray(R"({"keyCode":49})"))
                                                     << QByteArray(R"({"modifiers":16})");
        QTest::newRow("garbage data: default") << Value(QByteArray("\x01\x02"))
                                               << QByteArray(R"({"modifiers":16})");
        QTest::newRow("text instead of data: default")
            << Value(QStringLiteral(R"({"keyCode":49,"modifiers":6})"))
            << QByteArray(R"({"modifiers":16})");
    }

    void storedShortcut() {
        QFETCH(Value, stored);
        QFETCH(QByteArray, expected);
        defaults.values.insert(AppState::dictationShortcutKey, stored);
        auto state = makeState();
        QCOMPARE(state->shortcut(), *DictationShortcut::fromJson(expected));
    }

    void storedIntentCheck_data() {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("false") << Value(false) << false;
        QTest::newRow("true") << Value(true) << true;
        QTest::newRow("text false") << Value(QStringLiteral("false")) << true;
        QTest::newRow("data") << Value(QByteArray("0")) << true;
    }

    void storedIntentCheck() {
        QFETCH(Value, stored);
        QFETCH(bool, enabled);
        defaults.values.insert(AppState::intentCheckEnabledKey, stored);
        QCOMPARE(makeState()->intentCheckEnabled(), enabled);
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

        state->setShortcut(DictationShortcut(49, {DictationShortcut::Modifiers::control,
                                                  DictationShortcut::Modifiers::option}));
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
        const QList<Phase> distinct = {Phase::idle(), Phase::listening(), Phase::processing(),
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
        for (const char* name :
             {"phase", "interimTranscript", "statusMessage", "hasDeepgramAPIKey", "isEnabled",
              "intentCheckEnabled", "isCapturingShortcut", "activationMode", "shortcut",
              "idleInstruction"}) {
            const int index = meta->indexOfProperty(name);
            QVERIFY2(index >= 0, name);
            QVERIFY2(meta->property(index).hasNotifySignal(), name);
        }
    }
};

QTEST_GUILESS_MAIN(AppStateModelTest) // the key read reports back through the event loop
#include "tst_appstate_model.moc"
