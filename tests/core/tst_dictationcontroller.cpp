// The dictation operations of AppState, end to end over fakes and the local speech server.
#include "core/IntentCheckBuilder.h"
#include "tests/support/DictationRig.h"

#include <QSignalSpy>
#include <QTest>

using namespace orivox;
using namespace orivox::test;
using Kind = DictationPhase::Kind;

namespace {

// One connection that answers the end of audio with `steps` instead of the usual final.
SpeechScript scripted(QJsonArray steps) {
    SpeechScript script;
    script.connections = {ConnectionScript{std::nullopt, {}, std::move(steps)}};
    return script;
}

SpeechScript slowFinal(const QString& transcript, int delayMs) {
    return scripted({scriptStep("waitForCloseStream", true), scriptStep("sleep", delayMs),
                     QJsonObject{{"results", transcript}, {"isFinal", true}},
                     scriptStep("metadata", true), scriptStep("close", 1000)});
}

enum class Start { idle, connecting, listening, finishing, reviewing, success, failure };
enum class Op { begin, end, confirm, cancel };

} // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Kind)

class DictationControllerTest : public QObject {
    Q_OBJECT

    // Brings a rig into the given phase the way a user would.
    static bool driveTo(DictationRig& rig, Start start) {
        switch (start) {
        case Start::idle:
            return rig.phase() == Kind::idle;
        case Start::connecting:
            rig.state->beginDictation();
            return rig.phase() == Kind::processing;
        case Start::listening:
            return rig.startListening();
        case Start::finishing:
            if (!rig.startListening()) {
                return false;
            }
            rig.feedBuffer();
            rig.state->endDictation();
            return rig.phase() == Kind::processing;
        case Start::reviewing:
        case Start::success:
            rig.state->setIntentCheckEnabled(start == Start::reviewing);
            if (!rig.startListening()) {
                return false;
            }
            rig.feedBuffer();
            rig.state->endDictation();
            return rig.waitFor(start == Start::reviewing ? Kind::reviewing : Kind::success);
        case Start::failure:
            rig.secrets.items.clear();
            rig.state->beginDictation();
            rig.secrets.items.insert({"app.orivox.Orivox", "deepgramAPIKey"}, fakeApiKey.toUtf8());
            return rig.phase() == Kind::failure;
        }
        return false;
    }

private Q_SLOTS:
    void phaseTable_data() {
        QTest::addColumn<Start>("start");
        QTest::addColumn<Op>("op");
        QTest::addColumn<Kind>("result");
        QTest::addColumn<QString>("status");

        QTest::newRow("idle begin") << Start::idle << Op::begin << Kind::processing << "Connecting securely";
        QTest::newRow("idle end") << Start::idle << Op::end << Kind::idle << "Press Fn to speak";
        QTest::newRow("idle confirm") << Start::idle << Op::confirm << Kind::idle << "Press Fn to speak";
        QTest::newRow("idle cancel") << Start::idle << Op::cancel << Kind::idle << "Press Fn to speak";
        QTest::newRow("connecting begin") << Start::connecting << Op::begin << Kind::processing << "Connecting securely";
        QTest::newRow("connecting end") << Start::connecting << Op::end << Kind::processing << "Connecting securely";
        QTest::newRow("connecting cancel") << Start::connecting << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("listening begin") << Start::listening << Op::begin << Kind::listening << "Listening";
        QTest::newRow("listening confirm") << Start::listening << Op::confirm << Kind::listening << "Listening";
        QTest::newRow("listening end") << Start::listening << Op::end << Kind::processing << "Finishing";
        QTest::newRow("listening cancel") << Start::listening << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("finishing begin") << Start::finishing << Op::begin << Kind::processing << "Finishing";
        QTest::newRow("finishing end") << Start::finishing << Op::end << Kind::processing << "Finishing";
        QTest::newRow("finishing cancel") << Start::finishing << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("reviewing begin confirms") << Start::reviewing << Op::begin << Kind::success << "Inserted";
        QTest::newRow("reviewing confirm") << Start::reviewing << Op::confirm << Kind::success << "Inserted";
        QTest::newRow("reviewing end") << Start::reviewing << Op::end << Kind::reviewing << "Check the intent";
        QTest::newRow("reviewing cancel") << Start::reviewing << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("success begin") << Start::success << Op::begin << Kind::processing << "Connecting securely";
        QTest::newRow("success cancel") << Start::success << Op::cancel << Kind::success << "Inserted";
        QTest::newRow("success confirm") << Start::success << Op::confirm << Kind::success << "Inserted";
        QTest::newRow("failure begin") << Start::failure << Op::begin << Kind::processing << "Connecting securely";
        QTest::newRow("failure end") << Start::failure << Op::end << Kind::failure << "Add your Deepgram API key in Settings";
        QTest::newRow("failure cancel") << Start::failure << Op::cancel << Kind::failure << "Add your Deepgram API key in Settings";
    }

    void phaseTable() {
        QFETCH(Start, start);
        QFETCH(Op, op);
        QFETCH(Kind, result);
        QFETCH(QString, status);

        DictationRig rig(slowFinal("hello world", 400));
        QVERIFY(driveTo(rig, start));
        switch (op) {
        case Op::begin: rig.state->beginDictation(); break;
        case Op::end: rig.state->endDictation(); break;
        case Op::confirm: rig.state->confirmIntent(); break;
        case Op::cancel: rig.state->cancelDictation(); break;
        }
        QCOMPARE(rig.phase(), result);
        QCOMPARE(rig.state->statusMessage(), status);
    }

    void directInsertion() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        QSignalSpy phases(rig.state.get(), &AppState::phaseChanged);

        rig.state->beginDictation();
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Connecting securely"));
        QVERIFY(rig.waitFor(Kind::listening));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Listening"));
        QVERIFY(rig.engine.isRunning());

        for (int i = 0; i < 25; ++i) {
            QVERIFY(rig.feedBuffer());
        }
        QTRY_VERIFY(rig.state->waveform().frame().level > 0);
        rig.clock.advanceMilliseconds(5);
        rig.state->endDictation();
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Finishing"));
        QVERIFY(!rig.engine.isRunning());
        rig.clock.advanceMilliseconds(37);

        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Inserted"));
        QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));
        QCOMPARE(rig.state->interimTranscript(), QStringLiteral("hello world"));

        // Every packet reached the server before the end-of-audio message.
        const SpeechServer::Connection& connection = rig.server.connections().first();
        const QStringList texts = connection.texts();
        QVERIFY(!texts.isEmpty());
        QVERIFY(texts.last().contains(QStringLiteral("CloseStream")));
        const qsizetype expectedBytes = 25 * qsizetype(16000 * 0.012) * 2;
        QVERIFY2(connection.audio().size() > expectedBytes * 8 / 10,
                 qPrintable(QString::number(connection.audio().size())));
        QVERIFY(connection.audio().size() <= expectedBytes);
        const qsizetype closeIndex = std::find_if(connection.frames.cbegin(), connection.frames.cend(),
                                                  [](const auto& f) { return !f.binary; }) -
                                     connection.frames.cbegin();
        for (qsizetype i = closeIndex; i < connection.frames.size(); ++i) {
            QVERIFY(!connection.frames[i].binary);
        }

        // The key-release latency: from the accepted end to just after the paste.
        const auto insertLine = std::find_if(rig.log.lines.cbegin(), rig.log.lines.cend(), [](const auto& l) {
            return l.message.startsWith(QStringLiteral("key_release_to_insert_ms="));
        });
        QVERIFY(insertLine != rig.log.lines.cend());
        QCOMPARE(insertLine->category, QStringLiteral("Latency"));
        QCOMPARE(insertLine->message, QStringLiteral("key_release_to_insert_ms=37"));
        QCOMPARE(insertLine->value, 37);

        // Hidden 0.65 s later: idle with the idle instruction and a reset waveform.
        QVERIFY(rig.waitFor(Kind::idle, 2000));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Press fn to speak"));
        QCOMPARE(rig.state->interimTranscript(), QString());
        QCOMPARE(rig.state->waveform().frame(), WaveformFrame{});
        QCOMPARE(rig.engine.tapCount(), 0);
        QCOMPARE(phases.count(), 5); // processing, listening, processing, success, idle
    }

    void intentCheckWaitsForConfirmation() {
        DictationRig rig(SpeechScript::finalOnClose("build a login page, make sure it has a reset link"));
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::reviewing));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Check the intent"));
        QCOMPARE(rig.state->phase().intentCheck(),
                 IntentCheckBuilder::build("build a login page, make sure it has a reset link"));
        QCOMPARE(rig.state->interimTranscript(),
                 QStringLiteral("build a login page, make sure it has a reset link"));
        QCOMPARE(rig.pastes(), 0);

        // Pressing the shortcut again confirms.
        rig.state->beginDictation();
        QCOMPARE(rig.phase(), Kind::success);
        const QString formatted = QStringLiteral(
            "Goal\nBuild a login page.\n\nRequirements\n- Make sure it has a reset link.");
        QCOMPARE(rig.pasteboard.string, formatted);
        QCOMPARE(rig.state->interimTranscript(), formatted);
        QCOMPARE(rig.pastes(), 1);
    }

    void disabledBeginDoesNothing() {
        DictationRig rig;
        rig.state->setIsEnabled(false);
        QSignalSpy status(rig.state.get(), &AppState::statusMessageChanged);
        rig.state->beginDictation();
        QTest::qWait(100);
        QCOMPARE(rig.phase(), Kind::idle);
        QCOMPARE(status.count(), 0);
        QVERIFY(rig.server.connections().isEmpty());
        QCOMPARE(rig.secrets.reads, 1); // only the launch check
    }

    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << "noKey" << "Add your Deepgram API key in Settings";
        QTest::newRow("empty key") << "emptyKey" << "Add your Deepgram API key in Settings";
        QTest::newRow("keyring locked or stopped") << "keyringUnavailable" << "Can't open the system keyring to read your API key. Unlock it, then try again";
        QTest::newRow("no microphone") << "noMicrophone" << "No microphone is available";
        QTest::newRow("engine cannot start") << "startFails" << "The microphone is busy";
        // The client never returns a blank transcript: blank results count as nothing.
        QTest::newRow("blank transcript") << "blank" << "No speech was transcribed";
        QTest::newRow("nothing transcribed") << "silentServer" << "No speech was transcribed";
        QTest::newRow("paste not allowed") << "noAccessibility" << "";
    }

    void failures() {
        QFETCH(QString, setup);
        QFETCH(QString, message);

        SpeechScript script = SpeechScript::finalOnClose("hello");
        if (setup == "blank") {
            script = SpeechScript::finalOnClose(" \n ");
        } else if (setup == "silentServer") {
            script = scripted({scriptStep("waitForCloseStream", true), scriptStep("metadata", true), scriptStep("close", 1000)});
        }
        DictationRig rig(script);
        rig.state->setIntentCheckEnabled(false);
        if (setup == "noKey") {
            rig.secrets.items.clear();
        } else if (setup == "keyringUnavailable") {
            rig.secrets.failReads = true;
        } else if (setup == "emptyKey") {
            rig.secrets.items.insert({"app.orivox.Orivox", "deepgramAPIKey"}, QByteArray());
        } else if (setup == "noMicrophone") {
            rig.engine.noMicrophone();
        } else if (setup == "startFails") {
            rig.engine.startError = QStringLiteral("The microphone is busy");
        } else if (setup == "noAccessibility") {
            rig.permissions.accessibilityStatus = {false, QStringLiteral("No X display")};
        }

        rig.state->beginDictation();
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.phase() == Kind::listening || rig.phase() == Kind::failure; }, 5000));
        if (rig.phase() == Kind::listening) {
            rig.feedBuffer();
            rig.state->endDictation();
        }
        QVERIFY(rig.waitFor(Kind::failure));
        if (message.isEmpty()) {
            message = TextInsertionService::InsertionError(
                          TextInsertionService::InsertionError::Kind::accessibilityPermission,
                          QStringLiteral("No X display"))
                          .description();
        }
        QCOMPARE(rig.state->statusMessage(), message);
        QCOMPARE(rig.state->phase(), DictationPhase::failure(message));
        QCOMPARE(rig.pastes(), 0);
        QVERIFY(!rig.engine.isRunning());
        QCOMPARE(rig.engine.tapCount(), 0);
        if (setup == "noKey" || setup == "emptyKey") {
            QVERIFY(rig.server.connections().isEmpty());
        }
        // Shown for 2 s, then idle.
        QTest::qWait(1500);
        QCOMPARE(rig.phase(), Kind::failure);
        QVERIFY(rig.waitFor(Kind::idle, 1500));
    }

    void refusedKeyFailsWithTheServiceMessage() {
        SpeechScript script;
        script.connections = {ConnectionScript{401, "{\"err_code\":\"INVALID_AUTH\"}", {}}};
        DictationRig rig(script);
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::failure));
        QVERIFY(!rig.state->statusMessage().isEmpty());
        QVERIFY(!rig.state->statusMessage().contains(fakeApiKey));
        QCOMPARE(rig.pastes(), 0);
    }

    void endWhileConnectingIsIgnored() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        rig.state->beginDictation();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::listening));
        QTest::qWait(100);
        QCOMPARE(rig.phase(), Kind::listening); // needs another end request
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
    }

    void cancelWhileConnectingDropsTheLateStart() {
        DictationRig rig;
        rig.state->beginDictation();
        rig.state->cancelDictation();
        QCOMPARE(rig.phase(), Kind::failure);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Cancelled"));
        QCOMPARE(rig.state->interimTranscript(), QString());
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        QTest::qWait(100);
        QCOMPARE(rig.engine.prepareCount(), 0); // the microphone was never opened
        QVERIFY(!rig.engine.isRunning());
    }

    void cancelWhileFinishingInsertsNothing() {
        DictationRig rig(slowFinal("too late", 300));
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        rig.state->cancelDictation();
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        QTest::qWait(600);
        QCOMPARE(rig.phase(), Kind::idle);
        QCOMPARE(rig.pastes(), 0);
        QCOMPARE(rig.pasteboard.string, std::nullopt);
    }

    void transcriptUpdatesAndFirstTextLatency() {
        DictationRig rig(scripted({scriptStep("waitForAudio", 100), QJsonObject{{"results", "  "}},
                                   QJsonObject{{"results", "hel"}}, QJsonObject{{"results", "hel"}},
                                   QJsonObject{{"results", "hello"}}, scriptStep("waitForCloseStream", true),
                                   QJsonObject{{"results", "hello"}, {"isFinal", true}},
                                   scriptStep("metadata", true), scriptStep("close", 1000)}));
        QSignalSpy interim(rig.state.get(), &AppState::interimTranscriptChanged);
        QVERIFY(rig.startListening());
        rig.clock.advanceMilliseconds(120);
        rig.feedBuffer();
        QTRY_COMPARE(rig.state->interimTranscript(), QStringLiteral("hello"));
        // Blank text is never shown and the repeated "hel" is not published again.
        QCOMPARE(interim.count(), 2);

        QList<FakeSystemLog::Line> firstText;
        for (const auto& line : rig.log.lines) {
            if (line.message.startsWith(QStringLiteral("time_to_first_text_ms="))) {
                firstText.append(line);
            }
        }
        QCOMPARE(firstText.size(), 1);
        QCOMPARE(firstText.first().message, QStringLiteral("time_to_first_text_ms=120"));
    }

    void secondDictationCancelsThePendingHide() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
        QVERIFY(rig.startListening());
        QTest::qWait(900); // past the first dictation's 0.65 s hide
        QCOMPARE(rig.phase(), Kind::listening);
    }

    void statusLineDuringADictationIsLeftAlone() {
        DictationRig rig;
        QVERIFY(rig.startListening());
        rig.state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Listening"));
        rig.state->cancelDictation();
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Hold fn to speak"));
    }

    void savingTheKey() {
        DictationRig rig(SpeechScript{}, /*withKey=*/false);
        QSignalSpy hasKey(rig.state.get(), &AppState::hasDeepgramAPIKeyChanged);
        rig.state->saveDeepgramAPIKey(QStringLiteral(" \n\t "));
        QVERIFY(rig.secrets.items.isEmpty());
        QVERIFY(!rig.state->hasDeepgramAPIKey());

        rig.secrets.addError = platform::SecretStoreError{3, QStringLiteral("locked")};
        QVERIFY_THROWS_EXCEPTION(KeychainStore::Error, rig.state->saveDeepgramAPIKey("dg-fake"));
        QVERIFY(!rig.state->hasDeepgramAPIKey());

        rig.secrets.addError.reset();
        rig.state->saveDeepgramAPIKey(QStringLiteral("  dg-fake-key \n"));
        QCOMPARE(rig.secrets.items.value({"app.orivox.Orivox", "deepgramAPIKey"}), QByteArray("dg-fake-key"));
        QVERIFY(rig.state->hasDeepgramAPIKey());
        QCOMPARE(hasKey.count(), 1);
    }
};

QTEST_GUILESS_MAIN(DictationControllerTest)
#include "tst_dictationcontroller.moc"
