// Begin, end, confirm, cancel and shortcut presses in random order against connections
// that are refused, dropped, slow or late. The invariants hold whatever the order.
#include "input/FnPushToTalkMonitor.h"
#include "tests/support/DictationRig.h"
#include "tests/support/FakeEventMonitors.h"

#include <QRandomGenerator>
#include <QTest>

using namespace orivox;
using namespace orivox::test;
using Kind = DictationPhase::Kind;

namespace {

// Five equally likely draws: 0, 1 and 2 pick a faulty connection, while 3 and 4 both reach the
// default, so about two in five connections can finish normally.
ConnectionScript randomConnection(QRandomGenerator& random) {
    switch (random.bounded(5)) {
    case 0: // refused key
        return ConnectionScript{401, "{\"err_code\":\"INVALID_AUTH\"}", {}};
    case 1: // drops mid-stream
        return ConnectionScript{std::nullopt,
                                {},
                                {scriptStep("waitForAudio", 200), QJsonObject{{"results", "cut"}},
                                 scriptStep("drop", true)}};
    case 2: // results long after the end of audio, past the finishing wait
        return ConnectionScript{std::nullopt,
                                {},
                                {scriptStep("waitForCloseStream", true), scriptStep("sleep", 1900),
                                 QJsonObject{{"results", "late"}, {"isFinal", true}},
                                 scriptStep("metadata", true)}};
    default: { // a normal dictation, answering after a random delay
        // Gives 0 to 299. This second draw happens only in this branch, so the kind of connection
        // chosen also shifts every later value taken from the shared generator.
        const int delay = int(random.bounded(300));
        return ConnectionScript{std::nullopt,
                                {},
                                {scriptStep("waitForAudio", 64),
                                 QJsonObject{{"results", "interim"}},
                                 scriptStep("waitForCloseStream", true), scriptStep("sleep", delay),
                                 QJsonObject{{"results", "make it so"}, {"isFinal", true}},
                                 scriptStep("metadata", true), scriptStep("close", 1000)}};
    }
    }
}

} // namespace

class DictationControllerRandomTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomOrder() {
        // The fixed seed repeats the same scripts and actions on each run, though real timing can
        // still vary. Adding, removing or reordering a draw changes everything after it.
        QRandomGenerator random(20261218);
        SpeechScript script;
        script.connections.clear();
        for (int i = 0; i < 80; ++i) {
            script.connections.append(randomConnection(random));
        }
        DictationRig rig(script);
        FakeEventMonitors monitors;
        FnPushToTalkMonitor monitor(*rig.state, monitors);
        monitor.start();

        QStringList violations;
        // Phase at the latest phaseChanged signal. The signal handler compares it with the new
        // phase, and the paste hook reads it as the current one.
        Kind last = Kind::idle;
        bool cancelledSinceBegin = false;
        int successes = 0;

        QObject::connect(rig.state.get(), &AppState::phaseChanged, [&] {
            const Kind now = rig.phase();
            // Processing alone is not enough to spot a begin, since pasting also happens in that
            // phase, so the status text decides. If that text changes in the application,
            // cancelledSinceBegin is never reset and later valid pastes are reported.
            const bool begun = now == Kind::processing &&
                               rig.state->statusMessage() == QStringLiteral("Connecting securely");
            if (begun) {
                // A repeated signal with the same phase and text would also land here, because
                // last is then already processing.
                if (last != Kind::idle && last != Kind::success && last != Kind::failure) {
                    violations << QStringLiteral("a dictation began while another was running");
                }
                cancelledSinceBegin = false;
            }
            // A cancel shows up as a failure with this text; other failures leave the flag alone.
            if (now == Kind::failure && rig.state->statusMessage() == QStringLiteral("Cancelled")) {
                cancelledSinceBegin = true;
            }
            if (now == Kind::success) {
                ++successes;
            }
            // Checked at the moment idle is announced, so the engine must be stopped and its tap
            // removed before that signal.
            if (now == Kind::idle && (rig.engine.isRunning() || rig.engine.tapCount() != 0)) {
                violations << QStringLiteral("the microphone was left on in idle");
            }
            if (rig.engine.tapCount() > 1) {
                violations << QStringLiteral("two microphone taps at once");
            }
            // Must stay last, as the begin check above needs the previous phase.
            last = now;
        });
        // Runs when a keystroke is posted. Because last must still be processing or reviewing, the
        // paste has to come before success is announced.
        rig.poster.onPost = [&](const platform::Keystroke&) {
            if (cancelledSinceBegin) {
                violations << QStringLiteral("pasted after a cancel");
            }
            if (last != Kind::processing && last != Kind::reviewing) {
                violations << QStringLiteral("pasted outside a finishing or reviewing dictation");
            }
        };

        namespace Flag = platform::ModifierFlag;
        // A full press and release with no wait between them.
        const auto press = [&] {
            monitors.pressGlobal(
                {platform::KeyEvent::Type::flagsChanged, 63, Flag::function, false});
            monitors.pressGlobal({platform::KeyEvent::Type::flagsChanged, 63, 0, false});
        };

        // Stops at the first violation, so the report stays close to its cause.
        for (int i = 0; i < 300 && violations.isEmpty(); ++i) {
            switch (random.bounded(10)) {
            case 0: rig.state->beginDictation(); break;
            case 1: rig.state->endDictation(); break;
            case 2: rig.state->confirmIntent(); break;
            case 3: rig.state->cancelDictation(); break;
            case 4:
            case 5: press(); break;
            case 6: rig.state->setIntentCheckEnabled(random.bounded(2) == 0); break;
            case 7:
                rig.state->setActivationMode(random.bounded(3) == 0 ? ActivationMode::holdToSpeak
                                                                    : ActivationMode::tapToToggle);
                break;
            default:
                // Draws 8 and 9 land here. A bound of 0 to 3 feeds one to four buffers: a draw of
                // 2 feeds three.
                for (int b = int(random.bounded(4)); b >= 0; --b) {
                    rig.feedBuffer();
                }
                break;
            }
            // Keeps the event loop running for 0 to 119 ms so replies and timers can interleave
            // with the actions. At about 60 ms on average, 300 steps take roughly 18 seconds.
            QTest::qWait(int(random.bounded(120)));
        }
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(u'\n')));

        // Whatever was going on ends back in idle with the microphone off.
        rig.state->cancelDictation();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::idle, 8000));
        QVERIFY(!rig.engine.isRunning());
        QCOMPARE(rig.engine.tapCount(), 0);
        // Each success must match exactly one paste, which catches both a lost and a doubled one.
        QCOMPARE(rig.pastes(), successes);
        // Checked again because the handlers kept recording during the wind-down.
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(u'\n')));
        QVERIFY(successes > 0); // the run did reach the paste at least once
    }
};

QTEST_GUILESS_MAIN(DictationControllerRandomTest)
#include "tst_dictationcontroller_random.moc"
