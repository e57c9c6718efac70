// The system key monitors on a real X server (the test desktop's Xvfb): keys typed with
// xdotool, which injects through XTest like any other input device.
#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeystrokePoster.h"
#include "tests/support/KeyEventPrinting.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

using namespace orivox::platform;
using Type = KeyEvent::Type;
namespace F = ModifierFlag;

namespace {

// Builds an expected event. Flags are the modifiers in force after the event, so pressing Shift
// carries F::shift and releasing it carries 0. Code 0 is a real key (A), not a missing one:
// ev(Type::keyDown, 0, 0, true) is a repeat of A with no modifiers.
KeyEvent ev(Type type, quint16 code, quint64 flags = 0, bool repeat = false) {
    return KeyEvent{type, code, flags, repeat};
}

constexpr quint64 allTypes = EventMask::keyDown | EventMask::keyUp | EventMask::flagsChanged;

// Splits at every single space, so "key ctrl+alt+space" becomes two arguments. No argument can
// itself hold a space, and a doubled space would pass an empty argument.
bool xdotool(const QString& arguments) {
    // The event loop keeps going meanwhile: our own X clients must keep reading.
    return orivox::test::runProcessWithEventLoop(QStringLiteral("xdotool"),
                                                 arguments.split(QLatin1Char(' ')))
        .ok();
}

// Records what finally reaches a window after the local monitors have run. The values are Qt::Key
// numbers, not the KeyCode numbers of the monitor events, and only presses are kept.
class RecordingWindow : public QWindow {
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed.append(e->key()); }
};

// Another application in front: an xterm whose shell writes every byte typed into it to a
// file, unchanged (raw mode, no echo), as a terminal program would receive them. Ctrl+Alt+
// Space, which a Qt text field ignores, reaches it as a character.
class Terminal {
public:
    // Every Terminal uses the same window title, so an xterm left running would also match the
    // search the next one makes in focus().
    ~Terminal() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Both files are removed first: an old ready file would end the wait before the shell is up,
    // and old typed bytes would count as new input. True means that the terminal is reading raw
    // input and has the focus.
    bool start() {
        const QString dir = orivox::test::scratchDirectory();
        m_typed = dir + "/terminal-typed";
        const QString ready = dir + "/terminal-ready";
        QFile::remove(m_typed);
        QFile::remove(ready);
        // The words after the script become $0 ("sh"), $1 (ready) and $2 (m_typed), so the paths
        // need no quoting inside it. The ready file is created only after stty succeeds; without
        // raw mode the terminal would hold a typed character back until Enter.
        m_process.start("xterm",
                        {"-T", "orivox-keys-terminal", "-e", "sh", "-c",
                         "stty raw -echo && : >\"$1\" && exec cat >\"$2\"", "sh", ready, m_typed});
        return m_process.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return QFile::exists(ready); }, 10000) && focus();
    }

    // Both --sync options block, first until a visible window has exactly this title, then until
    // it is active. Keys sent earlier would go to whichever window had the focus.
    bool focus() {
        return orivox::test::runProcessWithEventLoop(
                   "xdotool", {"search", "--sync", "--onlyvisible", "--name",
                               "^orivox-keys-terminal$", "windowactivate", "--sync"})
            .ok();
    }

    // Reads the whole file afresh on each call, so it can be polled while cat is still appending.
    // A file that does not exist yet reads as empty, just like one with nothing typed.
    [[nodiscard]] QByteArray typed() const {
        QFile file(m_typed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QProcess m_process;
    QString m_typed;
};

// What the key layer writes to its logging category.
QStringList keyLog;
QtMessageHandler previousHandler = nullptr;
// Keeps a copy of the category's messages and passes everything on, so the test output stays
// complete. The list is not cleared between tests: they look at its last line or remember its
// length beforehand.
void recordKeyLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "orivox.platform.keys") {
        keyLog.append(message);
    }
    previousHandler(type, context, message);
}

const KeyCombination controlOptionSpace{KeyCode::space, F::control | F::option};

} // namespace

Q_DECLARE_METATYPE(QList<KeyEvent>)

class TestKeysX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<EventMonitors> m_monitors;
    // Filled by the one global monitor that stays registered for the whole run, with events from
    // every test. A test that opens a window or sets up a grab clears it again just before the
    // keys it wants to judge.
    QList<KeyEvent> m_global;
    std::optional<MonitorToken> m_globalToken;

    // Lets stray events arrive, so a test sees extras rather than passing early.
    void settle() { QTest::qWait(150); }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QLoggingCategory::setFilterRules("orivox.platform.keys.debug=true");
        // The filter rule and the handler have to be in place before the monitors are made, or the
        // line written when they begin reading events would be lost to sourcesAreLogged().
        previousHandler = qInstallMessageHandler(recordKeyLog);
        m_monitors = makeSystemEventMonitors();
        m_globalToken = m_monitors->addGlobalMonitor(
            allTypes, [this](const KeyEvent& e) { m_global.append(e); });
        QVERIFY(m_globalToken);
    }
    // Runs before each test and each data row. Waiting before clearing lets the last releases of
    // the previous one arrive, so they cannot show up in the next one's list.
    void init() {
        settle();
        m_global.clear();
    }

    void globalMonitorSeesTypedKeys_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<KeyEvent>>("expected");
        QTest::newRow("Shift alone")
            << "keydown Shift_L keyup Shift_L"
            << QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift), ev(Type::flagsChanged, 56)};
        // xdotool lets the modifiers go before the key.
        QTest::newRow("Alt+Space, as xdotool sends it")
            << "key alt+space"
            << QList<KeyEvent>{ev(Type::flagsChanged, 58, F::option),
                               ev(Type::keyDown, 49, F::option), ev(Type::flagsChanged, 58),
                               ev(Type::keyUp, 49)};
        // The release half follows xdotool's order: Shift goes first and leaves control, then Ctrl
        // leaves nothing, and D comes up last. Its keyUp therefore has no flags although its
        // keyDown had both.
        QTest::newRow("Ctrl+Shift+D")
            << "key ctrl+shift+d"
            << QList<KeyEvent>{ev(Type::flagsChanged, 59, F::control),
                               ev(Type::flagsChanged, 56, F::control | F::shift),
                               ev(Type::keyDown, 2, F::control | F::shift),
                               ev(Type::flagsChanged, 56, F::control),
                               ev(Type::flagsChanged, 59),
                               ev(Type::keyUp, 2)};
        QTest::newRow("Escape") << "key Escape"
                                << QList<KeyEvent>{ev(Type::keyDown, 53), ev(Type::keyUp, 53)};
        // For a right-hand modifier xdotool holds the left one of the same modifier too.
        QTest::newRow("right-hand Super")
            << "keydown Super_R keyup Super_R"
            << QList<KeyEvent>{ev(Type::flagsChanged, 55, F::command),
                               ev(Type::flagsChanged, 54, F::command),
                               ev(Type::flagsChanged, 55, F::command), ev(Type::flagsChanged, 54)};
        // The second keydown comes with no release in between, so it is reported as the same key
        // with the repeat field set, and a single keyUp ends both.
        QTest::newRow("a held key repeats")
            << "keydown a keydown a keyup a"
            << QList<KeyEvent>{ev(Type::keyDown, 0), ev(Type::keyDown, 0, 0, true),
                               ev(Type::keyUp, 0)};
        // Code 59 is the left Ctrl that xdotool adds, 62 the right one. Control stays set when 59
        // is released because 62 is still down, and clears with 62. The extra keyup must add
        // nothing; the b after it shows that it has been processed, and that no modifier is stuck.
        QTest::newRow("a second release changes nothing")
            << "keydown Control_R keyup Control_R keyup Control_R key b"
            << QList<KeyEvent>{ev(Type::flagsChanged, 59, F::control),
                               ev(Type::flagsChanged, 62, F::control),
                               ev(Type::flagsChanged, 59, F::control),
                               ev(Type::flagsChanged, 62),
                               ev(Type::keyDown, 11),
                               ev(Type::keyUp, 11)};
    }
    void globalMonitorSeesTypedKeys() {
        QFETCH(QString, typed);
        QFETCH(QList<KeyEvent>, expected);
        QVERIFY(xdotool(typed));
        // Waits for at least the expected number, not exactly that number, so surplus events do
        // not end in a bare timeout but in the comparison below, which shows them.
        QTRY_VERIFY_WITH_TIMEOUT(m_global.size() >= expected.size(), 5000);
        settle();
        QCOMPARE(m_global, expected);
    }

    void masksSelectEventTypes() {
        QList<KeyEvent> flagsOnly;
        const auto token = m_monitors->addGlobalMonitor(
            EventMask::flagsChanged, [&](const KeyEvent& e) { flagsOnly.append(e); });
        QVERIFY(token);
        QVERIFY(xdotool("key shift+x"));
        // The monitor for all types tells when the keys have arrived: Shift down, X down, Shift up
        // and X up make 4. Only then does it mean something that flagsOnly holds just the two
        // Shift changes.
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 4, 5000);
        settle();
        QCOMPARE(flagsOnly, (QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift),
                                             ev(Type::flagsChanged, 56)}));
        m_monitors->removeMonitor(*token);
        QVERIFY(xdotool("key shift"));
        // Two more Shift changes bring the full list from 4 to 6, which proves they were delivered
        // while the removed monitor stayed at 2.
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 6, 5000);
        settle();
        QCOMPARE(flagsOnly.size(), 2);
    }

    // Our paste keystroke, and the lifting of a modifier the user holds around it, are
    // not the user's typing.
    void ownKeystrokesStayOutOfTheGlobalStream() {
        auto poster = makeSystemKeystrokePoster();
        QVERIFY(xdotool("keydown Shift_L"));
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 1, 5000);
        // The first chord does not include the Shift being held, so Shift must be lifted for it;
        // the second one does include it. Neither may leave a trace in m_global.
        QVERIFY(poster->post({KeyCode::v, F::control}));
        QVERIFY(poster->post({KeyCode::v, F::control | F::shift}));
        QVERIFY(xdotool("keyup Shift_L key b"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.size() >= 4, 5000);
        settle();
        // Shift appears once down and once up, both from xdotool. A lifted and restored Shift
        // would add more flagsChanged events here, and a posted V would add key events.
        QCOMPARE(m_global,
                 (QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift), ev(Type::flagsChanged, 56),
                                  ev(Type::keyDown, 11), ev(Type::keyUp, 11)}));
    }

    // Keys typed into our own focused window go to the local monitors (once, and they can
    // swallow them), not to the global ones.
    void ownWindowKeysGoToLocalMonitors() {
        QList<KeyEvent> local;
        const auto down =
            m_monitors->addLocalMonitor(EventMask::keyDown | EventMask::flagsChanged,
                                        [&](const KeyEvent& e) -> std::optional<KeyEvent> {
                                            local.append(e);
                                            // Returning nothing swallows the event, so the window
                                            // must not see Space; returning the event lets it
                                            // through, so A must arrive.
                                            if (e.keyCode == KeyCode::space) {
                                                return std::nullopt;
                                            }
                                            return e;
                                        });
        QVERIFY(down);
        RecordingWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        // Until the window has the focus, typed keys belong to whatever is in front and would go
        // to the global monitors instead.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &window, 5000);
        settle();
        m_global.clear();

        QVERIFY(xdotool("key space key a key shift"));
        // The mask leaves out keyUp, so the count is Space down, A down, Shift down and Shift up.
        // The releases of Space and A are not among them.
        QTRY_COMPARE_WITH_TIMEOUT(local.size(), 4, 5000);
        settle();
        QCOMPARE(local, (QList<KeyEvent>{ev(Type::keyDown, 49), ev(Type::keyDown, 0),
                                         ev(Type::flagsChanged, 56, F::shift),
                                         ev(Type::flagsChanged, 56)}));
        QVERIFY(!window.pressed.contains(Qt::Key_Space));
        QVERIFY(window.pressed.contains(Qt::Key_A));
        QCOMPARE(m_global, QList<KeyEvent>{});

        m_monitors->removeMonitor(*down);
        window.hide();
        // As long as the window counts as focused, Space would still be treated as typed into it.
        // Afterwards its press and release both go to the global monitor, which makes 2.
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == nullptr, 5000);
        QVERIFY(xdotool("key space"));
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 2, 5000);
        QCOMPARE(local.size(), 4);
    }

    void sourcesAreLogged() {
        // Counts over the whole log so far, so adding another global monitor to the same
        // EventMonitors must not announce the source again. Tests run in the order declared, and
        // the one that makes a second EventMonitors comes later.
        QVERIFY2(keyLog.filter(QRegularExpression("^X11: reading XInput 2\\.\\d raw key events"))
                         .size() == 1,
                 qPrintable(keyLog.join('\n')));
    }

    // The grabbed shortcut goes to Orivox alone: another application in front never gets
    // it, whatever Caps Lock and Num Lock are, and gets it again once it is given back.
    void grabbedShortcutDoesNotReachOtherApplications_data() {
        // The locks column names the keys to press, lockFlags what they add to the reported flags:
        // Caps Lock shows up there, Num Lock does not. X11 matches a key grab against the exact
        // modifier state, locks included, so each combination of locks is a case of its own.
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<quint64>("lockFlags");
        QTest::newRow("no lock") << QStringList{} << quint64(0);
        QTest::newRow("Num Lock on") << QStringList{"Num_Lock"} << quint64(0);
        QTest::newRow("Caps Lock on") << QStringList{"Caps_Lock"} << quint64(F::capsLock);
        QTest::newRow("Caps Lock and Num Lock on")
            << QStringList{"Caps_Lock", "Num_Lock"} << quint64(F::capsLock);
    }
    void grabbedShortcutDoesNotReachOtherApplications() {
        QFETCH(QStringList, locks);
        QFETCH(quint64, lockFlags);
        Terminal terminal;
        QVERIFY(terminal.start());
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        // m_monitors is shared by all tests, and a failed QVERIFY returns at once. The guard gives
        // the shortcut back on that path too, so the grab does not carry over into the next test.
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        QVERIFY(keyLog.last().startsWith("X11: took key code 49 with control+option"));
        for (const QString& lock : locks) {
            QVERIFY(xdotool("key " + lock));
        }
        // Pressing a lock key again turns it off. The lock state belongs to the X server, so it
        // would otherwise last into the next row and reverse what that row sets up.
        auto unlock = qScopeGuard([&] {
            for (const QString& lock : locks) {
                QVERIFY(xdotool("key " + lock));
            }
        });
        settle();
        m_global.clear();
        const qsizetype logLines = keyLog.size();

        // The digits bracket the chord. Keys arrive in order, so once the 2 is in the file,
        // anything the chord had produced would be there as well, and exactly "12" means it
        // produced nothing. Caps Lock does not change digits, so the same bytes fit every row.
        QVERIFY(xdotool("type 1"));
        QVERIFY(xdotool("key ctrl+alt+space"));
        QVERIFY(xdotool("type 2"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('2'), 5000);
        settle();
        QCOMPARE(terminal.typed(), QByteArray("12"));
        // Counted, not compared as a whole list, because the digits and the modifiers are in
        // m_global too. One press shows that the grab neither hides the key from the monitor nor
        // reports it twice.
        QCOMPARE(
            m_global.count(ev(Type::keyDown, KeyCode::space, F::control | F::option | lockFlags)),
            1);
        QCOMPARE(m_global.count(ev(Type::keyUp, KeyCode::space, lockFlags)), 1);
        // Typing writes nothing to the log.
        QCOMPARE(keyLog.mid(logLines), QStringList());

        // The shortcut is given back by hand here, so the guard must not do it a second time at
        // the end.
        release.dismiss();
        m_monitors->setGrabbedShortcut(std::nullopt);
        QVERIFY(xdotool("key ctrl+alt+space"));
        QVERIFY(xdotool("type 3"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('3'), 5000);
        const QByteArray typed = terminal.typed();
        // "123" alone would be 3 bytes. A longer text that starts with "12" and ends in 3 means
        // the chord reached the terminal as at least one byte, whatever that byte is.
        QVERIFY2(typed.size() > 3 && typed.startsWith("12"), typed.toHex().constData());
        QCOMPARE(keyLog.last(), QStringLiteral("X11: gave back key code 49 with control+option"));
    }

    // A new combination replaces the old one: the old one reaches the terminal again.
    void changingTheCombinationMovesTheGrab() {
        Terminal terminal;
        QVERIFY(terminal.start());
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        // Set directly over the first combination, without giving that one back in between.
        m_monitors->setGrabbedShortcut(KeyCombination{KeyCode::a, F::control | F::option});
        QVERIFY(xdotool("key ctrl+alt+a"));
        QVERIFY(xdotool("type 1"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('1'), 5000);
        QCOMPARE(terminal.typed(), QByteArray("1"));
        QVERIFY(xdotool("key ctrl+alt+space"));
        QVERIFY(xdotool("type 2"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('2'), 5000);
        // The 1 and the 2 account for two bytes; anything beyond them came from Ctrl+Alt+Space,
        // which is no longer taken.
        QVERIFY2(terminal.typed().size() > 2, terminal.typed().toHex().constData());
    }

    // Holding the grabbed shortcut: its release still arrives (the grab is not on the
    // connection that reads raw events), and the terminal gets neither.
    void releaseOfTheGrabbedShortcutArrives() {
        Terminal terminal;
        QVERIFY(terminal.start());
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        settle();
        m_global.clear();
        QVERIFY(xdotool("keydown ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_global.contains(ev(Type::keyDown, KeyCode::space, F::control | F::option)), 5000);
        QTest::qWait(700); // long enough for the key to repeat
        QVERIFY(xdotool("keyup ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.contains(ev(Type::keyUp, KeyCode::space)), 5000);
        QVERIFY(xdotool("type 1"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('1'), 5000);
        // Exactly "1" rules out the press, its repeats while held, and the release.
        QCOMPARE(terminal.typed(), QByteArray("1"));
        QCOMPARE(m_global.last(), ev(Type::keyUp, 18));
    }

    // What Orivox posts reaches the window in front even while the user still holds the
    // grabbed shortcut (a confirming press pastes at once), and even when it is the
    // shortcut's own chord.
    void ownKeystrokesPassTheGrab() {
        Terminal terminal;
        QVERIFY(terminal.start());
        auto poster = makeSystemKeystrokePoster();
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        settle();
        m_global.clear();
        QVERIFY(xdotool("keydown ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_global.contains(ev(Type::keyDown, KeyCode::space, F::control | F::option)), 5000);
        constexpr quint16 four = 0x15;
        // Ctrl and Alt are still down at this point. A plain "4" in the terminal shows that the
        // posted key was not combined with them.
        QVERIFY(poster->post({four, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.typed(), QByteArray("4"), 5000);
        QVERIFY(xdotool("keyup ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.contains(ev(Type::keyUp, KeyCode::space)), 5000);

        // Still grabbed afterwards, yet our own ⌃⌥Space gets through.
        QVERIFY(poster->post({KeyCode::space, F::control | F::option}));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().size() > 1, 5000);
        // The bytes the chord produces are kept as found and not spelled out. If the user's own
        // chord then adds nothing, the text grows by the 5 alone, which shows that the grab is
        // still in force after the post.
        const QByteArray afterOwnChord = terminal.typed();
        QVERIFY(xdotool("key ctrl+alt+space"));
        QVERIFY(xdotool("type 5"));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.typed().endsWith('5'), 5000);
        QCOMPARE(terminal.typed(), afterOwnChord + "5");
    }

    // With one of our own windows in front, the grabbed shortcut never reaches it, so the
    // global monitors get it, once; everything else still goes to the local monitors.
    void grabbedShortcutInOwnWindowGoesToGlobalMonitors() {
        QList<KeyEvent> local;
        const auto token = m_monitors->addLocalMonitor(
            allTypes, [&](const KeyEvent& e) -> std::optional<KeyEvent> {
                local.append(e);
                return e;
            });
        QVERIFY(token);
        // The monitor appends to a list local to this function, so it has to be gone before the
        // function returns, on a failed check as well.
        auto remove = qScopeGuard([&] { m_monitors->removeMonitor(*token); });
        RecordingWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &window, 5000);
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        settle();
        m_global.clear();

        QVERIFY(xdotool("key ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.contains(ev(Type::keyUp, KeyCode::space)), 5000);
        // Escape is not grabbed, so it takes the normal way through the local monitor to the
        // window. It was typed after the chord, so its arrival shows the chord has already been
        // dealt with.
        QVERIFY(xdotool("key Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(local.contains(ev(Type::keyDown, KeyCode::escape)), 5000);
        settle();
        QCOMPARE(m_global.count(ev(Type::keyDown, KeyCode::space, F::control | F::option)), 1);
        QVERIFY(!window.pressed.contains(Qt::Key_Space));
        QVERIFY(window.pressed.contains(Qt::Key_Escape));
        // Only Space and Escape are checked for which side they land on; the Ctrl and Alt changes
        // around the chord are left open.
        for (const KeyEvent& e : local) {
            QVERIFY(e.keyCode != KeyCode::space);
        }
        for (const KeyEvent& e : m_global) {
            QVERIFY(e.keyCode != KeyCode::escape);
        }

        // Given back, the window gets it again, through the local monitors.
        m_monitors->setGrabbedShortcut(std::nullopt);
        m_global.clear();
        QVERIFY(xdotool("key ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(window.pressed.contains(Qt::Key_Space), 5000);
        QVERIFY(local.contains(ev(Type::keyDown, KeyCode::space, F::control | F::option)));
        settle();
        QCOMPARE(m_global, QList<KeyEvent>{});
        window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == nullptr, 5000);
    }

    // Another client holds the combination: that is logged, and the shortcut is still
    // seen as before, only not taken from the window in front.
    void combinationHeldElsewhereIsLoggedAndStillSeen() {
        // A second EventMonitors plays the other application. It is declared before the guard, so
        // it outlives it: m_monitors withdraws its own request first.
        auto other = makeSystemEventMonitors();
        QVERIFY(other->addGlobalMonitor(EventMask::keyDown, [](const KeyEvent&) {}));
        other->setGrabbedShortcut(controlOptionSpace);
        QVERIFY(keyLog.last().startsWith("X11: took key code 49 with control+option"));
        m_monitors->setGrabbedShortcut(controlOptionSpace);
        auto release = qScopeGuard([&] { m_monitors->setGrabbedShortcut(std::nullopt); });
        // BadAccess is the X server's answer when another client already holds a grab on the same
        // key and modifiers.
        QVERIFY2(keyLog.last().contains("cannot take key code 49 with control+option") &&
                     keyLog.last().contains("BadAccess"),
                 qPrintable(keyLog.last()));
        settle();
        m_global.clear();
        QVERIFY(xdotool("key ctrl+alt+space"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.contains(ev(Type::keyUp, KeyCode::space)), 5000);
        QVERIFY(m_global.contains(ev(Type::keyDown, KeyCode::space, F::control | F::option)));
    }
};

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the QGuiApplication is constructed, so this has to come
    // first. An unset DISPLAY and an empty one both select offscreen, and a value already in the
    // environment is overwritten.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    TestKeysX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keys_x11.moc"
