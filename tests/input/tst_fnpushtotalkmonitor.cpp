#include "input/FnPushToTalkMonitor.h"
#include "tests/support/DictationRig.h"
#include "tests/support/FakeEventMonitors.h"

#include <QTest>

using namespace orivox;
using namespace orivox::test;
using platform::KeyEvent;
using Kind = DictationPhase::Kind;
using Type = KeyEvent::Type;
namespace Flag = platform::ModifierFlag;

namespace {
constexpr quint16 space = 49;
constexpr quint16 escape = 53;
constexpr quint16 fnKey = 63;

KeyEvent flags(quint64 f) {
    return KeyEvent{Type::flagsChanged, fnKey, f, false};
}
KeyEvent down(quint16 code, quint64 f = 0, bool repeat = false) {
    return KeyEvent{Type::keyDown, code, f, repeat};
}
// A dictation began: connecting, or (on a loaded machine, where the connection may be
// under way before we look) already listening.
bool began(const DictationRig& rig) {
    return rig.phase() == DictationPhase::Kind::processing ||
           rig.phase() == DictationPhase::Kind::listening;
}

KeyEvent up(quint16 code, quint64 f = 0) {
    return KeyEvent{Type::keyUp, code, f, false};
}
} // namespace

Q_DECLARE_METATYPE(orivox::platform::KeyEvent)

class FnPushToTalkMonitorTest : public QObject {
    Q_OBJECT

    struct Setup {
        DictationRig rig{SpeechScript::finalOnClose("hello world")};
        FakeEventMonitors monitors;
        FnPushToTalkMonitor monitor{*rig.state, monitors};

        Setup(ActivationMode mode, DictationShortcut shortcut = {}) {
            rig.state->setActivationMode(mode);
            rig.state->setShortcut(shortcut);
            rig.state->setIntentCheckEnabled(false);
            monitor.start();
        }
    };

private Q_SLOTS:
    void fnHoldToSpeak() {
        Setup s(ActivationMode::holdToSpeak);
        s.monitors.pressGlobal(flags(Flag::function));
        QVERIFY(began(s.rig));
        QVERIFY(s.rig.waitFor(Kind::listening));
        // Shift joining Fn changes nothing; letting go of Fn ends even with Shift held.
        s.monitors.pressGlobal(flags(Flag::function | Flag::shift));
        QCOMPARE(s.rig.phase(), Kind::listening);
        s.rig.feedBuffer();
        s.monitors.pressGlobal(flags(Flag::shift));
        QCOMPARE(s.rig.phase(), Kind::processing);
        QCOMPARE(s.rig.state->statusMessage(), QStringLiteral("Finishing"));
        QVERIFY(s.rig.waitFor(Kind::success));
    }

    void repeatedFlagReportsBeginOnce() {
        Setup s(ActivationMode::holdToSpeak);
        s.monitors.pressGlobal(flags(Flag::function | Flag::capsLock));
        s.monitors.pressGlobal(flags(Flag::function));
        QVERIFY(s.rig.waitFor(Kind::listening));
        QTest::qWait(50);
        QCOMPARE(s.rig.server.connections().size(), 1);
        QCOMPARE(s.rig.secrets.reads, 1); // the launch read; the begin uses the key in memory
    }

    void keyShortcutHoldToSpeak() {
        Setup s(ActivationMode::holdToSpeak,
                DictationShortcut(space, DictationShortcut::Modifiers::option));
        // Extra modifiers: no match.
        s.monitors.pressGlobal(down(space, Flag::option | Flag::shift));
        QCOMPARE(s.rig.phase(), Kind::idle);
        s.monitors.pressGlobal(down(space, Flag::option | Flag::capsLock));
        QVERIFY(began(s.rig));
        QVERIFY(s.rig.waitFor(Kind::listening));
        s.monitors.pressGlobal(down(space, Flag::option, /*repeat=*/true));
        s.monitors.pressGlobal(down(space, Flag::option, /*repeat=*/true));
        QCOMPARE(s.rig.phase(), Kind::listening);
        s.rig.feedBuffer();
        // ⌥ released first: the Space release still ends.
        s.monitors.pressGlobal(flags(0));
        QCOMPARE(s.rig.phase(), Kind::listening);
        s.monitors.pressGlobal(up(space, 0));
        QCOMPARE(s.rig.phase(), Kind::processing);
        QVERIFY(!s.monitor.shortcutIsDown());
        // Finished before the rig goes: an AppState destroyed while finishing leaves its
        // send loop running against the destroyed speech client.
        QVERIFY(s.rig.waitFor(Kind::success));
    }

    void tapToToggle() {
        Setup s(ActivationMode::tapToToggle);
        s.rig.state->setIntentCheckEnabled(true);
        s.monitors.pressGlobal(flags(Flag::function));
        QVERIFY(began(s.rig));
        s.monitors.pressGlobal(flags(0));
        QVERIFY(s.rig.waitFor(Kind::listening));
        s.rig.feedBuffer();
        s.monitors.pressGlobal(flags(Flag::function)); // second press ends
        QCOMPARE(s.rig.phase(), Kind::processing);
        s.monitors.pressGlobal(flags(0)); // its release does nothing
        // A press while finishing (which waits for the server, so for this thread) does
        // nothing, but its release is still tracked.
        s.monitors.pressGlobal(flags(Flag::function));
        QVERIFY(s.monitor.shortcutIsDown());
        QCOMPARE(s.rig.phase(), Kind::processing);
        s.monitors.pressGlobal(flags(0));
        QVERIFY(!s.monitor.shortcutIsDown());
        QVERIFY(s.rig.waitFor(Kind::reviewing));
        s.monitors.pressGlobal(flags(Flag::function)); // a press while reviewing confirms
        QCOMPARE(s.rig.phase(), Kind::success);
        QCOMPARE(s.rig.pastes(), 1);
    }

    void escapeCancelsEverywhere() {
        Setup s(ActivationMode::tapToToggle,
                DictationShortcut(space, DictationShortcut::Modifiers::option));
        s.monitors.pressGlobal(down(space, Flag::option));
        QVERIFY(s.rig.waitFor(Kind::listening));
        s.monitors.pressGlobal(down(escape, Flag::command | Flag::shift));
        QCOMPARE(s.rig.phase(), Kind::failure);
        QCOMPARE(s.rig.state->statusMessage(), QStringLiteral("Cancelled"));
    }

    void localEventsAreSwallowedForTheShortcutKeyAndEscape_data() {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<bool>("swallowed");
        // Typed into our own text fields: only the shortcut's chord is taken.
        QTest::newRow("plain space (same key code)") << down(space) << false;
        QTest::newRow("space release after a plain space") << up(space) << false;
        QTest::newRow("shift space") << down(space, Flag::shift) << false;
        QTest::newRow("escape while idle") << down(escape) << true;
        QTest::newRow("another key") << down(0, Flag::option) << false;
        QTest::newRow("flag change") << flags(Flag::option) << false;
    }

    void localEventsAreSwallowedForTheShortcutKeyAndEscape() {
        QFETCH(KeyEvent, event);
        QFETCH(bool, swallowed);
        Setup s(ActivationMode::tapToToggle,
                DictationShortcut(space, DictationShortcut::Modifiers::option));
        QCOMPARE(s.monitors.dispatchLocal(event), swallowed);
        QCOMPARE(s.rig.phase(), Kind::idle); // none of these starts a dictation
    }

    // The chord's press and its release are both taken, also when the modifier goes up
    // before the key; a plain press afterwards is typed again.
    void theShortcutsPressAndReleaseAreSwallowed() {
        Setup s(ActivationMode::holdToSpeak,
                DictationShortcut(space, DictationShortcut::Modifiers::option));
        QVERIFY(s.monitors.dispatchLocal(down(space, Flag::option)));
        QVERIFY(s.rig.waitFor(Kind::listening));
        QVERIFY(s.monitors.dispatchLocal(down(space, Flag::option, true)));
        QVERIFY(!s.monitors.dispatchLocal(flags(0)));
        QVERIFY(s.monitors.dispatchLocal(down(space, 0, true)));
        QVERIFY(s.monitors.dispatchLocal(up(space)));
        QVERIFY(!s.monitors.dispatchLocal(down(space)));
        QVERIFY(!s.monitors.dispatchLocal(up(space)));
    }

    void modifierOnlyShortcutSwallowsOnlyEscape() {
        Setup s(ActivationMode::tapToToggle);
        QVERIFY(!s.monitors.dispatchLocal(down(space)));
        QVERIFY(s.monitors.dispatchLocal(down(escape)));
        // Fn pressed in our own window works through the local flags monitor.
        QVERIFY(!s.monitors.dispatchLocal(flags(Flag::function)));
        QVERIFY(began(s.rig));
        QVERIFY(s.rig.waitFor(Kind::listening));
    }

    void standsAsideWhileRecording() {
        Setup s(ActivationMode::holdToSpeak,
                DictationShortcut(space, DictationShortcut::Modifiers::option));
        s.monitors.pressGlobal(down(space, Flag::option));
        QVERIFY(s.rig.waitFor(Kind::listening));
        QVERIFY(s.monitor.shortcutIsDown());

        s.rig.state->setIsCapturingShortcut(true);
        QVERIFY(!s.monitors.dispatchLocal(down(escape)));
        QVERIFY(!s.monitors.dispatchLocal(down(space, Flag::option)));
        QVERIFY(!s.monitor.shortcutIsDown());
        s.monitors.pressGlobal(up(space));
        s.monitors.pressGlobal(down(escape));
        QCOMPARE(s.rig.phase(), Kind::listening);

        s.rig.state->setIsCapturingShortcut(false);
        s.monitors.pressGlobal(down(escape));
        QCOMPARE(s.rig.phase(), Kind::failure);
    }

    // A shortcut with neither a key nor a modifier would start on any modifier press and
    // never end: it is never read from the settings nor taken from a caller.
    void shortcutWithoutKeyOrModifierIsNeverUsed() {
        DictationRig rig;
        rig.defaults.set(AppState::dictationShortcutKey, QByteArray(R"({"modifiers":0})"));
        rig.state = std::make_unique<AppState>(
            AppState::Environment{&rig.defaults, KeychainStore(rig.secrets), &rig.engine,
                                  rig.deepgram.get(), rig.inserter.get(), &rig.log, &rig.clock});
        QCOMPARE(rig.state->shortcut(), DictationShortcut());
        rig.state->setShortcut(DictationShortcut(std::nullopt, DictationShortcut::Modifiers()));
        QCOMPARE(rig.state->shortcut(), DictationShortcut());
        rig.state->setActivationMode(ActivationMode::holdToSpeak);
        rig.state->setIntentCheckEnabled(false);
        FakeEventMonitors monitors;
        FnPushToTalkMonitor monitor(*rig.state, monitors);
        monitor.start();

        monitors.pressGlobal(flags(Flag::shift));
        monitors.pressGlobal(flags(0));
        QCOMPARE(rig.phase(), Kind::idle);
        // Fn, the default, works in its place and ends on release.
        monitors.pressGlobal(flags(Flag::function));
        QVERIFY(rig.waitFor(Kind::listening));
        rig.feedBuffer();
        monitors.pressGlobal(flags(0));
        QCOMPARE(rig.phase(), Kind::processing);
        QVERIFY(rig.waitFor(Kind::success));
    }

    // A shortcut with a key is taken from the window in front while it is in use: given
    // back while a new one is recorded or dictation is off, and taken anew when it changes.
    void shortcutKeyIsTakenFromOtherApplicationsWhileInUse() {
        using platform::KeyCombination;
        using M = DictationShortcut::Modifiers;
        const KeyCombination controlOptionSpace{space, Flag::control | Flag::option};
        std::optional<FnPushToTalkMonitor> monitor;
        DictationRig rig;
        FakeEventMonitors monitors;
        rig.state->setShortcut(DictationShortcut(space, {M::control, M::option}));
        monitor.emplace(*rig.state, monitors);
        QCOMPARE(monitors.grabRequests.size(), 0); // nothing before start()
        monitor->start();
        QCOMPARE(monitors.grabbed, controlOptionSpace);

        rig.state->setIsCapturingShortcut(true);
        QCOMPARE(monitors.grabbed, std::nullopt);
        rig.state->setIsCapturingShortcut(false);
        QCOMPARE(monitors.grabbed, controlOptionSpace);

        rig.state->setIsEnabled(false);
        QCOMPARE(monitors.grabbed, std::nullopt);
        rig.state->setShortcut(DictationShortcut(2, {M::command, M::shift}));
        QCOMPARE(monitors.grabbed, std::nullopt);
        rig.state->setIsEnabled(true);
        QCOMPARE(monitors.grabbed, (KeyCombination{2, Flag::command | Flag::shift}));

        // Modifier-only shortcuts have no key to take; Escape must reach every application.
        rig.state->setShortcut(DictationShortcut());
        QCOMPARE(monitors.grabbed, std::nullopt);
        rig.state->setShortcut(DictationShortcut(std::nullopt, {M::control, M::option}));
        QCOMPARE(monitors.grabbed, std::nullopt);
        rig.state->setShortcut(DictationShortcut(escape, M::control));
        QCOMPARE(monitors.grabbed, std::nullopt);
        // Fn goes along: whether it can be taken is the key source's business.
        rig.state->setShortcut(DictationShortcut(0, M::function));
        QCOMPARE(monitors.grabbed, (KeyCombination{0, Flag::function}));

        monitor.reset();
        QCOMPARE(monitors.grabbed, std::nullopt);
        // Gone with the monitor: later changes ask for nothing.
        const qsizetype requests = monitors.grabRequests.size();
        rig.state->setShortcut(DictationShortcut(space, M::option));
        QCOMPARE(monitors.grabRequests.size(), requests);
    }

    // A stored shortcut the recorder would refuse (from an older version, or written by
    // hand) is neither taken from the other applications nor acted on: Left keeps moving
    // the cursor everywhere, Ctrl+V keeps pasting. A usable one works again at once.
    void storedShortcutTheRecorderRefusesIsLeftAlone_data() {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint64>("flags");
        QTest::newRow("Left alone") << 0x7B << quint64(0);
        QTest::newRow("Return alone") << 0x24 << quint64(0);
        QTest::newRow("Ctrl+V") << 9 << quint64(Flag::control);
        QTest::newRow("Shift+Insert") << 0x72 << quint64(Flag::shift);
    }
    void storedShortcutTheRecorderRefusesIsLeftAlone() {
        QFETCH(int, keyCode);
        QFETCH(quint64, flags);
        const auto code = quint16(keyCode);
        Setup s(ActivationMode::tapToToggle,
                DictationShortcut(code, DictationShortcut::Modifiers::fromEventFlags(flags)));
        QCOMPARE(s.monitors.grabbed, std::nullopt);
        s.monitors.pressGlobal(down(code, flags));
        s.monitors.pressGlobal(up(code, flags));
        // Nor swallowed in our own windows: the practice area gets its Left.
        QVERIFY(!s.monitors.dispatchLocal(down(code, flags)));
        QTest::qWait(50);
        QCOMPARE(s.rig.phase(), Kind::idle);

        s.rig.state->setShortcut(DictationShortcut(code, DictationShortcut::Modifiers::option));
        QCOMPARE(s.monitors.grabbed, (platform::KeyCombination{code, Flag::option}));
    }

    void refusedGlobalMonitorsLeaveLocalOnesAndTeardownRemovesAll() {
        DictationRig rig;
        FakeEventMonitors monitors;
        monitors.refuseGlobalMonitors = true;
        {
            FnPushToTalkMonitor monitor(*rig.state, monitors);
            monitor.start();
            QVERIFY(monitors.dispatchLocal(down(escape)));
        }
        QCOMPARE(monitors.removed.size(), 3);
        QVERIFY(!monitors.dispatchLocal(down(escape)));
    }
};

QTEST_GUILESS_MAIN(FnPushToTalkMonitorTest)
#include "tst_fnpushtotalkmonitor.moc"
