/*
 * Feeds made-up key events to a ShortcutRecorder and checks what it captures, refuses, swallows
 * and reports. Key events travel as Step values through Recording::send, which hands them to the
 * fake monitors; the recorder answers with signals and a beep callback that Recording collects.
 * Nothing is captured until beginRecording() has run, and an accepted shortcut, Escape, cancel()
 * or destruction ends the recording. The data-driven tests compare shortcuts in their JSON form,
 * with an empty array meaning that nothing was captured. The last test joins the recorder to an
 * AppState and a running push-to-talk monitor that share one set of fake monitors.
 */
#include "input/FnPushToTalkMonitor.h"
#include "input/ShortcutRecorder.h"
#include "tests/support/DictationRig.h"
#include "tests/support/FakeEventMonitors.h"

#include <QSignalSpy>
#include <QTest>

using namespace orivox;
using namespace orivox::test;
using platform::KeyEvent;
using Type = KeyEvent::Type;
using Modifiers = DictationShortcut::Modifiers;
namespace Flag = platform::ModifierFlag;

namespace {
// These key codes turn up again as bare numbers in refusal_data, for example 40 for K, 49 for
// Space and 0x7B for Left, so a change here has to be made there too.
constexpr quint16 kKey = 40;
constexpr quint16 space = 49;
constexpr quint16 escape = 53;
constexpr quint16 fnKey = 63;
constexpr quint16 leftControl = 0x3B;
constexpr quint16 f5 = 0x60;
constexpr quint16 leftArrow = 0x7B;
constexpr quint16 upArrow = 0x7E;
constexpr quint16 pageDown = 0x79;
constexpr quint16 home = 0x73;
constexpr quint16 digit1 = 18;
constexpr quint16 vKey = 9;
constexpr quint16 insertKey = 0x72;

// One key event and where it arrives: in one of our windows (the local monitors) or only
// through the input devices (the global ones, as Fn does).
struct Step {
    // False sends the event to the local monitors, which can swallow it; true sends it to the
    // global ones.
    bool global = false;
    KeyEvent event;
};
using Steps = QList<Step>;

Step local(Type type, quint16 code, quint64 flags = 0) {
    return Step{false, KeyEvent{type, code, flags, false}};
}
// Press and release share the event type and key code, and only the flags differ: the function
// flag while Fn is down, 0 once it is up. The recorder has nothing else to tell them apart by.
Step fn(bool down) {
    return Step{true, KeyEvent{Type::flagsChanged, fnKey, down ? Flag::function : 0, false}};
}
// A press without its release. Tests that care about the release add a keyUp step through local().
Step press(quint16 code, quint64 flags = 0) {
    return local(Type::keyDown, code, flags);
}

// Expected values go through the same toJson() as the captured shortcut, so the comparison covers
// the form that is written to the settings. It also leaves the empty array free to mean "nothing
// recorded".
QByteArray json(std::optional<quint16> keyCode, Modifiers modifiers) {
    return DictationShortcut(keyCode, modifiers).toJson();
}

// A recorder over fake monitors that counts its beeps and keeps what it reports.
struct Recording {
    // Declared ahead of the recorder because members are destroyed in reverse order: the recorder
    // takes its monitors out of this object while it is being destroyed.
    FakeEventMonitors monitors;
    int beeps = 0;
    // Before the recorder: it still reports to them while it goes.
    QList<bool> states;
    QList<DictationShortcut> captured;
    // The second argument is called for each refused key, in place of a real bell.
    ShortcutRecorder recorder{monitors, [this] { ++beeps; }};

    Recording() {
        // The recorder is its own context object, so both connections last as long as it does, and
        // a signal sent from its destructor still reaches the lists above.
        QObject::connect(&recorder, &ShortcutRecorder::isRecordingChanged, &recorder,
                         [this](bool r) { states.append(r); });
        QObject::connect(&recorder, &ShortcutRecorder::captured, &recorder,
                         [this](const DictationShortcut& s) { captured.append(s); });
    }

    // True when a local monitor swallowed it.
    bool send(const Step& step) {
        // Only a local dispatch has an answer to give. A global step returns false whatever the
        // recorder made of it, so a false result for fn() says nothing about the recorder.
        if (step.global) {
            monitors.pressGlobal(step.event);
            return false;
        }
        return monitors.dispatchLocal(step.event);
    }
};
} // namespace

// Lets a list of steps be a test data column. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Steps)

class ShortcutRecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the keys sent, the JSON expected, whether recording goes on, and the number
    // of beeps. The last two go together: a refused key beeps and recording continues, while a
    // captured shortcut or Escape ends it without a beep of its own.
    void records_data() {
        QTest::addColumn<Steps>("steps");
        // Empty: nothing recorded.
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<int>("beeps");

        const quint64 superShift = Flag::command | Flag::shift;
        QTest::newRow("Super+Shift+K")
            << Steps{press(kKey, superShift)} << json(kKey, {Modifiers::command, Modifiers::shift})
            << false << 0;
        // Caps Lock is a state that may be on during any press. If it were kept in the shortcut,
        // the chord would depend on it; here only Control ends up in the JSON.
        QTest::newRow("Caps Lock does not count as a modifier")
            << Steps{press(kKey, Flag::capsLock | Flag::control)} << json(kKey, Modifiers::control)
            << false << 0;
        QTest::newRow("bare K beeps and goes on")
            << Steps{press(kKey)} << QByteArray() << true << 1;
        // Caps Lock is dropped before the check for a modifier, so the digit counts as bare and is
        // refused like K.
        QTest::newRow("bare digit with Caps Lock beeps")
            << Steps{press(digit1, Flag::capsLock)} << QByteArray() << true << 1;
        // Two refusals give two beeps, and the third press is captured. The refused keys leave
        // nothing behind in the result.
        QTest::newRow("after a bare key, a key with a modifier")
            << Steps{press(kKey), press(kKey), press(space, Flag::control | Flag::option)}
            << json(space, {Modifiers::control, Modifiers::option}) << false << 2;
        QTest::newRow("Escape cancels") << Steps{press(escape)} << QByteArray() << false << 0;
        // Shift+Escape would pass as a key with a modifier, so Escape has to be recognised before
        // the event is considered as a shortcut.
        QTest::newRow("Escape with a modifier cancels too")
            << Steps{press(escape, Flag::shift)} << QByteArray() << false << 0;
        // A function key types no text, so it needs no modifier, unlike K or a digit.
        QTest::newRow("F5 alone") << Steps{press(f5)} << json(f5, {}) << false << 0;
        QTest::newRow("Shift+F5") << Steps{press(f5, Flag::shift)} << json(f5, Modifiers::shift)
                                  << false << 0;
        // A key that moves the cursor or edits, taken from every other application, would
        // stop working there: alone it is refused; with a modifier it may be the shortcut.
        QTest::newRow("left arrow alone") << Steps{press(leftArrow)} << QByteArray() << true << 1;
        QTest::newRow("Page Down alone") << Steps{press(pageDown)} << QByteArray() << true << 1;
        QTest::newRow("Home alone") << Steps{press(home)} << QByteArray() << true << 1;
        QTest::newRow("Ctrl+Left") << Steps{press(leftArrow, Flag::control)}
                                   << json(leftArrow, Modifiers::control) << false << 0;
        QTest::newRow("after a refused arrow, Alt+Up")
            << Steps{press(upArrow), press(upArrow, Flag::option)}
            << json(upArrow, Modifiers::option) << false << 1;
        // The paste chords are how Orivox, and the applications, paste.
        QTest::newRow("Ctrl+V") << Steps{press(vKey, Flag::control)} << QByteArray() << true << 1;
        QTest::newRow("Ctrl+Shift+V")
            << Steps{press(vKey, Flag::control | Flag::shift)} << QByteArray() << true << 1;
        QTest::newRow("Shift+Insert")
            << Steps{press(insertKey, Flag::shift)} << QByteArray() << true << 1;
        // The paste chords are matched on their exact modifiers: adding Alt to Ctrl+V makes it an
        // ordinary chord that may be recorded.
        QTest::newRow("Ctrl+Alt+V is no paste chord")
            << Steps{press(vKey, Flag::control | Flag::option)}
            << json(vKey, {Modifiers::control, Modifiers::option}) << false << 0;
        // Fn alone is captured when it is let go, not when it goes down, because until then a key
        // may still follow and turn it into a chord such as Fn+Space.
        QTest::newRow("Fn pressed and let go")
            << Steps{fn(true), fn(false)} << json(std::nullopt, Modifiers::function) << false << 0;
        // Pending Fn is cleared by the key: letting go of Fn afterwards records nothing more.
        QTest::newRow("Fn held with Space")
            << Steps{fn(true), press(space, Flag::function), fn(false)}
            << json(space, Modifiers::function) << false << 0;
        // A release counts only after a press seen during this recording. Otherwise an Fn held
        // since before the start would be captured by accident.
        QTest::newRow("Fn let go that never went down")
            << Steps{fn(false)} << QByteArray() << true << 0;
        // Of the modifiers, Fn is the one captured by itself here. Control going down and up is
        // neither recorded nor refused, so there is no beep.
        QTest::newRow("Control alone records nothing")
            << Steps{local(Type::flagsChanged, leftControl, Flag::control),
                     local(Type::flagsChanged, leftControl, 0)}
            << QByteArray() << true << 0;
        // Escape ends the recording while Fn is still pending, and the release that follows must
        // not bring the shortcut back.
        QTest::newRow("Fn then Escape cancels")
            << Steps{fn(true), press(escape, Flag::function), fn(false)} << QByteArray() << false
            << 0;
    }

    void records() {
        QFETCH(Steps, steps);
        QFETCH(QByteArray, expected);
        QFETCH(bool, stillRecording);
        QFETCH(int, beeps);

        Recording r;
        r.recorder.beginRecording();
        // The signal arrives during beginRecording() itself, with no event loop running in
        // between.
        QCOMPARE(r.states, QList<bool>{true});
        for (const Step& step : steps) {
            r.send(step);
        }
        QCOMPARE(r.recorder.isRecording(), stillRecording);
        QCOMPARE(r.beeps, beeps);
        // One true at the start and at most one false at the end: refused keys in the middle
        // announce no change.
        QCOMPARE(r.states, (stillRecording ? QList<bool>{true} : QList<bool>{true, false}));
        if (expected.isEmpty()) {
            QVERIFY(r.captured.isEmpty());
        } else {
            QCOMPARE(r.captured.size(), 1);
            QCOMPARE(r.captured.first().toJson(), expected);
        }
        // Once recording ends the recorder leaves every key alone.
        if (!stillRecording) {
            // Recording has ended by removing its monitors, so the Super+K below, which would be a
            // valid shortcut during recording, is neither swallowed nor captured, and the Fn press
            // and release add nothing either.
            QCOMPARE(r.monitors.installedCount(), 0);
            QVERIFY(!r.send(press(kKey, Flag::command)));
            r.send(fn(true));
            r.send(fn(false));
            QCOMPARE(r.captured.size(), expected.isEmpty() ? 0 : 1);
        }
    }

    // The one rule, for recorded and stored shortcuts alike, and the words it gives.
    void refusal_data() {
        // A signed int, so that -1 can stand for a shortcut without a key; refusal() turns it into
        // nullopt.
        QTest::addColumn<int>("keyCode");
        // The raw bits of Modifiers, not the event flags. As the rows show, 1 is Super, 2 Alt, 4
        // Control, 8 Shift and 16 Fn, so 4 | 8 is Ctrl+Shift and 15 is the first four together.
        QTest::addColumn<qulonglong>("modifiers");
        QTest::addColumn<QString>("words"); // empty: may be the shortcut
        // Only a fragment of each sentence is compared, which ties a row to the reason for the
        // refusal and leaves the rest of the wording free.
        const QString moves = QStringLiteral("alone would stop working as");
        const QString types = QStringLiteral("alone would stop typing it");
        const QString pastes = QStringLiteral("pastes, in Orivox");
        struct Row {
            const char* name;
            int key;
            qulonglong modifiers;
            QString words;
        };
        // The rows run from refused to allowed. Neighbouring cases mark the borders: Shift+Insert
        // is refused while Shift+Ctrl+Insert is not, and Left is refused alone but allowed with
        // Control or Fn.
        const Row rows[] = {
            {"Left", 0x7B, 0, moves},
            {"Right", 0x7C, 0, moves},
            {"Down", 0x7D, 0, moves},
            {"Up", 0x7E, 0, moves},
            {"Home", 0x73, 0, moves},
            {"End", 0x77, 0, moves},
            {"Page Up", 0x74, 0, moves},
            {"Page Down", 0x79, 0, moves},
            {"Delete", 0x75, 0, moves},
            {"Backspace", 0x33, 0, moves},
            {"Return", 0x24, 0, moves},
            {"keypad Enter", 0x4C, 0, moves},
            {"Tab", 0x30, 0, moves},
            {"Insert", 0x72, 0, moves},
            {"K", 40, 0, types},
            {"Space", 49, 0, types},
            {"Ctrl+V", 9, 4, pastes},
            {"Ctrl+Shift+V", 9, 4 | 8, pastes},
            {"Shift+Insert", 0x72, 8, pastes},
            {"F1", 0x7A, 0, {}},
            {"F5", 0x60, 0, {}},
            {"F12", 0x6F, 0, {}},
            {"F13", 0x69, 0, {}},
            {"Ctrl+Left", 0x7B, 4, {}},
            {"Super+V", 9, 1, {}},
            {"Ctrl+Alt+V", 9, 4 | 2, {}},
            {"Shift+Ctrl+Insert", 0x72, 8 | 4, {}},
            {"Fn+Left", 0x7B, 16, {}},
            {"Ctrl+Alt+Shift+Super+Return", 0x24, 15, {}},
        };
        for (const Row& row : rows) {
            QTest::newRow(row.name) << row.key << row.modifiers << row.words;
        }
        QTest::newRow("Fn alone") << -1 << 16ull << QString();
    }

    void refusal() {
        QFETCH(int, keyCode);
        QFETCH(qulonglong, modifiers);
        QFETCH(QString, words);
        const DictationShortcut shortcut(keyCode < 0 ? std::nullopt
                                                     : std::optional<quint16>(quint16(keyCode)),
                                         Modifiers(modifiers));
        const QString said = ShortcutRecorder::refusal(shortcut);
        // Checked in both directions: a row without words requires an empty answer, so a shortcut
        // refused by mistake fails too, and the message shows what was said.
        QVERIFY2(words.isEmpty() ? said.isEmpty() : said.contains(words), qPrintable(said));
        if (!words.isEmpty()) {
            QVERIFY(said.startsWith(shortcut.displayName()));
            // A stored shortcut that is refused gets a text asking for another one; a usable one
            // gets an empty string from both functions.
            QVERIFY(ShortcutRecorder::storedRefusal(shortcut).startsWith(
                QStringLiteral("Choose another shortcut")));
        } else {
            QCOMPARE(ShortcutRecorder::storedRefusal(shortcut), QString());
        }
    }

    // The bell says no, the tooltip says why, until recording ends.
    void refusedKeysAreExplained() {
        Recording r;
        QSignalSpy tip(&r.recorder, &ShortcutRecorder::toolTipChanged);
        r.recorder.beginRecording();
        r.send(press(vKey, Flag::control));
        QCOMPARE(r.beeps, 1);
        // A lower bound, since beginRecording() may change the tooltip as well as the refusal.
        QVERIFY(tip.count() >= 1);
        QCOMPARE(r.recorder.lastRefusal(),
                 ShortcutRecorder::refusal(DictationShortcut(vKey, Modifiers::control)));
        QCOMPARE(r.recorder.toolTip(), r.recorder.lastRefusal());
        // The newer refusal replaces the older: the tooltip now speaks of Left and no longer of
        // Ctrl+V.
        r.send(press(leftArrow));
        QVERIFY(r.recorder.toolTip().startsWith(QStringLiteral("Left alone")));
        // F5 is accepted, which ends the recording and clears the refusal, so the tooltip returns
        // to its usual text.
        r.send(press(f5));
        QVERIFY(!r.recorder.isRecording());
        QCOMPARE(r.recorder.lastRefusal(), QString());
        QVERIFY(r.recorder.toolTip().startsWith(QStringLiteral("Change dictation shortcut")));
    }

    // Key presses in our windows are the recorder's while it records; modifier changes and
    // releases go on to the window.
    void swallowsOnlyKeyPressesWhileRecording() {
        Recording r;
        QVERIFY(!r.send(press(kKey)));
        r.recorder.beginRecording();
        // A refused key is swallowed as well; otherwise the K would be typed into the window while
        // the bell rings.
        QVERIFY(r.send(press(kKey)));
        QVERIFY(!r.send(local(Type::keyUp, kKey)));
        QVERIFY(!r.send(local(Type::flagsChanged, leftControl, Flag::control)));
        QVERIFY(r.send(press(escape)));
        // The first Escape ended the recording, so the second belongs to the window again.
        QVERIFY(!r.send(press(escape)));
        QCOMPARE(r.beeps, 1);
    }

    void cancelAndDestructionTellListenersRecordingEnded() {
        Recording r;
        r.recorder.cancel();
        QVERIFY(r.states.isEmpty()); // not recording: nothing to end

        r.recorder.beginRecording();
        r.send(fn(true));
        QVERIFY(r.recorder.pendingFunctionKey());
        r.recorder.cancel(); // the focus went elsewhere
        QCOMPARE(r.states, (QList<bool>{true, false}));
        QVERIFY(!r.recorder.pendingFunctionKey());
        // Cancelling forgot the pending Fn, so its late release captures nothing.
        r.send(fn(false));
        QVERIFY(r.captured.isEmpty());

        // Beginning again while recording starts over (pending Fn forgotten), told once.
        r.recorder.beginRecording();
        r.send(fn(true));
        r.recorder.beginRecording();
        QVERIFY(!r.recorder.pendingFunctionKey());
        QCOMPARE(r.states, (QList<bool>{true, false, true}));
        // Still the same number of monitors after the second beginRecording(). If the first set
        // were left in place, each key would be handled twice.
        QCOMPARE(r.monitors.installedCount(), 2);

        // Monitors and list sit outside the inner block so that they outlive the recorder and can
        // be examined once it is gone.
        FakeEventMonitors monitors;
        QList<bool> states;
        {
            ShortcutRecorder recorder(monitors, {});
            connect(&recorder, &ShortcutRecorder::isRecordingChanged, this,
                    [&](bool recording) { states.append(recording); });
            // No cancel() follows: leaving the block destroys the recorder while it records, and
            // listeners must still hear false, or an AppState wired to it would go on believing
            // that a shortcut is being captured.
            recorder.beginRecording();
        }
        QCOMPARE(states, (QList<bool>{true, false}));
        QCOMPARE(monitors.installedCount(), 0);
    }

    void titleAndToolTip() {
        // The name as the rest of the interface writes it, not lower-cased.
        QCOMPARE(ShortcutRecorder::title(QStringLiteral("Fn"), false), QStringLiteral("Fn"));
        QCOMPARE(ShortcutRecorder::title(QStringLiteral("Ctrl+Alt+Space"), false),
                 QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(ShortcutRecorder::title(QStringLiteral("Fn"), true),
                 QStringLiteral("press shortcut"));

        FakeEventMonitors monitors;
        ShortcutRecorder recorder(monitors, {});
        QVERIFY(recorder.functionKeyObservable());
        QCOMPARE(recorder.toolTip(), QStringLiteral("Change dictation shortcut"));

        // The keyboard reporting Fn is unplugged: the next recording says Fn cannot be had.
        monitors.functionKeyObservable = false;
        // The recorder is not told of the change. It looks again when recording begins, which is
        // why the signal is expected after beginRecording() and exactly once.
        QSignalSpy changed(&recorder, &ShortcutRecorder::functionKeyObservableChanged);
        recorder.beginRecording();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!recorder.functionKeyObservable());
        // The warning goes on a line of its own below the usual text, which stays in place.
        QVERIFY(recorder.toolTip().startsWith(QStringLiteral("Change dictation shortcut\n")));
        QVERIFY(recorder.toolTip().contains(QStringLiteral("Fn cannot be recorded")));
    }

    // Where the desktop binds the shortcut itself, only a chord can be bound: Fn, alone or
    // with a key, rings the bell and says why, and recording goes on.
    void recordsOnlyChordsWhereTheDesktopBinds_data() {
        // There is no column for whether recording goes on, because it follows from the JSON:
        // empty means still recording, anything else means ended.
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("beeps");
        QTest::newRow("Fn pressed and let go") << Steps{fn(true), fn(false)} << QByteArray() << 1;
        // One beep for the whole gesture: neither the Space pressed with Fn nor the release of Fn
        // may add a second.
        QTest::newRow("Fn held with Space")
            << Steps{fn(true), press(space, Flag::function), fn(false)} << QByteArray() << 1;
        QTest::newRow("Ctrl+Alt+Space")
            << Steps{press(space, Flag::control | Flag::option)}
            << json(space, {Modifiers::control, Modifiers::option}) << 0;
        QTest::newRow("F5 alone") << Steps{press(f5)} << json(f5, {}) << 0;
        QTest::newRow("after Fn refused, Super+Shift+K")
            << Steps{fn(true), fn(false), press(kKey, Flag::command | Flag::shift)}
            << json(kKey, {Modifiers::command, Modifiers::shift}) << 1;
    }

    void recordsOnlyChordsWhereTheDesktopBinds() {
        QFETCH(Steps, steps);
        QFETCH(QByteArray, expected);
        QFETCH(int, beeps);

        Recording r;
        // Set after the recorder was built, yet its tooltip follows at once, so the recorder asks
        // the monitors rather than remembering the answer.
        r.monitors.desktopBinds = true;
        QVERIFY2(r.recorder.toolTip().contains(QStringLiteral("Fn and a modifier alone cannot be "
                                                              "bound here")),
                 qPrintable(r.recorder.toolTip()));
        r.recorder.beginRecording();
        for (const Step& step : steps) {
            r.send(step);
        }
        QCOMPARE(r.beeps, beeps);
        if (expected.isEmpty()) {
            QVERIFY(r.recorder.isRecording());
            QVERIFY(r.captured.isEmpty());
            // The explanation is the one for Fn alone in both refused rows, also when Space was
            // pressed with it.
            QCOMPARE(r.recorder.lastRefusal(), ShortcutRecorder::chordRefusal(DictationShortcut(
                                                   std::nullopt, Modifiers::function)));
            QVERIFY(r.recorder.toolTip().contains(QStringLiteral("Fn never reaches it")));
        } else {
            QVERIFY(!r.recorder.isRecording());
            QCOMPARE(r.captured.size(), 1);
            QCOMPARE(r.captured.first().toJson(), expected);
        }
    }

    // With the running push-to-talk monitor, wired as the settings window wires it.
    void pushToTalkMonitorStandsAsideAndTheNewShortcutWorksAtOnce() {
        // The order of these locals matters at the end of the test: the monitor goes first, then
        // the recorder with its fake monitors, and last the state that both of them use.
        DictationRig rig;
        rig.state->setActivationMode(ActivationMode::holdToSpeak);
        rig.state->setIntentCheckEnabled(false);
        rig.state->setShortcut(DictationShortcut(space, {Modifiers::control, Modifiers::option}));
        Recording r;
        // Shares the recorder's fake monitors, so an event sent through them can reach both, as it
        // would in the running application.
        FnPushToTalkMonitor monitor(*rig.state, r.monitors);
        monitor.start();
        // This connection is what makes the push-to-talk monitor stand aside: it follows the
        // state's capturing flag and knows nothing of the recorder.
        connect(&r.recorder, &ShortcutRecorder::isRecordingChanged, rig.state.get(),
                &AppState::setIsCapturingShortcut);
        connect(&r.recorder, &ShortcutRecorder::captured, rig.state.get(), &AppState::setShortcut);
        const platform::KeyCombination controlOptionSpace{space, Flag::control | Flag::option};
        QCOMPARE(r.monitors.grabbed, controlOptionSpace);

        // Recording: the old shortcut is given back and starts nothing; Escape reaches the
        // recorder (the monitor would swallow it otherwise) and cancels.
        r.recorder.beginRecording();
        QVERIFY(rig.state->isCapturingShortcut());
        QCOMPARE(r.monitors.grabbed, std::nullopt);
        r.monitors.pressGlobal(KeyEvent{Type::keyDown, space, Flag::control | Flag::option});
        r.send(fn(true));
        QCOMPARE(rig.phase(), DictationPhase::Kind::idle);
        r.send(press(escape));
        QVERIFY(!r.recorder.isRecording());
        QVERIFY(!rig.state->isCapturingShortcut());
        QCOMPARE(r.monitors.grabbed, controlOptionSpace);
        QCOMPARE(rig.phase(), DictationPhase::Kind::idle);

        // Escape outside recording is the monitor's again.
        QVERIFY(r.send(press(escape)));

        r.recorder.beginRecording();
        r.send(press(kKey, Flag::command | Flag::shift));
        QCOMPARE(rig.state->shortcut(),
                 DictationShortcut(kKey, {Modifiers::command, Modifiers::shift}));
        // The captured chord is written to the settings as well as put into effect. Had nothing
        // been written, the empty fallback would fail the comparison.
        QCOMPARE(rig.defaults.data(AppState::dictationShortcutKey).value_or(QByteArray()),
                 json(kKey, {Modifiers::command, Modifiers::shift}));
        QCOMPARE(r.monitors.grabbed, (platform::KeyCombination{kKey, Flag::command | Flag::shift}));
        // The key's own release, after recording ended, ends nothing.
        r.send(local(Type::keyUp, kKey, Flag::command | Flag::shift));
        QCOMPARE(rig.phase(), DictationPhase::Kind::idle);

        // The monitor was not restarted: the new chord starts a dictation through the one already
        // running.
        r.monitors.pressGlobal(KeyEvent{Type::keyDown, kKey, Flag::command | Flag::shift});
        // Either phase will do, since the connection may already be up by the time the test looks.
        QVERIFY(rig.phase() == DictationPhase::Kind::processing ||
                rig.phase() == DictationPhase::Kind::listening);
        QVERIFY(rig.waitFor(DictationPhase::Kind::listening));
        rig.feedBuffer();
        r.monitors.pressGlobal(KeyEvent{Type::keyUp, kKey, Flag::command | Flag::shift});
        // Waits for the end so that the rig is not destroyed while the dictation is still
        // finishing.
        QVERIFY(rig.waitFor(DictationPhase::Kind::success));
    }
};

// Runs without a GUI application, as the events are made up. The include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ShortcutRecorderTest)
#include "tst_shortcut_recorder.moc"
