// The system key monitors on a real X server (the test desktop's Xvfb): keys typed with
// xdotool, which injects through XTest like any other input device.
#include "platform/keys/EventMonitors.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeystrokePoster.h"
#include "tests/support/Process.h"
#include "tests/support/KeyEventPrinting.h"
#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

using namespace orivox::platform;
using Type = KeyEvent::Type;
namespace F = ModifierFlag;

namespace {

KeyEvent ev(Type type, quint16 code, quint64 flags = 0, bool repeat = false) {
    return KeyEvent{type, code, flags, repeat};
}

constexpr quint64 allTypes = EventMask::keyDown | EventMask::keyUp | EventMask::flagsChanged;

bool xdotool(const QString& arguments) {
    // The event loop keeps going meanwhile: our own X clients must keep reading.
    return orivox::test::runProcessWithEventLoop(QStringLiteral("xdotool"),
                                                 arguments.split(QLatin1Char(' ')))
        .ok();
}

class RecordingWindow : public QWindow {
public:
    QList<int> pressed;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed.append(e->key()); }
};

} // namespace

Q_DECLARE_METATYPE(QList<KeyEvent>)

class TestKeysX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<EventMonitors> m_monitors;
    QList<KeyEvent> m_global;
    std::optional<MonitorToken> m_globalToken;

    // Lets stray events arrive, so a test sees extras rather than passing early.
    void settle() { QTest::qWait(150); }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        m_monitors = makeSystemEventMonitors();
        m_globalToken = m_monitors->addGlobalMonitor(
            allTypes, [this](const KeyEvent& e) { m_global.append(e); });
        QVERIFY(m_globalToken);
    }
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
        QTest::newRow("Ctrl+Shift+D")
            << "key ctrl+shift+d"
            << QList<KeyEvent>{ev(Type::flagsChanged, 59, F::control),
                               ev(Type::flagsChanged, 56, F::control | F::shift),
                               ev(Type::keyDown, 2, F::control | F::shift),
                               ev(Type::flagsChanged, 56, F::control), ev(Type::flagsChanged, 59),
                               ev(Type::keyUp, 2)};
        QTest::newRow("Escape") << "key Escape"
                                << QList<KeyEvent>{ev(Type::keyDown, 53), ev(Type::keyUp, 53)};
        // For a right-hand modifier xdotool holds the left one of the same modifier too.
        QTest::newRow("right-hand Super")
            << "keydown Super_R keyup Super_R"
            << QList<KeyEvent>{ev(Type::flagsChanged, 55, F::command),
                               ev(Type::flagsChanged, 54, F::command),
                               ev(Type::flagsChanged, 55, F::command), ev(Type::flagsChanged, 54)};
        QTest::newRow("a held key repeats")
            << "keydown a keydown a keyup a"
            << QList<KeyEvent>{ev(Type::keyDown, 0), ev(Type::keyDown, 0, 0, true),
                               ev(Type::keyUp, 0)};
        QTest::newRow("a second release changes nothing")
            << "keydown Control_R keyup Control_R keyup Control_R key b"
            << QList<KeyEvent>{ev(Type::flagsChanged, 59, F::control),
                               ev(Type::flagsChanged, 62, F::control),
                               ev(Type::flagsChanged, 59, F::control), ev(Type::flagsChanged, 62),
                               ev(Type::keyDown, 11), ev(Type::keyUp, 11)};
    }
    void globalMonitorSeesTypedKeys() {
        QFETCH(QString, typed);
        QFETCH(QList<KeyEvent>, expected);
        QVERIFY(xdotool(typed));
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
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 4, 5000);
        settle();
        QCOMPARE(flagsOnly, (QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift),
                                             ev(Type::flagsChanged, 56)}));
        m_monitors->removeMonitor(*token);
        QVERIFY(xdotool("key shift"));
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
        QVERIFY(poster->post({KeyCode::v, F::control}));
        QVERIFY(poster->post({KeyCode::v, F::control | F::shift}));
        QVERIFY(xdotool("keyup Shift_L key b"));
        QTRY_VERIFY_WITH_TIMEOUT(m_global.size() >= 4, 5000);
        settle();
        QCOMPARE(m_global, (QList<KeyEvent>{ev(Type::flagsChanged, 56, F::shift),
                                            ev(Type::flagsChanged, 56), ev(Type::keyDown, 11),
                                            ev(Type::keyUp, 11)}));
    }

    // Keys typed into our own focused window go to the local monitors (once, and they can
    // swallow them), not to the global ones.
    void ownWindowKeysGoToLocalMonitors() {
        QList<KeyEvent> local;
        const auto down = m_monitors->addLocalMonitor(
            EventMask::keyDown | EventMask::flagsChanged,
            [&](const KeyEvent& e) -> std::optional<KeyEvent> {
                local.append(e);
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
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), &window, 5000);
        settle();
        m_global.clear();

        QVERIFY(xdotool("key space key a key shift"));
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
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == nullptr, 5000);
        QVERIFY(xdotool("key space"));
        QTRY_COMPARE_WITH_TIMEOUT(m_global.size(), 2, 5000);
        QCOMPARE(local.size(), 4);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    TestKeysX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keys_x11.moc"
