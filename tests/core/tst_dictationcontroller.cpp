// The dictation operations of AppState, end to end over fakes and the local speech server.
#include "core/IntentCheckBuilder.h"
#include "tests/support/DictationRig.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace orivox;
using namespace orivox::test;
using Kind = DictationPhase::Kind;

namespace {

// One connection that answers the end of audio with `steps` instead of the usual final.
SpeechScript scripted(QJsonArray steps) {
    // The empty optional lets the handshake succeed. The same field carries 401 or 503 in
    // connectionFailureEndsTheDictation_data, where the server refuses the upgrade and no step is
    // ever played.
    SpeechScript script;
    script.connections = {ConnectionScript{std::nullopt, {}, std::move(steps)}};
    return script;
}

// Holds the final result back for delayMs after the end of audio, which keeps a dictation in its
// finishing state long enough for a test to act on it. phaseTable needs this to be real time: its
// 400 ms must outlast the operation and the checks that follow it.
SpeechScript slowFinal(const QString& transcript, int delayMs) {
    return scripted({scriptStep("waitForCloseStream", true), scriptStep("sleep", delayMs),
                     QJsonObject{{"results", transcript}, {"isFinal", true}},
                     scriptStep("metadata", true), scriptStep("close", 1000)});
}

// The states a user can tell apart, which are finer than Kind: connecting and finishing are both
// Kind::processing and differ only in the status line. A new value needs a case in driveTo() and
// rows in phaseTable_data().
enum class Start { idle, connecting, listening, finishing, reviewing, success, failure };
enum class Op { begin, end, confirm, cancel };

// Keeps every core busy while it lives, so that threads are descheduled at awkward
// moments as on a loaded machine.
class CpuContention {
public:
    // Starts one spinning thread per hardware thread, and at least two, because
    // hardware_concurrency() may return 0 when the count is unknown. On 8 hardware threads that
    // makes 8 spinners; on an unknown machine max(2, 0) makes 2.
    CpuContention() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                // Each thread counts in a local and adds to the shared total once, at the end, so
                // the loops do not contend for one atomic while they spin. Relaxed loads are
                // enough for the flag: no other data is published through it, and a thread that
                // sees it late only spins a little longer.
                unsigned long spins = 0;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    ++spins;
                }
                m_spins += spins;
            });
        }
    }
    // The flag has to be set before the first join, or the join would wait for a loop that never
    // ends. The joins cannot be left out either: destroying a std::thread that is still joinable
    // terminates the process.
    ~CpuContention() {
        m_stop = true;
        for (auto& thread : m_threads) {
            thread.join();
        }
    }
    // The running threads hold this object's address, so it can be neither copied nor assigned
    // while they read its members.
    CpuContention(const CpuContention&) = delete;
    CpuContention& operator=(const CpuContention&) = delete;

private:
    // Declared ahead of m_threads so that both atomics are initialised before the constructor body
    // starts threads that use them.
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_spins{0};
    std::vector<std::thread> m_threads;
};

// The statuses a dictation went through, in order, without repeats.
class StatusLog {
public:
    // Records from its construction on, so the status already showing is not in the list: a log
    // made while idle starts with "Connecting securely", not with "Press Fn to speak". It filters
    // nothing itself; a status announced twice would appear twice and fail the comparisons. Using
    // m_context as the receiver ends the connection together with the log, so the captured this
    // cannot be used after it.
    explicit StatusLog(AppState& state) {
        QObject::connect(&state, &AppState::statusMessageChanged, &m_context,
                         [this, &state] { m_statuses << state.statusMessage(); });
    }
    [[nodiscard]] const QStringList& statuses() const { return m_statuses; }

private:
    QObject m_context;
    QStringList m_statuses;
};

} // namespace

// The data tables below carry their values as QVariant, and these declarations let it hold the
// test's own types. They stand outside the unnamed namespace because the macro specialises a Qt
// template and has to be used at global scope.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(ConnectionScript)

class DictationControllerTest : public QObject {
    Q_OBJECT

    // Brings a rig into the given phase the way a user would.
    static bool driveTo(DictationRig& rig, Start start) {
        // Returns false when the phase was not reached, so the caller's QVERIFY stops the row
        // before its operation runs from the wrong state. There is no default case, which lets the
        // compiler warn about a Start value that is not handled.
        switch (start) {
        case Start::idle: return rig.phase() == Kind::idle;
        case Start::connecting:
            // The rig's launch read of the key is held, so the dictation waits for it.
            rig.state->beginDictation();
            // The phase alone would not prove the state, since finishing is Kind::processing too;
            // the status line tells the two apart.
            return rig.phase() == Kind::processing &&
                   rig.state->statusMessage() == QStringLiteral("Connecting securely");
        case Start::listening: return rig.startListening();
        case Start::finishing:
            if (!rig.startListening()) {
                return false;
            }
            rig.feedBuffer();
            rig.state->endDictation();
            // Checked without waiting, because endDictation() has to change the phase before it
            // returns. The state lasts only as long as the script delays its final result, so a
            // rig driven here needs one like slowFinal().
            return rig.phase() == Kind::processing;
        case Start::reviewing:
        case Start::success:
            // The two cases share the whole path and differ in this switch only: with the intent
            // check on, the final transcript stops at reviewing; with it off, it is pasted and the
            // phase goes to success.
            rig.state->setIntentCheckEnabled(start == Start::reviewing);
            if (!rig.startListening()) {
                return false;
            }
            rig.feedBuffer();
            rig.state->endDictation();
            return rig.waitFor(start == Start::reviewing ? Kind::reviewing : Kind::success);
        case Start::failure:
            // The rig starts without a key; one is stored after the failure.
            rig.state->beginDictation();
            if (!rig.waitFor(Kind::failure)) {
                return false;
            }
            // Storing the key here lets the "failure begin" row reach listening. The "failure end"
            // and "failure cancel" rows show in turn that a stored key alone does not clear the
            // failure message on screen.
            rig.storeKey(fakeApiKey.toUtf8());
            return true;
        }
        return false;
    }

private Q_SLOTS:
    // Each row reads: from this state, this operation leads to this phase and status line. The
    // column names and types must match the QFETCH lines in phaseTable(), which looks them up by
    // name at run time. QTest converts the plain literals streamed into the QString column.
    void phaseTable_data() {
        QTest::addColumn<Start>("start");
        QTest::addColumn<Op>("op");
        QTest::addColumn<Kind>("result");
        QTest::addColumn<QString>("status");

        // A begin that starts a dictation shows "Connecting securely" and goes on to listen
        // (possibly before beginDictation() returns).
        QTest::newRow("idle begin") << Start::idle << Op::begin << Kind::listening << "Listening";
        QTest::newRow("idle end") << Start::idle << Op::end << Kind::idle << "Press Fn to speak";
        QTest::newRow("idle confirm")
            << Start::idle << Op::confirm << Kind::idle << "Press Fn to speak";
        QTest::newRow("idle cancel")
            << Start::idle << Op::cancel << Kind::idle << "Press Fn to speak";
        QTest::newRow("connecting begin")
            << Start::connecting << Op::begin << Kind::processing << "Connecting securely";
        // The key read is held for this row, so nothing can move on whether the end is ignored or
        // remembered. endWhileConnecting() releases the read and tells the two apart for each
        // activation mode.
        QTest::newRow("connecting end")
            << Start::connecting << Op::end << Kind::processing << "Connecting securely";
        // A cancel has no phase of its own: it is shown as a failure with the text "Cancelled".
        // The same holds for the cancel rows of listening, finishing and reviewing, while a cancel
        // from idle, success or failure changes nothing.
        QTest::newRow("connecting cancel")
            << Start::connecting << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("listening begin")
            << Start::listening << Op::begin << Kind::listening << "Listening";
        QTest::newRow("listening confirm")
            << Start::listening << Op::confirm << Kind::listening << "Listening";
        QTest::newRow("listening end")
            << Start::listening << Op::end << Kind::processing << "Finishing";
        QTest::newRow("listening cancel")
            << Start::listening << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("finishing begin")
            << Start::finishing << Op::begin << Kind::processing << "Finishing";
        QTest::newRow("finishing end")
            << Start::finishing << Op::end << Kind::processing << "Finishing";
        QTest::newRow("finishing cancel")
            << Start::finishing << Op::cancel << Kind::failure << "Cancelled";
        // During a review the shortcut stands for confirmation, so begin and confirm must give the
        // same result. An end, two rows further on, leaves the review open.
        QTest::newRow("reviewing begin confirms")
            << Start::reviewing << Op::begin << Kind::success << "Inserted";
        QTest::newRow("reviewing confirm")
            << Start::reviewing << Op::confirm << Kind::success << "Inserted";
        QTest::newRow("reviewing end")
            << Start::reviewing << Op::end << Kind::reviewing << "Check the intent";
        QTest::newRow("reviewing cancel")
            << Start::reviewing << Op::cancel << Kind::failure << "Cancelled";
        QTest::newRow("success begin")
            << Start::success << Op::begin << Kind::listening << "Listening";
        QTest::newRow("success cancel")
            << Start::success << Op::cancel << Kind::success << "Inserted";
        QTest::newRow("success confirm")
            << Start::success << Op::confirm << Kind::success << "Inserted";
        QTest::newRow("failure begin")
            << Start::failure << Op::begin << Kind::listening << "Listening";
        QTest::newRow("failure end") << Start::failure << Op::end << Kind::failure
                                     << "Add your Deepgram API key in Settings";
        QTest::newRow("failure cancel") << Start::failure << Op::cancel << Kind::failure
                                        << "Add your Deepgram API key in Settings";
    }

    void phaseTable() {
        QFETCH(Start, start);
        QFETCH(Op, op);
        QFETCH(Kind, result);
        QFETCH(QString, status);

        KeyringSetup keyring;
        // The keyring's behaviour has to be settled before the rig exists, because the rig starts
        // its launch read by itself. A hold set afterwards could come too late to keep the
        // dictation connecting.
        keyring.holdReads = start == Start::connecting;
        if (start == Start::failure) {
            // An empty optional means that no key is stored at all. That differs from a stored but
            // empty value, which failures() covers with its "emptyKey" setup.
            keyring.storedKey.reset();
        }
        DictationRig rig(slowFinal("hello world", 400), keyring);
        QVERIFY(driveTo(rig, start));
        // Made after driveTo(), so the first entry can only come from the operation under test and
        // not from the way to the starting state.
        StatusLog log(*rig.state);
        switch (op) {
        case Op::begin: rig.state->beginDictation(); break;
        case Op::end: rig.state->endDictation(); break;
        case Op::confirm: rig.state->confirmIntent(); break;
        case Op::cancel: rig.state->cancelDictation(); break;
        }
        // Picks the rows whose begin starts a new dictation: idle, success and failure. "listening
        // begin" also ends in listening but starts nothing, so it has no "Connecting securely" to
        // look for. value(0) yields an empty string for an empty log, which fails the comparison
        // instead of reading out of range.
        if (op == Op::begin && result == Kind::listening && start != Start::listening) {
            QCOMPARE(log.statuses().value(0), QStringLiteral("Connecting securely"));
            QVERIFY(rig.waitFor(Kind::listening));
        }
        // For every row that skipped the wait above, no events are processed between the operation
        // and this check. The phase and status line must therefore be right when the call returns:
        // "reviewing begin confirms" has to be at success already, for example.
        QCOMPARE(rig.phase(), result);
        QCOMPARE(rig.state->statusMessage(), status);
    }

    void directInsertion() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        // Connected before the dictation starts, so that the count at the end of the test covers
        // its whole life, from the first processing to the return to idle.
        QSignalSpy phases(rig.state.get(), &AppState::phaseChanged);
        StatusLog log(*rig.state);

        // The connection may be up before beginDictation() returns.
        rig.state->beginDictation();
        QVERIFY(rig.waitFor(Kind::listening));
        QCOMPARE(log.statuses(), (QStringList{"Connecting securely", "Listening"}));
        QVERIFY(rig.engine.isRunning());

        for (int i = 0; i < 25; ++i) {
            QVERIFY(rig.feedBuffer());
        }
        // The level does not appear within feedBuffer() itself; it reaches the waveform through
        // the main thread's event loop, which QTRY_VERIFY keeps running while it polls.
        QTRY_VERIFY(rig.state->waveform().frame().level > 0);
        // These 5 ms pass before the end request and must not count. Only the 37 ms added after it
        // do, so the log line below has to say 37; a 42 would mean that the latency is measured
        // from too early a point.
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
        // One buffer is 12 ms of audio: 16000 * 0.012 = 192 samples of 2 bytes, or 384 bytes, and
        // 25 buffers make 9600. The check accepts more than 7680 bytes (80 %) because the
        // resampler keeps back a little, and never more than 9600, which would mean that audio was
        // sent twice.
        const qsizetype expectedBytes = 25 * qsizetype(16000 * 0.012) * 2;
        QVERIFY2(connection.audio().size() > expectedBytes * 8 / 10,
                 qPrintable(QString::number(connection.audio().size())));
        QVERIFY(connection.audio().size() <= expectedBytes);
        // The index of the first text frame. The loop after it demands that no binary frame
        // follows, which is stricter than looking at the last message alone: audio sent after the
        // end-of-audio message would be found even if another text came later.
        const qsizetype closeIndex =
            std::find_if(connection.frames.cbegin(), connection.frames.cend(),
                         [](const auto& f) { return !f.binary; }) -
            connection.frames.cbegin();
        for (qsizetype i = closeIndex; i < connection.frames.size(); ++i) {
            QVERIFY(!connection.frames[i].binary);
        }

        // The key-release latency: from the accepted end to just after the paste.
        const auto insertLine =
            std::find_if(rig.log.lines.cbegin(), rig.log.lines.cend(), [](const auto& l) {
                return l.message.startsWith(QStringLiteral("key_release_to_insert_ms="));
            });
        // QVERIFY returns from the test when it fails, so the checks below never dereference the
        // end iterator.
        QVERIFY(insertLine != rig.log.lines.cend());
        QCOMPARE(insertLine->category, QStringLiteral("Latency"));
        QCOMPARE(insertLine->message, QStringLiteral("key_release_to_insert_ms=37"));
        QCOMPARE(insertLine->value, 37);

        // Hidden 0.65 s later: idle with the idle instruction and a reset waveform.
        QVERIFY(rig.waitFor(Kind::idle, 2000));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Press Fn to speak"));
        QCOMPARE(rig.state->interimTranscript(), QString());
        QCOMPARE(rig.state->waveform().frame(), WaveformFrame{});
        QCOMPARE(rig.engine.tapCount(), 0);
        QCOMPARE(phases.count(), 5); // processing, listening, processing, success, idle
    }

    void intentCheckWaitsForConfirmation() {
        DictationRig rig(
            SpeechScript::finalOnClose("build a login page, make sure it has a reset link"));
        // The intent check is left at its default here, which is on; most other tests turn it off
        // to get straight to the paste.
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
        // Compared without a wait: the confirming press formats, pastes and reaches success within
        // the call. Up to then the pasteboard was untouched, as the zero paste count above shows.
        QCOMPARE(rig.phase(), Kind::success);
        // The clause after the comma becomes a requirement of its own, and both parts gain a
        // capital and a full stop. The interim transcript is replaced by this formatted text too,
        // so what is displayed matches what was pasted.
        const QString formatted = QStringLiteral(
            "Goal\nBuild a login page.\n\nRequirements\n- Make sure it has a reset link.");
        QCOMPARE(rig.pasteboard.string, formatted);
        QCOMPARE(rig.state->interimTranscript(), formatted);
        QCOMPARE(rig.pastes(), 1);
    }

    // The next dictation after a change asks for the new language and terms, and speech
    // the intent check's English rules do not fit is pasted as it was said.
    void speechSettingsReachTheNextDictation_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("reviewed");
        QTest::newRow("English (UK)") << "en-GB" << true;
        QTest::newRow("Spanish") << "es" << false;
        QTest::newRow("several languages") << "multi" << false;
    }

    void speechSettingsReachTheNextDictation() {
        QFETCH(QString, language);
        QFETCH(bool, reviewed);
        // This is the answer for every language without an entry in stepsByLanguage, so "en-GB"
        // and "multi" both hear "build a login page". The "multi" row is still not reviewed, which
        // shows that the language setting decides and not the words that came back.
        SpeechScript script = SpeechScript::finalOnClose("build a login page");
        // The server answers in the language it was asked for.
        script.stepsByLanguage.insert(
            QStringLiteral("es"),
            QJsonArray{scriptStep("waitForCloseStream", true),
                       QJsonObject{{QStringLiteral("results"), QStringLiteral("hola, mundo")},
                                   {QStringLiteral("isFinal"), true}},
                       scriptStep("metadata", true), scriptStep("close", 1000)});
        DictationRig rig(script);
        // Makes sure that the check is on, so the direct paste in the "es" and "multi" rows comes
        // from the language and not from a switched-off setting.
        QVERIFY(rig.state->intentCheckEnabled());
        rig.state->setLanguage(language);
        QCOMPARE(rig.state->setVocabulary({"Orivox Cloud", "R&D", "Zoë"}), QString());

        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(reviewed ? Kind::reviewing : Kind::success));
        const QString heard = language == QStringLiteral("es")
                                  ? QStringLiteral("hola, mundo")
                                  : QStringLiteral("build a login page");
        // In the reviewed row nothing has been pasted yet at this point, so there is no pasteboard
        // text to compare.
        if (!reviewed) {
            QCOMPARE(rig.pasteboard.string, heard);
        }
        const SpeechServer::Connection& request = rig.server.connections().first();
        QCOMPARE(request.requestProblem, QString());
        // The position counts as well as the content: the language is the second parameter, and
        // the key terms start after the first ten. mid(10) runs to the end of the list, so the
        // comparison also proves that the terms keep their order, one parameter each, with nothing
        // behind them.
        QCOMPARE(request.query.value(1), (std::pair<QString, QString>{"language", language}));
        QCOMPARE(request.query.mid(10),
                 (QList<std::pair<QString, QString>>{
                     {"keyterm", "Orivox Cloud"}, {"keyterm", "R&D"}, {"keyterm", "Zoë"}}));
        // The parsed list cannot show how the terms were encoded, so the raw text is checked too.
        // A bare "&" in "R&D" would end that term at "R" and start a new parameter "D"; it has to
        // travel as %26, the space as %20, and "ë" as its two UTF-8 bytes, %C3%AB.
        QVERIFY2(
            request.rawQuery.endsWith("&keyterm=Orivox%20Cloud&keyterm=R%26D&keyterm=Zo%C3%AB"),
            qPrintable(request.rawQuery));
    }

    // A chosen microphone that is not plugged in: the default input stands in for that
    // dictation, which says so; once it is back it is used again, without a word.
    void absentMicrophoneFallsBackForThatDictation() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        rig.state->setMicrophone(QStringLiteral("usb-headset"));
        // Must be set up before the dictation starts. It also works as an assertion: QTest fails
        // the test if the announced warning never arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             "microphone \"usb-headset\" is not connected; this dictation records "
                             "from the default input");
        QVERIFY(rig.startListening());
        // An empty name stands for the default input; a chosen microphone shows up here under its
        // own name, as in the second half of the test.
        QCOMPARE(rig.engine.recordingFrom(), std::string());
        QCOMPARE(rig.state->microphoneNotice(),
                 QStringLiteral("Chosen microphone not found \u00b7 using the default"));
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));

        // Only the list of connected devices changes here. The setting is not touched again, so
        // the second dictation shows that the fallback did not overwrite the user's choice. From
        // here on the same warning counts as a failure.
        rig.engine.sources = {"usb-headset"};
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not connected")));
        QVERIFY(rig.startListening());
        QCOMPARE(rig.engine.recordingFrom(), std::string("usb-headset"));
        QCOMPARE(rig.state->microphoneNotice(), QString());
        rig.state->cancelDictation();
    }

    void disabledBeginDoesNothing() {
        DictationRig rig;
        rig.state->setIsEnabled(false);
        // Lets the launch read finish first. Otherwise it could still be on its way when the reads
        // are counted, and the expected count of 1 would not tell it apart from a read made by
        // beginDictation().
        QVERIFY(rig.waitForKeyring());
        QSignalSpy status(rig.state.get(), &AppState::statusMessageChanged);
        rig.state->beginDictation();
        QTest::qWait(100);
        QCOMPARE(rig.phase(), Kind::idle);
        QCOMPARE(status.count(), 0);
        QVERIFY(rig.server.connections().isEmpty());
        QCOMPARE(rig.secrets.reads, 1); // only the launch read
    }

    // The setup names are plain strings that failures() turns into a script, a keyring state or a
    // fault in the rig. A new name has to be handled there too, or its row runs an ordinary
    // dictation and waits for a failure in vain.
    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << "noKey"
                                << "Add your Deepgram API key in Settings";
        QTest::newRow("empty key") << "emptyKey"
                                   << "Add your Deepgram API key in Settings";
        QTest::newRow("white space key") << "blankKey"
                                         << "Add your Deepgram API key in Settings";
        QTest::newRow("keyring locked or stopped")
            << "keyringUnavailable"
            << "Can't open the system keyring to read your API key. Unlock it, then try again";
        // The key is there behind the cancelled prompt: no reason to enter it again.
        QTest::newRow("unlock prompt cancelled") << "keyringLocked"
                                                 << "Unlock the keyring, then try again";
        QTest::newRow("keyring gone with its prompt")
            << "keyringNoAnswer"
            << "The system keyring didn't answer. Press the shortcut to try again";
        QTest::newRow("no microphone") << "noMicrophone"
                                       << "No microphone is available";
        QTest::newRow("engine cannot start") << "startFails"
                                             << "The microphone is busy";
        // The client never returns a blank transcript: blank results count as nothing.
        QTest::newRow("blank transcript") << "blank"
                                          << "No speech was transcribed";
        QTest::newRow("nothing transcribed") << "silentServer"
                                             << "No speech was transcribed";
        QTest::newRow("paste not allowed") << "noAccessibility"
                                           << "";
    }

    void failures() {
        QFETCH(QString, setup);
        QFETCH(QString, message);

        // The script and the keyring are passed to the rig's constructor, so they are prepared
        // first. The microphone and permission faults further down act on the rig's own fakes and
        // can only be set once it exists, but still before the dictation begins.
        SpeechScript script = SpeechScript::finalOnClose("hello");
        if (setup == "blank") {
            script = SpeechScript::finalOnClose(" \n ");
        } else if (setup == "silentServer") {
            script = scripted({scriptStep("waitForCloseStream", true), scriptStep("metadata", true),
                               scriptStep("close", 1000)});
        }
        KeyringSetup keyring;
        if (setup == "noKey") {
            keyring.storedKey.reset();
        } else if (setup == "keyringUnavailable") {
            keyring.failReads = true;
        } else if (setup == "keyringLocked") {
            keyring.failReads = true;
            keyring.readFailure = platform::SecretStoreError::Kind::locked;
        } else if (setup == "keyringNoAnswer") {
            keyring.failReads = true;
            keyring.readFailure = platform::SecretStoreError::Kind::noAnswer;
        } else if (setup == "emptyKey") {
            keyring.storedKey = QByteArray();
        } else if (setup == "blankKey") {
            keyring.storedKey = QByteArray(" \n\t");
        }
        DictationRig rig(script, keyring);
        rig.state->setIntentCheckEnabled(false);
        if (setup == "noMicrophone") {
            rig.engine.noMicrophone();
        } else if (setup == "startFails") {
            rig.engine.startError = QStringLiteral("The microphone is busy");
        } else if (setup == "noAccessibility") {
            rig.permissions.accessibilityStatus = {false, QStringLiteral("No X display")};
        }

        rig.state->beginDictation();
        // The setups fail at different moments, so the wait accepts either phase. Key, keyring and
        // microphone faults appear before listening is reached; a blank or absent transcript and a
        // refused paste appear only after an end request, which the next block makes if the
        // dictation got that far.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.phase() == Kind::listening || rig.phase() == Kind::failure; }, 5000));
        if (rig.phase() == Kind::listening) {
            rig.feedBuffer();
            rig.state->endDictation();
        }
        QVERIFY(rig.waitFor(Kind::failure));
        if (message.isEmpty()) {
            // The paste's failure alone: the capsule holds one short sentence, and the fix
            // ("No X display") is the home screen's and the settings' to show.
            message = QStringLiteral("Allow Accessibility access, then try again");
        }
        QCOMPARE(rig.state->statusMessage(), message);
        QCOMPARE(rig.state->phase(), DictationPhase::failure(message));
        QCOMPARE(rig.pastes(), 0);
        QVERIFY(!rig.engine.isRunning());
        QCOMPARE(rig.engine.tapCount(), 0);
        // With no key, an empty one or only white space there is nothing to authenticate with, and
        // the dictation has to fail before it contacts the server.
        if (setup == "noKey" || setup == "emptyKey" || setup == "blankKey") {
            QVERIFY(rig.server.connections().isEmpty());
        }
        // Shown for 2 s, then idle.
        QTest::qWait(1500);
        QCOMPARE(rig.phase(), Kind::failure);
        QVERIFY(rig.waitFor(Kind::idle, 1500));
    }

    // A connection that fails before the end request ends the dictation at once: the
    // microphone stops, the failure shows, and what was heard is kept on the clipboard
    // (not pasted).
    void connectionFailureEndsTheDictation_data() {
        QTest::addColumn<ConnectionScript>("connection");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("heard");
        // Builds a connection that breaks in the middle of speech. It waits for 384 bytes, one 12
        // ms buffer at 16 kHz and 2 bytes a sample, then sends a final result and one that is not
        // final. The expected clipboard text, "Add a retry to the upload", joins both, so words
        // the server had not yet finalised are kept as well.
        const auto afterWords = [](QJsonObject ending) {
            return ConnectionScript{std::nullopt,
                                    {},
                                    {scriptStep("waitForAudio", 384),
                                     QJsonObject{{"results", "Add a retry"}, {"isFinal", true}},
                                     QJsonObject{{"results", "to the upload"}},
                                     // Sent before the ending (a cut drops unsent data).
                                     scriptStep("sleep", 100), std::move(ending)}};
        };
        const QString lost = QStringLiteral("The connection to the speech service was lost");
        // A refusal during the handshake comes before any audio is heard, so these rows expect no
        // saved words and a message chosen by the HTTP status.
        QTest::newRow("handshake refused (401)")
            << ConnectionScript{401, "{\"err_code\":\"INVALID_AUTH\"}", {}}
            << "The speech service rejected the API key. Check it in Settings" << QString();
        QTest::newRow("handshake refused (503)")
            << ConnectionScript{503, "busy", {}}
            << "The speech service is unavailable right now (HTTP 503)" << QString();
        QTest::newRow("closed with 1011 after words")
            << afterWords(QJsonObject{{"close", 1011}, {"reason", "internal error"}}) << lost
            << "Add a retry to the upload";
        QTest::newRow("closed with 1008 after words")
            << afterWords(QJsonObject{{"close", 1008}}) << lost << "Add a retry to the upload";
        QTest::newRow("TCP cut after words")
            << afterWords(scriptStep("drop", true)) << lost << "Add a retry to the upload";
        QTest::newRow("TCP cut before words")
            << ConnectionScript{std::nullopt,
                                {},
                                {scriptStep("waitForAudio", 384), scriptStep("drop", true)}}
            << lost << QString();
    }

    void connectionFailureEndsTheDictation() {
        QFETCH(ConnectionScript, connection);
        QFETCH(QString, message);
        QFETCH(QString, heard);
        SpeechScript script;
        script.connections = {connection};
        DictationRig rig(script);
        rig.state->setIntentCheckEnabled(false);
        // A marker that shows whether the clipboard was written. When nothing was heard it must
        // still be there at the end; when words were heard they replace it.
        rig.pasteboard.string = QStringLiteral("the user's clipboard");

        rig.state->beginDictation();
        // Audio keeps coming while listening; no end request is ever made.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Feeding from inside the wait keeps audio flowing until the server has the bytes
                // its script waits for. A single buffer might not do, since the resampler holds
                // back part of it. The phase check stops the feeding once the dictation has
                // failed.
                if (rig.phase() == Kind::listening) {
                    rig.feedBuffer();
                }
                return rig.phase() == Kind::failure;
            },
            5000));
        // The note about the clipboard is added only if there is something on it: a cut after
        // words reads "The connection to the speech service was lost. Your words so far are on the
        // clipboard", and a cut before words shows the first sentence alone.
        const QString expected =
            heard.isEmpty() ? message : message + ". Your words so far are on the clipboard";
        QCOMPARE(rig.state->statusMessage(), expected);
        QCOMPARE(rig.state->phase(), DictationPhase::failure(expected));
        QVERIFY(!rig.engine.isRunning());
        QCOMPARE(rig.engine.tapCount(), 0);
        QCOMPARE(rig.pastes(), 0);
        QCOMPARE(rig.pasteboard.string,
                 heard.isEmpty() ? QStringLiteral("the user's clipboard") : heard);
        QVERIFY(!rig.pasteboard.selection); // the clipboard only
        QVERIFY(!rig.state->statusMessage().contains(fakeApiKey));
        QVERIFY(rig.waitFor(Kind::idle, 3000));
    }

    // An end request while connecting: a second tap is needed in tap-to-toggle, but letting
    // go of the shortcut in hold-to-speak ends the dictation once it listens.
    void endWhileConnecting_data() {
        QTest::addColumn<ActivationMode>("mode");
        QTest::newRow("tap to toggle: ignored") << ActivationMode::tapToToggle;
        QTest::newRow("hold to speak: kept") << ActivationMode::holdToSpeak;
    }

    void endWhileConnecting() {
        QFETCH(ActivationMode, mode);
        DictationRig rig(SpeechScript::finalOnClose("hello world"),
                         KeyringSetup{.holdReads = true});
        rig.state->setIntentCheckEnabled(false);
        rig.state->setActivationMode(mode);
        StatusLog log(*rig.state);
        rig.state->beginDictation();
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Connecting securely"));
        rig.state->endDictation();
        // In both modes the end request leaves the phase as it is. The difference appears only
        // after the key read is released and the dictation gets to listen.
        QCOMPARE(rig.phase(), Kind::processing);
        rig.secrets.releaseReads();

        // In tap-to-toggle the early end was dropped, so the test has to end the dictation itself.
        // In hold-to-speak this block is skipped and no audio is fed: the remembered end alone
        // must carry the dictation through to success.
        if (mode == ActivationMode::tapToToggle) {
            QVERIFY(rig.waitFor(Kind::listening));
            QTest::qWait(100);
            QCOMPARE(rig.phase(), Kind::listening); // needs another end request
            rig.feedBuffer();
            rig.state->endDictation();
        }
        QVERIFY(rig.waitFor(Kind::success));
        // The same four statuses are expected in both modes. The remembered end therefore does not
        // skip listening; it takes effect once that phase has been reached and announced.
        QCOMPARE(log.statuses(),
                 (QStringList{"Connecting securely", "Listening", "Finishing", "Inserted"}));
        QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));
        QCOMPARE(rig.engine.startCount(), 1);
    }

    void cancelWhileConnectingDropsTheLateStart() {
        DictationRig rig(SpeechScript::finalOnClose("hello world"),
                         KeyringSetup{.holdReads = true});
        rig.state->beginDictation();
        rig.state->cancelDictation();
        QCOMPARE(rig.phase(), Kind::failure);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Cancelled"));
        QCOMPARE(rig.state->interimTranscript(), QString());
        // The key arrives only now, after the cancel. This late answer must not revive the
        // dictation, which is why the checks below look for a prepared microphone and a connection
        // even after the phase is idle again.
        rig.secrets.releaseReads();
        // "Cancelled" has to be gone within a second, sooner than the 2 s for which failures()
        // expects other failures to stay.
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        QTest::qWait(100);
        QCOMPARE(rig.engine.prepareCount(), 0); // the microphone was never opened
        QVERIFY(!rig.engine.isRunning());
        QVERIFY(rig.server.connections().isEmpty());
    }

    // The microphone stops delivering while listening: the dictation ends as if the user
    // had ended it, with what was heard, and says why.
    void microphoneStopsWhileListening_data() {
        QTest::addColumn<bool>("intentCheck");
        QTest::addColumn<bool>("heardSomething");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("inserted") << false << true
                                  << "The microphone stopped. Inserted what was heard";
        QTest::newRow("reviewed") << true << true << "The microphone stopped. Check the intent";
        QTest::newRow("nothing heard")
            << false << false << "The microphone stopped before any words were heard";
    }

    void microphoneStopsWhileListening() {
        QFETCH(bool, intentCheck);
        QFETCH(bool, heardSomething);
        QFETCH(QString, outcome);
        // The second script sends metadata and closes without any result, so the dictation ends
        // normally on the wire but with no words.
        DictationRig rig(heardSomething
                             ? SpeechScript::finalOnClose("hello world")
                             : scripted({scriptStep("waitForCloseStream", true),
                                         scriptStep("metadata", true), scriptStep("close", 1000)}));
        rig.state->setIntentCheckEnabled(intentCheck);
        StatusLog log(*rig.state);
        QVERIFY(rig.startListening());
        for (int i = 0; i < 10; ++i) {
            rig.feedBuffer();
        }
        // From another thread, as the capture thread would report it.
        std::thread([&] { rig.engine.loseStream(); }).join();

        // Without words there is nothing to review or insert, so that case is decided first,
        // whatever the intent check says. With words the check chooses between review and direct
        // insertion.
        const Kind end = !heardSomething ? Kind::failure
                         : intentCheck   ? Kind::reviewing
                                         : Kind::success;
        QVERIFY(rig.waitFor(end));
        QCOMPARE(log.statuses(),
                 (QStringList{"Connecting securely", "Listening",
                              "The microphone stopped. Finishing what was heard", outcome}));
        QCOMPARE(rig.engine.tapCount(), 0);
        // What was captured before the stream died reached the service (less the
        // resampler's delay).
        const SpeechServer::Connection& connection = rig.server.connections().first();
        // Ten buffers of 192 samples at 2 bytes make 3840 bytes, of which more than 3072 must have
        // arrived.
        const qsizetype captured = 10 * qsizetype(16000 * 0.012) * 2;
        QVERIFY2(connection.audio().size() > captured * 8 / 10,
                 qPrintable(QString::number(connection.audio().size())));
        // Losing the microphone still has to end the audio properly: without this message the
        // scripted server would never go on to send its final result.
        QVERIFY(connection.texts().contains(QStringLiteral("{\"type\":\"CloseStream\"}")));
        QCOMPARE(rig.pastes(), end == Kind::success ? 1 : 0);
        // Not a key release: no release-to-insert latency.
        for (const auto& line : rig.log.lines) {
            QVERIFY(!line.message.startsWith(QStringLiteral("key_release_to_insert_ms")));
        }
        if (end == Kind::reviewing) {
            rig.state->confirmIntent();
            QCOMPARE(rig.state->statusMessage(), QStringLiteral("Inserted"));
        }
    }

    // A stream that dies after the end request changes nothing.
    void microphoneStopsAfterTheEnd() {
        // The 200 ms before the final result keep the dictation finishing while the stream is
        // lost. The outcome must then be the plain "Inserted", without the "The microphone
        // stopped" wording of the test above.
        DictationRig rig(slowFinal("hello world", 200));
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        rig.engine.loseStream();
        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Inserted"));
    }

    // The key goes into the request's Authorization header as read: white space around it
    // is trimmed, and a key that still holds characters a header cannot carry is never sent.
    void keyFromTheKeyring_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("as saved") << QByteArray("dg-key-42") << true;
        QTest::newRow("line break after (secret-tool store)") << QByteArray("dg-key-42\n") << true;
        QTest::newRow("spaces and CRLF around") << QByteArray("  dg-key-42 \r\n") << true;
        // A line break inside the key would end the Authorization header and turn the rest into a
        // header of its own. Trimming cannot help, as the break is not at the edge, so the key has
        // to be refused as a whole.
        QTest::newRow("a header line inside") << QByteArray("abc\r\nX-Evil: 1") << false;
        QTest::newRow("a line break inside") << QByteArray("dg-key\n42") << false;
        QTest::newRow("a tab inside") << QByteArray("dg-key\t42") << false;
        // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
        // follows: "\x0142" would be read as one oversized character instead of the byte 1
        // followed by "42".
        QTest::newRow("a control character") << QByteArray("dg-key\x01"
                                                           "42")
                                             << false;
        QTest::newRow("DEL") << QByteArray("dg-key\x7f") << false;
        QTest::newRow("non-ASCII") << QByteArray("dg-k\xc3\xa9y") << false;
    }

    void keyFromTheKeyring() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, sendable);
        SpeechScript script = SpeechScript::finalOnClose("hello world");
        // The server compares the header with this trimmed form, so the rows with spaces or line
        // breaks around the key pass only if those were removed before sending.
        script.apiKey = QStringLiteral("dg-key-42");
        DictationRig rig(script, KeyringSetup{.storedKey = stored});
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.waitForKeyring());
        // True for the unsendable keys as well: this property says that a key is stored, and
        // whether it can go into a header is decided only when a dictation begins.
        QVERIFY(rig.state->hasDeepgramAPIKey());

        rig.state->beginDictation();
        if (!sendable) {
            QVERIFY(rig.waitFor(Kind::failure));
            QCOMPARE(rig.state->statusMessage(),
                     QStringLiteral("The API key in the keyring has characters that can't be "
                                    "sent. Save it again in Settings"));
            QTest::qWait(200);
            QVERIFY(rig.server.connections().isEmpty()); // nothing ever reached the server
            QCOMPARE(rig.engine.prepareCount(), 0);
            return;
        }
        QVERIFY(rig.waitFor(Kind::listening));
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.server.connections().size(), 1);
        QVERIFY(rig.server.connections().first().authorizationMatched);
    }

    // The key is read off the main thread, once; dictations use it from memory.
    void keyIsReadOnceOffTheMainThread() {
        DictationRig rig(SpeechScript::finalOnClose("hello world"),
                         KeyringSetup{.holdReads = true});
        rig.state->setIntentCheckEnabled(false);
        QSignalSpy hasKey(rig.state.get(), &AppState::hasDeepgramAPIKeyChanged);
        // The held read makes this check and the spy reliable. The answer cannot arrive before
        // releaseReads(), so the signal is neither missed nor already emitted.
        QVERIFY(!rig.state->hasDeepgramAPIKey()); // constructed without waiting for the keyring
        rig.secrets.releaseReads();
        QVERIFY(hasKey.wait(5000));
        QVERIFY(rig.state->hasDeepgramAPIKey());
        QCOMPARE(hasKey.count(), 1);

        // The second round starts from the success phase of the first. One read after two complete
        // dictations shows that the key is kept between them and not fetched at each begin.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(rig.startListening());
            rig.feedBuffer();
            rig.state->endDictation();
            QVERIFY(rig.waitFor(Kind::success));
        }
        QCOMPARE(rig.secrets.reads, 1);
        QCOMPARE(rig.secrets.mainThreadReads, 0);
    }

    // A begin while the launch read is still out waits for it rather than read again.
    void beginDuringTheLaunchRead() {
        DictationRig rig(SpeechScript::finalOnClose("hello world"),
                         KeyringSetup{.holdReads = true});
        // Waits until the launch read is actually under way on its thread. Only then does the
        // final count of 1 prove that the begin joined that read instead of starting another.
        QVERIFY(QTest::qWaitFor([&] { return rig.secrets.reads == 1; }, 5000));
        rig.state->beginDictation();
        QTest::qWait(50);
        QCOMPARE(rig.phase(), Kind::processing);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Connecting securely"));
        rig.secrets.releaseReads();
        QVERIFY(rig.waitFor(Kind::listening));
        QCOMPARE(rig.secrets.reads, 1);
        QCOMPARE(rig.secrets.mainThreadReads, 0);
    }

    // A key the service refuses is read from the keyring again at the next begin (the
    // user may have fixed it); other refusals keep the key in memory.
    void refusedKeyIsReadAgain_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("readsAfter");
        // The counts include the launch read. After 401 or 403 the key itself is in doubt, so the
        // next begin reads again and makes 2; 429 says nothing against the key, so the count stays
        // at 1.
        QTest::newRow("401") << 401 << 2;
        QTest::newRow("403") << 403 << 2;
        QTest::newRow("429") << 429 << 1;
    }

    void refusedKeyIsReadAgain() {
        QFETCH(int, status);
        QFETCH(int, readsAfter);
        SpeechScript script = SpeechScript::finalOnClose("hello world");
        // Placed in front of the normal connection, so the first attempt is refused and the
        // second, started from the failure phase, runs to success. The stored key never changes;
        // only the number of reads differs between the rows.
        script.connections.prepend(ConnectionScript{status, "{}", {}});
        DictationRig rig(script);
        rig.state->setIntentCheckEnabled(false);
        rig.state->beginDictation();
        QVERIFY(rig.waitFor(Kind::failure));
        rig.state->beginDictation();
        QVERIFY(rig.waitFor(Kind::listening));
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.secrets.reads, readsAfter);
    }

    // Saving or removing the key here drops the one in memory.
    void savedKeyIsReadAfresh() {
        SpeechScript script = SpeechScript::finalOnClose("hello world");
        // The server expects the new key, so the match below fails if the dictation still uses the
        // old one, which is in memory by the time of the save.
        script.apiKey = QStringLiteral("dg-new-key");
        DictationRig rig(script, KeyringSetup{.storedKey = QByteArray("dg-old-key")});
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.waitForKeyring());
        rig.state->saveDeepgramAPIKey(QStringLiteral(" dg-new-key\n"));
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
        QVERIFY(rig.server.connections().first().authorizationMatched);
        // The launch read plus one at the next begin. The second read shows that the save drops
        // the key in memory and leaves it to the next dictation to fetch the stored one.
        QCOMPARE(rig.secrets.reads, 2);

        QSignalSpy hasKey(rig.state.get(), &AppState::hasDeepgramAPIKeyChanged);
        // The removal takes effect within the call: the property, its single change signal and the
        // stored item are all checked before any event is processed.
        rig.state->removeDeepgramAPIKey();
        QVERIFY(!rig.state->hasDeepgramAPIKey());
        QCOMPARE(hasKey.count(), 1);
        QVERIFY(rig.secrets.items.isEmpty());
        rig.state->beginDictation();
        QVERIFY(rig.waitFor(Kind::failure));
        QCOMPARE(rig.state->statusMessage(),
                 QStringLiteral("Add your Deepgram API key in Settings"));
        QCOMPARE(rig.secrets.mainThreadReads, 0);
    }

    // A launch read that answers after a save must not undo it.
    void lateLaunchReadLeavesASavedKey() {
        DictationRig rig(SpeechScript{},
                         KeyringSetup{.storedKey = std::nullopt, .holdReads = true});
        // The read has to be out before the save, or there would be no older answer to arrive
        // late.
        QVERIFY(QTest::qWaitFor([&] { return rig.secrets.reads == 1; }, 5000));
        rig.state->saveDeepgramAPIKey(QStringLiteral("dg-key"));
        QVERIFY(rig.state->hasDeepgramAPIKey());
        rig.secrets.releaseReads();
        QVERIFY(rig.waitForKeyring());
        // Proves that the late answer really came in. Without this check the last line could pass
        // merely because the read was still pending.
        QCOMPARE(rig.secrets.readsAnswered, 1);
        QVERIFY(rig.state->hasDeepgramAPIKey());
    }

    // A locked keyring is not a missing key, and once unlocked the next begin reads it.
    void keyringUnlockedLater() {
        DictationRig rig(SpeechScript::finalOnClose("hello world"),
                         KeyringSetup{.failReads = true});
        rig.state->beginDictation();
        QVERIFY(rig.waitFor(Kind::failure));
        QCOMPARE(rig.state->statusMessage(),
                 QStringLiteral("Can't open the system keyring to read your API key. Unlock it, "
                                "then try again"));
        // From here the fake keyring answers. The next begin starts from the failure and has to
        // read again, so a failed read must not be remembered as the absence of a key.
        rig.secrets.failReads = false;
        QVERIFY(rig.startListening());
        QVERIFY(rig.state->hasDeepgramAPIKey());
    }

    void cancelWhileFinishingInsertsNothing() {
        DictationRig rig(slowFinal("too late", 300));
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.startListening());
        rig.feedBuffer();
        rig.state->endDictation();
        rig.state->cancelDictation();
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        // Long enough for the final result, due 300 ms after the end of audio, to have arrived if
        // the connection had survived the cancel. The pasteboard must then still be unset:
        // cancelled words are not kept on the clipboard, unlike those of a broken connection.
        QTest::qWait(600);
        QCOMPARE(rig.phase(), Kind::idle);
        QCOMPARE(rig.pastes(), 0);
        QCOMPARE(rig.pasteboard.string, std::nullopt);
    }

    // The end of a dictation hands its send loop to the finishing task while packets are
    // still being handed to the client. Whatever comes next (a cancel, or the state and
    // the client going away) must stop that loop before the client is gone, also when the
    // loop's thread is descheduled at the wrong moment.
    void teardownWhileTheTailIsBeingSent_data() {
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("ended, then torn down") << false;
        QTest::newRow("ended, cancelled, then torn down") << true;
    }

    void teardownWhileTheTailIsBeingSent() {
        QFETCH(bool, cancelFirst);
        // Declared outside the loop so that the load lasts through all the rounds, including the
        // destruction of each rig.
        const CpuContention contention;
        // The order of the threads differs from run to run, so one pass proves little; thirty
        // raise the chance of meeting the bad moment. There is no check at the end of a round: the
        // test passes by neither crashing nor hanging.
        for (int round = 0; round < 30; ++round) {
            auto rig = std::make_unique<DictationRig>();
            QVERIFY(rig->startListening());
            for (int i = 0; i < 20; ++i) {
                rig->feedBuffer();
            }
            rig->state->endDictation();
            if (cancelFirst) {
                rig->state->cancelDictation();
            }
            // Destroys the rig without returning to the event loop after the end or cancel, so the
            // work that is under way gets no chance to finish quietly first.
            rig.reset();
        }
    }

    // End, Escape and begin again before the first dictation's audio has drained: the
    // first one's finishing task must leave the second one's connection alone.
    void nextDictationKeepsItsConnection() {
        SpeechScript script;
        // The server uses these scripts in the order in which connections arrive. The different
        // words show which dictation a transcript belongs to: "first" on the pasteboard would mean
        // that the cancelled one got through.
        script.connections = {scripted({scriptStep("waitForCloseStream", true),
                                        QJsonObject{{"results", "first"}, {"isFinal", true}},
                                        scriptStep("metadata", true), scriptStep("close", 1000)})
                                  .connections.first(),
                              scripted({scriptStep("waitForCloseStream", true),
                                        QJsonObject{{"results", "second"}, {"isFinal", true}},
                                        scriptStep("metadata", true), scriptStep("close", 1000)})
                                  .connections.first()};
        DictationRig rig(script);
        rig.state->setIntentCheckEnabled(false);
        QVERIFY(rig.startListening());
        // Fifty buffers of 12 ms are 600 ms of audio, handed over at once so that part of it is
        // likely still unsent when the end, cancel and begin follow directly. No events are
        // processed between those three calls.
        for (int i = 0; i < 50; ++i) {
            rig.feedBuffer();
        }
        rig.state->endDictation();
        rig.state->cancelDictation();
        rig.state->beginDictation();

        QVERIFY(rig.waitFor(Kind::listening));
        QTest::qWait(200); // time for a stray finish of the first dictation
        QCOMPARE(rig.phase(), Kind::listening);
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY2(rig.waitFor(Kind::success), qPrintable(rig.state->statusMessage()));
        QCOMPARE(rig.pasteboard.string, QStringLiteral("second"));
        QCOMPARE(rig.server.connections().size(), 2);
        // The first connection got no end-of-audio: it was cancelled.
        QVERIFY(!rig.server.connections().first().texts().contains(
            QStringLiteral("{\"type\":\"CloseStream\"}")));
    }

    // Levels reach the main thread through one hop at a time: a burst of them wakes it
    // once, and the newest level is the one shown.
    void levelsAreCoalesced() {
        DictationRig rig(SpeechScript::finalOnClose("hello world"));
        QVERIFY(rig.startListening());
        WaveformState& waveform = rig.state->waveform();
        QSignalSpy frames(&waveform, &WaveformState::frameChanged);

        // The loop never returns to the event loop, so all 200 levels pile up before the main
        // thread can take one. A single frame change is then expected; one for each buffer would
        // mean a wake-up per level.
        for (int i = 0; i < 200; ++i) {
            rig.feedBuffer(0.3f);
        }
        QVERIFY(frames.wait(2000));
        QTest::qWait(100);
        QCOMPARE(frames.count(), 1);
        const WaveformFrame loud = waveform.frame();
        QVERIFY(loud.level > 0);

        // Loud, then silent: one push, of silence (the capture level has fallen to 0).
        for (int i = 0; i < 100; ++i) {
            rig.feedBuffer(0.3f);
        }
        for (int i = 0; i < 100; ++i) {
            rig.feedBuffer(0.0f);
        }
        QVERIFY(frames.wait(2000));
        QTest::qWait(100);
        QCOMPARE(frames.count(), 2);
        // Rebuilds the expected waveform by hand: the loud frame plus exactly one push of 0. Had
        // several levels been pushed, or a loud one before the silence, the frames would differ.
        WaveformState expected;
        expected.setFrame(loud);
        expected.push(0.0);
        QCOMPARE(waveform.frame(), expected.frame());

        // Levels paced slower than the screen's rate each arrive.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(20);
            rig.feedBuffer(0.3f);
            QVERIFY(frames.wait(2000));
        }
        QCOMPARE(frames.count(), 7);

        // Levels every few milliseconds reach the main thread at most once per frame
        // (16.7 ms), however long the stretch takes on a loaded machine.
        frames.clear();
        QElapsedTimer stretch;
        stretch.start();
        while (stretch.elapsed() < 300) {
            rig.feedBuffer(0.3f);
            QTest::qWait(3);
        }
        const qint64 elapsedMs = stretch.elapsed();
        QTest::qWait(50);
        QVERIFY2(
            frames.count() <= elapsedMs / 16 + 1,
            qPrintable(QStringLiteral("%1 pushes in %2 ms").arg(frames.count()).arg(elapsedMs)));
        QVERIFY(frames.count() >= 2);
    }

    void transcriptUpdatesAndFirstTextLatency() {
        DictationRig rig(
            scripted({scriptStep("waitForAudio", 100), QJsonObject{{"results", "  "}},
                      QJsonObject{{"results", "hel"}}, QJsonObject{{"results", "hel"}},
                      QJsonObject{{"results", "hello"}}, scriptStep("waitForCloseStream", true),
                      QJsonObject{{"results", "hello"}, {"isFinal", true}},
                      scriptStep("metadata", true), scriptStep("close", 1000)}));
        QSignalSpy interim(rig.state.get(), &AppState::interimTranscriptChanged);
        QVERIFY(rig.startListening());
        // The fake clock moves only here, and it does so before the audio that triggers the first
        // text. The logged latency can therefore be compared exactly with 120, however long the
        // test really takes.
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
        // Two different texts were shown, but the latency belongs to the first alone, so the line
        // must be logged once per dictation.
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
        // Begins while the first result is still on display, with its hide timer running. If that
        // timer survived, it would fire during the wait below and push the new dictation back to
        // idle.
        QVERIFY(rig.startListening());
        QTest::qWait(900); // past the first dictation's 0.65 s hide
        QCOMPARE(rig.phase(), Kind::listening);
    }

    void statusLineDuringADictationIsLeftAlone() {
        DictationRig rig;
        QVERIFY(rig.startListening());
        // Changing the mode also changes the idle instruction. It must not replace "Listening" on
        // the spot; the new wording, "Hold Fn to speak", appears once the dictation is over.
        rig.state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Listening"));
        rig.state->cancelDictation();
        QVERIFY(rig.waitFor(Kind::idle, 1000));
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Hold Fn to speak"));
    }

    void savingTheKey() {
        DictationRig rig(SpeechScript{}, /*withKey=*/false);
        QSignalSpy hasKey(rig.state.get(), &AppState::hasDeepgramAPIKeyChanged);
        // Only white space remains nothing after trimming, so this call stores no item and reports
        // no key, yet it does not throw.
        rig.state->saveDeepgramAPIKey(QStringLiteral(" \n\t "));
        QVERIFY(rig.secrets.items.isEmpty());
        QVERIFY(!rig.state->hasDeepgramAPIKey());

        // Makes the fake store refuse the write. The error has to reach the caller as an
        // exception, and the state must not claim a key that was never saved.
        rig.secrets.addError = platform::SecretStoreError{3, QStringLiteral("locked")};
        QVERIFY_THROWS_EXCEPTION(KeychainStore::Error, rig.state->saveDeepgramAPIKey("dg-fake"));
        QVERIFY(!rig.state->hasDeepgramAPIKey());

        rig.secrets.addError.reset();
        rig.state->saveDeepgramAPIKey(QStringLiteral("  dg-fake-key \n"));
        QCOMPARE(rig.secrets.items.value({"app.orivox.Orivox", "deepgramAPIKey"}),
                 QByteArray("dg-fake-key"));
        QVERIFY(rig.state->hasDeepgramAPIKey());
        // Three saves, one signal: the blank and the refused save changed nothing and must not
        // announce a change.
        QCOMPARE(hasKey.count(), 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, while the waits and queued
// calls still get an event loop. The include below it is needed because a class with Q_OBJECT is
// defined in this source file and moc's output has to be compiled with it.
QTEST_GUILESS_MAIN(DictationControllerTest)
#include "tst_dictationcontroller.moc"
