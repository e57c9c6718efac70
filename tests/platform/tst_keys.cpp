// Key translation, key state, the local event filter and what the key layer does on a
// machine without a display, input devices or uinput. No X server needed.
#include "platform/keys/EvdevKeySource.h"
#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeyboardState.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeystrokePoster.h"
#include "platform/keys/LocalKeyFilter.h"
#include "platform/keys/SyntheticKeystrokes.h"
#include "platform/keys/SystemPermissions.h"
#include "tests/support/KeyEventPrinting.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QWindow>

#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orivox::platform;
using Type = KeyEvent::Type;
using keys::KeyTransition;

namespace {

// The defaults are no modifiers and no repeat, so an expected event spells out just what differs
// from a plain key.
KeyEvent ev(Type type, quint16 code, quint64 flags = 0, bool repeat = false) {
    return KeyEvent{type, code, flags, repeat};
}

// One input to KeyboardState::apply: the kernel's key code, not the virtual code that the
// resulting events carry.
struct Step {
    quint16 evdev;
    KeyTransition transition;
};

// A window that records the key presses that reach it.
class RecordingWindow : public QWindow {
public:
    QList<int> pressed;

protected:
    // Notes the Qt key and does not call the base class. A key swallowed by a monitor never gets
    // here, which is how the tests tell swallowed from handed on.
    void keyPressEvent(QKeyEvent* e) override { pressed.append(e->key()); }
};

// The messages of one logging category, while it lives.
class CategoryRecorder {
public:
    // A message handler is a plain function without an object, so record() finds its recorder
    // through s_current. That pointer is set before the handler is installed, as a message may
    // arrive at once. One recorder may live at a time: a second would take over the pointer and
    // clear it on its way out.
    explicit CategoryRecorder(const char* category) : m_category(category) {
        s_current = this;
        m_previous = qInstallMessageHandler(record);
    }
    // The reverse order of the constructor: the old handler is back before the pointer is cleared,
    // so record() does not meet a null one.
    ~CategoryRecorder() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QList<std::pair<QtMsgType, QString>> messages;

private:
    // Compares the category by its text, not its address. Messages of other categories are dropped
    // while the recorder lives, not passed to the previous handler.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && s_current->m_category == context.category) {
            s_current->messages.append({type, text});
        }
    }
    static inline CategoryRecorder* s_current = nullptr;
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
};

// Points the device paths below root, so the tests do not depend on the machine's real input
// devices or uinput. Nothing is created here; a test that wants the input folder makes it itself.
KeysEnvironment environmentWith(DisplayServer server, const QString& root) {
    KeysEnvironment env;
    env.displayServer = server;
    env.x11Display = ":4095"; // no server listens there
    env.inputDevicesDirectory = root + QStringLiteral("/input");
    env.uinputPath = root + QStringLiteral("/uinput");
    return env;
}

} // namespace

// QTest keeps table columns as QVariant, so the types used in addColumn and QFETCH have to be
// known to the meta-type system.
Q_DECLARE_METATYPE(KeyEvent)
Q_DECLARE_METATYPE(QList<KeyEvent>)
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(std::optional<KeyEvent>)

class TestKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pairs of kernel key code and expected virtual code. The virtual codes follow no formula: 5
    // is 23 but 6 is 22, and A is 0, so zero is a real key and cannot mean "none".
    void translation_data() {
        QTest::addColumn<int>("evdev");
        QTest::addColumn<int>("virtualCode");
        QTest::newRow("A") << KEY_A << 0;
        QTest::newRow("S") << KEY_S << 1;
        QTest::newRow("V") << KEY_V << 9;
        QTest::newRow("Q") << KEY_Q << 12;
        QTest::newRow("1") << KEY_1 << 18;
        QTest::newRow("5") << KEY_5 << 23;
        QTest::newRow("6") << KEY_6 << 22;
        QTest::newRow("0") << KEY_0 << 29;
        QTest::newRow("Return") << KEY_ENTER << 36;
        QTest::newRow("Tab") << KEY_TAB << 48;
        QTest::newRow("Space") << KEY_SPACE << 49;
        QTest::newRow("grave") << KEY_GRAVE << 50;
        QTest::newRow("Backspace") << KEY_BACKSPACE << 51;
        QTest::newRow("Escape") << KEY_ESC << 53;
        QTest::newRow("right Super") << KEY_RIGHTMETA << 54;
        QTest::newRow("left Super") << KEY_LEFTMETA << 55;
        QTest::newRow("left Shift") << KEY_LEFTSHIFT << 56;
        QTest::newRow("Caps Lock") << KEY_CAPSLOCK << 57;
        QTest::newRow("left Alt") << KEY_LEFTALT << 58;
        QTest::newRow("left Ctrl") << KEY_LEFTCTRL << 59;
        QTest::newRow("right Shift") << KEY_RIGHTSHIFT << 60;
        QTest::newRow("right Alt") << KEY_RIGHTALT << 61;
        QTest::newRow("right Ctrl") << KEY_RIGHTCTRL << 62;
        QTest::newRow("Fn") << KEY_FN << 63;
        QTest::newRow("F1") << KEY_F1 << 0x7A;
        QTest::newRow("F5") << KEY_F5 << 0x60;
        QTest::newRow("F12") << KEY_F12 << 0x6F;
        QTest::newRow("keypad 0") << KEY_KP0 << 0x52;
        QTest::newRow("keypad Enter") << KEY_KPENTER << 0x4C;
        QTest::newRow("Insert sits where Help is") << KEY_INSERT << 0x72;
        QTest::newRow("forward Delete") << KEY_DELETE << 0x75;
        QTest::newRow("left arrow") << KEY_LEFT << 0x7B;
        QTest::newRow("up arrow") << KEY_UP << 0x7E;
        // Keys without a virtual code get 0x1000 plus their kernel code: KEY_SYSRQ is 99, so
        // 0x1063. The sum is made before <<, as + binds tighter.
        QTest::newRow("Print Screen has its own code") << KEY_SYSRQ << 0x1000 + KEY_SYSRQ;
        QTest::newRow("Pause has its own code") << KEY_PAUSE << 0x1000 + KEY_PAUSE;
        // Insert already holds 0x72, so the Help key takes the fallback range; sharing the code
        // would break the way back.
        QTest::newRow("Help key has its own code") << KEY_HELP << 0x1000 + KEY_HELP;
    }
    // Checks both directions with the same pair, so a row fails if either table is changed without
    // the other.
    void translation() {
        QFETCH(int, evdev);
        QFETCH(int, virtualCode);
        QCOMPARE(int(keys::virtualKeyCode(quint16(evdev))), virtualCode);
        QCOMPARE(keys::evdevCode(quint16(virtualCode)), std::optional<quint16>(quint16(evdev)));
    }

    // Two keys sharing a code would make a shortcut fire on the wrong key.
    void everyKeyHasItsOwnCodeAndMapsBack() {
        QSet<quint16> seen;
        // Starts at 1 because kernel code 0 is reserved and names no key. The range runs past the
        // keyboard into button codes, so the fallback range must stay free of clashes there too.
        for (quint16 code = 1; code <= KEY_MAX; ++code) {
            const quint16 virtualCode = keys::virtualKeyCode(code);
            QVERIFY2(!seen.contains(virtualCode), qPrintable(QString::number(code)));
            seen.insert(virtualCode);
            QCOMPARE(keys::evdevCode(virtualCode), std::optional<quint16>(code));
        }
        // Virtual codes of keys no Linux keyboard has, and fallback codes of keys that
        // have a virtual code, name nothing.
        QCOMPARE(keys::evdevCode(0x34), std::nullopt);
        // KEY_A is 30, so this is 0x101E. A already has code 0; accepting the fallback as well
        // would give one key two codes.
        QCOMPARE(keys::evdevCode(quint16(0x1000 + KEY_A)), std::nullopt);
    }

    // Each row feeds raw transitions and lists the events that must come out. The second list may
    // be shorter, since some steps produce nothing. Flags are those in force after the step.
    void keyboardState_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<KeyEvent>>("events");
        const auto P = KeyTransition::press;
        const auto R = KeyTransition::release;
        const auto X = KeyTransition::repeat;
        namespace F = ModifierFlag;
        QTest::newRow("Shift alone")
            << QList<Step>{{KEY_LEFTSHIFT, P}, {KEY_LEFTSHIFT, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift), ev(Type::flagsChanged, 56)};
        // Four steps, two events: the second release of Shift and the release of A, which was
        // never pressed, yield nothing.
        QTest::newRow("duplicate releases change nothing")
            << QList<Step>{{KEY_LEFTSHIFT, P}, {KEY_LEFTSHIFT, R}, {KEY_LEFTSHIFT, R}, {KEY_A, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift), ev(Type::flagsChanged, 56)};
        // Six steps, five events: a repeat of Alt yields nothing. Alt is up before Space, so the
        // keyUp of Space carries no option flag although its keyDown did.
        QTest::newRow("Alt+Space with repeats, Alt let go first")
            << QList<Step>{{KEY_LEFTALT, P}, {KEY_SPACE, P},   {KEY_SPACE, X},
                           {KEY_LEFTALT, X}, {KEY_LEFTALT, R}, {KEY_SPACE, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 58, F::option),
                               ev(Type::keyDown, 49, F::option),
                               ev(Type::keyDown, 49, F::option, true), ev(Type::flagsChanged, 58),
                               ev(Type::keyUp, 49)};
        // The second press arrives without a release between, so it comes out as a keyDown marked
        // as repeat.
        QTest::newRow("a press of a held key is a repeat")
            << QList<Step>{{KEY_A, P}, {KEY_A, P}, {KEY_A, R}}
            << QList<KeyEvent>{ev(Type::keyDown, 0), ev(Type::keyDown, 0, 0, true),
                               ev(Type::keyUp, 0)};
        // Flags add up and are taken away one by one: function, then function and shift, then
        // shift, then none.
        QTest::newRow("Fn with Shift")
            << QList<Step>{{KEY_FN, P}, {KEY_RIGHTSHIFT, P}, {KEY_FN, R}, {KEY_RIGHTSHIFT, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 63, F::function),
                               ev(Type::flagsChanged, 60, F::function | F::shift),
                               ev(Type::flagsChanged, 63, F::shift), ev(Type::flagsChanged, 60)};
        // Letting go of the left Shift still reports code 56, but with the shift flag set, since
        // the right one is down. The flag has to be worked out from the keys held, not toggled.
        QTest::newRow("both Shift keys: one still holds the flag")
            << QList<Step>{{KEY_LEFTSHIFT, P}, {KEY_RIGHTSHIFT, P}, {KEY_LEFTSHIFT, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift),
                               ev(Type::flagsChanged, 60, F::shift),
                               ev(Type::flagsChanged, 56, F::shift)};
        // Five steps, three events: releases of Caps Lock are silent. The first press sets the
        // flag, Q carries it, and the second press clears it.
        QTest::newRow("Caps Lock locks on press")
            << QList<Step>{{KEY_CAPSLOCK, P},
                           {KEY_CAPSLOCK, R},
                           {KEY_Q, P},
                           {KEY_CAPSLOCK, P},
                           {KEY_CAPSLOCK, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 57, F::capsLock),
                               ev(Type::keyDown, 12, F::capsLock), ev(Type::flagsChanged, 57)};
        // Both edges of Escape carry control, because Ctrl is never released in this row.
        QTest::newRow("Escape with Ctrl held")
            << QList<Step>{{KEY_LEFTCTRL, P}, {KEY_ESC, P}, {KEY_ESC, R}}
            << QList<KeyEvent>{ev(Type::flagsChanged, 59, F::control),
                               ev(Type::keyDown, 53, F::control), ev(Type::keyUp, 53, F::control)};
    }
    void keyboardState() {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<KeyEvent>, events);
        // A new state for each row, so no held key or lock leaks from one row into the next.
        keys::KeyboardState state;
        QList<KeyEvent> made;
        for (const Step& step : steps) {
            // An empty result means the step changed nothing worth reporting. Collecting just the
            // real events lets one comparison check their content, number and order.
            if (auto event = state.apply(step.evdev, step.transition)) {
                made.append(*event);
            }
        }
        QCOMPARE(made, events);
    }

    // The press of Ctrl was never seen, yet C must carry control. The later release must count as
    // a real one too: without assumeHeld it would be dropped like the duplicate releases in the
    // table above.
    void keysHeldAtStartCountAsModifiers() {
        keys::KeyboardState state;
        state.assumeHeld(KEY_LEFTCTRL);
        QCOMPARE(state.apply(KEY_C, KeyTransition::press),
                 std::optional(ev(Type::keyDown, 8, ModifierFlag::control)));
        QCOMPARE(state.apply(KEY_LEFTCTRL, KeyTransition::release),
                 std::optional(ev(Type::flagsChanged, 59)));
    }

    // In the kernel's protocol the value of an EV_KEY record is 1 for press, 0 for release and 2
    // for repeat.
    void evdevRecords_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("transition"); // -1: not a key transition
        QTest::newRow("press") << EV_KEY << KEY_FN << 1 << int(KeyTransition::press);
        QTest::newRow("release") << EV_KEY << KEY_FN << 0 << int(KeyTransition::release);
        QTest::newRow("repeat") << EV_KEY << KEY_A << 2 << int(KeyTransition::repeat);
        // Buttons are reported as EV_KEY as well, so the type alone does not make a record a key;
        // the code has to be checked too.
        QTest::newRow("mouse button") << EV_KEY << BTN_LEFT << 1 << -1;
        QTest::newRow("gamepad button") << EV_KEY << BTN_SOUTH << 1 << -1;
        // MSC_SCAN is number 4, the same as KEY_3, so the type must be checked before the code is
        // read as a key.
        QTest::newRow("scan code report") << EV_MSC << MSC_SCAN << 30 << -1;
        QTest::newRow("sync") << EV_SYN << SYN_REPORT << 0 << -1;
    }
    void evdevRecords() {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, transition);
        // Zeroed first, so the time fields the rows do not set hold no chance values.
        input_event record{};
        record.type = quint16(type);
        record.code = quint16(code);
        record.value = value;
        const auto decoded = keys::decodeKeyRecord(record);
        if (transition < 0) {
            QVERIFY(!decoded);
        } else {
            // Has to come before the two comparisons: a failed QVERIFY leaves the test, so an
            // empty result is not dereferenced.
            QVERIFY(decoded);
            QCOMPARE(int(decoded->first), code);
            QCOMPARE(int(decoded->second), transition);
        }
    }

    // An expected keystroke is used up by one consume() with the same key and direction; a second
    // one finds nothing and would count as the user's. Both expectations are consumed here, so the
    // shared object keeps nothing from this test.
    void ownKeystrokesAreRecognisedOnce() {
        auto& synthetic = keys::SyntheticKeystrokes::shared();
        synthetic.expect(KEY_V, true);
        synthetic.expect(KEY_V, false);
        // Out of order too: the server may interleave other devices' keys.
        QVERIFY(synthetic.consume(KEY_V, false));
        QVERIFY(!synthetic.consume(KEY_V, false));
        QVERIFY(synthetic.consume(KEY_V, true));
        QVERIFY(!synthetic.consume(KEY_V, true));
        QVERIFY(!synthetic.consume(KEY_A, true));
    }

    // Scan codes are kernel codes plus 8, the offset X keycodes have: KEY_SPACE is 57, so its scan
    // code is 65.
    void qtKeyEvents_data() {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("scanCode");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("fnHeld");
        QTest::addColumn<std::optional<KeyEvent>>("expected");
        namespace F = ModifierFlag;
        const int press = QEvent::KeyPress;
        const int release = QEvent::KeyRelease;
        QTest::newRow("Space by scan code")
            << press << int(Qt::Key_Space) << int(Qt::AltModifier) << KEY_SPACE + 8 << false
            << false << std::optional(ev(Type::keyDown, 49, F::option));
        // Qt's modifiers are those from before the key took effect, so a press of Shift arrives
        // without ShiftModifier. The translation has to add the key's own flag.
        QTest::newRow("Shift press, Qt not yet counting it")
            << press << int(Qt::Key_Shift) << int(Qt::NoModifier) << KEY_LEFTSHIFT + 8 << false
            << false << std::optional(ev(Type::flagsChanged, 56, F::shift));
        // The mirror case: the release still arrives with ShiftModifier, and the key's own flag
        // has to be taken out.
        QTest::newRow("Shift release, Qt still counting it")
            << release << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << KEY_LEFTSHIFT + 8 << false
            << false << std::optional(ev(Type::flagsChanged, 56));
        QTest::newRow("Super is command")
            << press << int(Qt::Key_C) << int(Qt::MetaModifier) << KEY_C + 8 << false << false
            << std::optional(ev(Type::keyDown, 8, F::command));
        QTest::newRow("repeat press") << press << int(Qt::Key_A) << 0 << KEY_A + 8 << true << false
                                      << std::optional(ev(Type::keyDown, 0, 0, true));
        // Qt reports a repeating key as pairs of release and press. Dropping the release leaves a
        // plain run of repeated keyDowns, the same shape KeyboardState gives.
        QTest::newRow("repeat release is dropped") << release << int(Qt::Key_A) << 0 << KEY_A + 8
                                                   << true << false << std::optional<KeyEvent>();
        // Qt has no modifier for Fn, so the caller passes in whether it is held and the flag is
        // added from that.
        QTest::newRow("Fn held, seen only by the key layer")
            << press << int(Qt::Key_Escape) << 0 << KEY_ESC + 8 << false << true
            << std::optional(ev(Type::keyDown, 53, F::function));
        // A scan code of 0 means none was given, so the Qt key decides. Taken as a number it would
        // be no kernel key at all.
        QTest::newRow("no scan code: by Qt key")
            << release << int(Qt::Key_Escape) << 0 << 0 << false << false
            << std::optional(ev(Type::keyUp, 53));
        // Neither way leads to a key, so the result is empty rather than a made-up code.
        QTest::newRow("no scan code, unknown key") << press << int(Qt::Key_MediaPlay) << 0 << 0
                                                   << false << false << std::optional<KeyEvent>();
    }
    void qtKeyEvents() {
        QFETCH(int, eventType);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, scanCode);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, fnHeld);
        QFETCH(std::optional<KeyEvent>, expected);
        // The zeros are the native virtual key and native modifiers. The rows must pass without
        // them, so the translation cannot lean on either.
        const QKeyEvent event(QEvent::Type(eventType), key, Qt::KeyboardModifiers(modifiers),
                              quint32(scanCode), 0, 0, QString(), autoRepeat);
        QCOMPARE(keys::translateQtKeyEvent(event, fnHeld), expected);
    }

    // The application-wide filter: a swallowing monitor keeps the key from the window;
    // others let it through; the event is shown to the monitors once although Qt passes
    // it on from the window to the item in focus.
    void localMonitorsSwallowOrHandOn() {
        // No display server is enough here: local monitors need just the application's own events,
        // which the test sends itself.
        auto monitors = makeSystemEventMonitors(environmentWith(DisplayServer::none, {}));
        QList<KeyEvent> seen;
        bool swallowSpace = true;
        const auto token = monitors->addLocalMonitor(
            EventMask::keyDown, [&](const KeyEvent& e) -> std::optional<KeyEvent> {
                // Recorded before the decision to swallow, so seen counts the keys shown to the
                // monitor whether or not the window gets them.
                seen.append(e);
                if (swallowSpace && e.keyCode == KeyCode::space) {
                    return std::nullopt;
                }
                return e;
            });
        QVERIFY(token);
        RecordingWindow window;
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, KEY_SPACE + 8, 0, 0);
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, KEY_A + 8, 0, 0);
        QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, KEY_SPACE + 8, 0, 0);
        // sendEvent delivers before it returns and passes through the application's event filters,
        // so the results can be compared straight after without an event loop or a visible window.
        QCoreApplication::sendEvent(&window, &space);
        QCoreApplication::sendEvent(&window, &a);
        QCoreApplication::sendEvent(&window, &spaceUp); // not in the mask
        // Space was swallowed and A handed on, while both were shown to the monitor. The release
        // of Space appears in neither list.
        QCOMPARE(window.pressed, QList<int>{Qt::Key_A});
        QCOMPARE(seen, (QList<KeyEvent>{ev(Type::keyDown, 49), ev(Type::keyDown, 0)}));

        // Passed on to a non-window object (an item, a widget): not shown again.
        QObject item;
        QCoreApplication::sendEvent(&item, &a);
        QCOMPARE(seen.size(), 2);

        // swallowSpace is still true, so Space reaching the window below is owed to the removal
        // alone.
        monitors->removeMonitor(*token);
        QCoreApplication::sendEvent(&window, &space);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(window.pressed, (QList<int>{Qt::Key_A, Qt::Key_Space}));
    }

    void removingAMonitorInsideAHandlerStopsIt() {
        auto monitors = makeSystemEventMonitors(environmentWith(DisplayServer::none, {}));
        int first = 0, second = 0;
        // Declared ahead of the first monitor, whose handler captures it by reference. It is
        // filled in before an event is sent, so the handler finds a valid token.
        std::optional<MonitorToken> secondToken;
        const auto firstToken =
            monitors->addLocalMonitor(EventMask::keyDown, [&](const KeyEvent& e) {
                ++first;
                // Removes a monitor that was registered when this event began and has not had its
                // turn yet. It must not be called any more, not even for the event under way.
                monitors->removeMonitor(*secondToken);
                // Hands the key on, so that a count of zero for the second monitor comes from its
                // removal and not from a swallowed key.
                return std::optional(e);
            });
        secondToken = monitors->addLocalMonitor(EventMask::keyDown, [&](const KeyEvent& e) {
            ++second;
            return std::optional(e);
        });
        // Both handlers rely on these tokens; without this check a refused monitor would lead to
        // dereferencing an empty optional.
        QVERIFY(firstToken && secondToken);
        RecordingWindow window;
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, KEY_A + 8, 0, 0);
        QCoreApplication::sendEvent(&window, &a);
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
    }

    // No display, no readable input devices, no uinput: every part says so and nothing
    // crashes; only our own windows' keys still reach the local monitors.
    void sessionsWithoutAccess_data() {
        // The enum travels as an int and is cast back in the test, so it needs no meta-type of its
        // own.
        QTest::addColumn<int>("server");
        QTest::addColumn<QString>("inputDir"); // "empty", "unreadable" or "missing"
        QTest::addColumn<QStringList>("guidanceMentions");
        QTest::newRow("no display server")
            << int(DisplayServer::none) << "missing" << QStringList{"DISPLAY", "WAYLAND_DISPLAY"};
        QTest::newRow("X display unreachable")
            << int(DisplayServer::x11) << "missing" << QStringList{":4095"};
        QTest::newRow("Wayland, no input devices, no uinput")
            << int(DisplayServer::wayland) << "empty" << QStringList{"/input", "/uinput"};
        QTest::newRow("Wayland, unreadable input devices")
            << int(DisplayServer::wayland) << "unreadable"
            << QStringList{"\"input\" group", "/uinput"};
    }
    void sessionsWithoutAccess() {
        QFETCH(int, server);
        QFETCH(QString, inputDir);
        QFETCH(QStringList, guidanceMentions);
        // The row's name is part of the path, so a device folder made for one row is not there for
        // another that needs it missing.
        const QString root = orivox::test::scratchDirectory() + "/" + QTest::currentDataTag();
        QDir().mkpath(root);
        const KeysEnvironment env = environmentWith(DisplayServer(server), root);
        // For "missing" the folder is not made at all; "empty" and "unreadable" both need it, and
        // the latter adds a node below.
        if (inputDir != "missing") {
            QDir().mkpath(env.inputDevicesDirectory);
        }
        if (inputDir == "unreadable") {
            QFile node(env.inputDevicesDirectory + "/event0");
            QVERIFY(node.open(QIODevice::WriteOnly));
            node.close();
            // Taking all permissions away makes the node visible but closed to an ordinary user.
            QVERIFY(node.setPermissions(QFile::Permissions()));
            if (::geteuid() == 0) {
                // root reads any file; a node it may not read needs a user without rights
                QFile::remove(node.fileName());
                // A link without a target cannot be opened by root either, so the test goes on to
                // the same outcome when it runs as root.
                QVERIFY(QFile::link("/nonexistent/event0", node.fileName()));
            }
        }

        const PermissionStatus status = probeAccessibility(env);
        QVERIFY(!status.granted);
        // The guidance must name what is lacking in this very setup, such as the path tried or the
        // group to join, and not just say that access is missing.
        for (const QString& mention : guidanceMentions) {
            QVERIFY2(status.guidance.contains(mention), qPrintable(status.guidance));
        }

        auto monitors = makeSystemEventMonitors(env);
        // A refused global monitor gives no token, while the local one below still gets its token
        // in the same environment. Callers have to check the two separately.
        QCOMPARE(monitors->addGlobalMonitor(EventMask::flagsChanged, [](const KeyEvent&) {}),
                 std::nullopt);
        QVERIFY(monitors->addLocalMonitor(EventMask::keyDown,
                                          [](const KeyEvent& e) { return std::optional(e); }));

        auto poster = makeSystemKeystrokePoster(env);
        QCOMPARE(poster->frontWindowClass(), std::nullopt);
        // A refused post must be reported as false, so that the caller can tell the keystroke was
        // not sent.
        QVERIFY(!poster->post({KeyCode::v, ModifierFlag::control}));
        QVERIFY(!poster->post({KeyCode::v, ModifierFlag::control})); // and again, no crash
    }

    // The key layer says which devices it opened or skipped and why, and what it could not
    // take from other applications, in "orivox.platform.keys": silent unless debug lines are asked
    // for.
    void keyLayerLogsSourcesOnlyWhenAsked() {
        const QString root = orivox::test::scratchDirectory() + "/logged";
        const KeysEnvironment env = environmentWith(DisplayServer::wayland, root);
        QDir().mkpath(env.inputDevicesDirectory);
        const QString notADevice = env.inputDevicesDirectory + "/event3";
        // A FIFO can be opened but is no input device, which leads to the first of the two skip
        // messages. Opening one just for reading waits for a writer unless told not to, so device
        // nodes must be opened without blocking or this test hangs.
        QCOMPARE(::mkfifo(QFile::encodeName(notADevice).constData(), 0600), 0);
        const QString unopenable = env.inputDevicesDirectory + "/event4";
        // The name is there but the open fails, for root too, which leads to the other skip
        // message.
        QVERIFY(QFile::link("/nonexistent/event4", unopenable));
        const KeyCombination controlOptionSpace{KeyCode::space,
                                                ModifierFlag::control | ModifierFlag::option};
        // The same steps run once with debug lines off and once with them on, so the filter rule
        // is the one difference between the two runs. What each run sets up is destroyed when it
        // ends.
        auto exercise = [&] {
            auto monitors = makeSystemEventMonitors(env);
            (void)monitors->addGlobalMonitor(EventMask::keyDown, [](const KeyEvent&) {});
            monitors->setGrabbedShortcut(controlOptionSpace);
            (void)makeSystemKeystrokePoster(env)->post({KeyCode::v, ModifierFlag::control});
        };
        {
            // The scope ends this recorder before the next one is made, since two must not be
            // alive together.
            CategoryRecorder log("orivox.platform.keys");
            exercise();
            // The recorder keeps messages of all levels, so a warning would fail this as well as a
            // debug line.
            QCOMPARE(log.messages.size(), 0);
        }
        QLoggingCategory::setFilterRules("orivox.platform.keys.debug=true");
        // Clears the rule on every way out, including a failed check, so that later tests do not
        // run with the debug lines on.
        auto reset = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        CategoryRecorder log("orivox.platform.keys");
        exercise();
        QStringList lines;
        for (const auto& [type, text] : log.messages) {
            // With the rule on, the layer still has to keep to debug level; a warning in this
            // category fails the test.
            QCOMPARE(type, QtDebugMsg);
            lines.append(text);
        }
        // Joined into one text, so the checks below do not depend on the order of the messages.
        const QString all = lines.join('\n');
        QVERIFY2(all.contains("evdev: skipping " + notADevice + " - not an input device"),
                 qPrintable(all));
        QVERIFY2(all.contains("evdev: skipping " + unopenable + " - cannot open it"),
                 qPrintable(all));
        QVERIFY2(all.contains("uinput: cannot open " + env.uinputPath), qPrintable(all));
        // 49 is the virtual code of Space, so the message names the key in the layer's own codes
        // and not the kernel's 57.
        QVERIFY2(all.contains("not grabbing key code 49 with control+option - Wayland"),
                 qPrintable(all));
    }

    // An empty value stands for a variable that is not set.
    void environmentFromProcess_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<int>("server");
        QTest::newRow("X11") << QByteArray(":0") << QByteArray() << QByteArray("x11")
                             << int(DisplayServer::x11);
        // DISPLAY is set in a Wayland session too when XWayland runs, so WAYLAND_DISPLAY has to
        // win over it.
        QTest::newRow("Wayland with XWayland") << QByteArray(":0") << QByteArray("wayland-0")
                                               << QByteArray() << int(DisplayServer::wayland);
        // The session type alone must be enough. Going by DISPLAY would take this session for X11.
        QTest::newRow("Wayland session, variable lost")
            << QByteArray(":1") << QByteArray() << QByteArray("wayland")
            << int(DisplayServer::wayland);
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray("tty")
                                 << int(DisplayServer::none);
    }
    void environmentFromProcess() {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(int, server);
        // Kept so the process gets its own environment back; later tests and Qt itself read the
        // same variables.
        const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                    qgetenv("XDG_SESSION_TYPE")};
        const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
        const QByteArray values[] = {display, waylandDisplay, sessionType};
        for (int i = 0; i < 3; ++i) {
            // An empty value is unset rather than set to an empty string, so the rows test absent
            // variables.
            values[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], values[i]);
        }
        const KeysEnvironment env = KeysEnvironment::fromProcess();
        // Put back before the comparisons, because a failed QCOMPARE leaves the function at once
        // and would skip this.
        for (int i = 0; i < 3; ++i) {
            saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        }
        QCOMPARE(int(env.displayServer), server);
        // The display name is kept whatever server was chosen: in the XWayland row it is still
        // ":0" although the result is Wayland.
        QCOMPARE(env.x11Display, display);
    }
};

// Written out instead of a QTest main macro because the platform must be set before
// QGuiApplication is constructed, which is when Qt loads its platform plugin. A GUI application is
// needed for the QWindow in the monitor tests, and "offscreen" lets it start without a display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestKeys test;
    // qExec gives the number of failed tests, so the process exits with 0 just when all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keys.moc"
