// The shortcut recorder control as a user meets it on the test desktop: a window holding
// ShortcutRecorderControl wired to AppState as the settings window wires it, the real X11 key
// monitors and the running push-to-talk monitor, clicks and keys sent with xdotool (XTest,
// like any input device). AppState runs over fakes and the local speech server, so the
// recorded shortcut is seen starting a dictation at once.
#include "core/qml/AppStateSingleton.h"
#include "input/FnPushToTalkMonitor.h"
#include "input/ShortcutRecorder.h"
#include "overlay/brand/OrivoxPalette.h"
#include "platform/keys/EventMonitors.h"
#include "tests/overlay/PixelChecks.h"
#include "tests/support/DictationRig.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The plugins are linked in statically; each needs this reference, or the linker may drop it and
// the imports in hostQml would not resolve.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox;
using namespace orivox::test;
using Modifiers = DictationShortcut::Modifiers;
using Kind = DictationPhase::Kind;

namespace {

// Key codes as DictationShortcut holds them. xdotool takes key names instead, so each recording
// test ties the two together: "k" must arrive as 40.
constexpr quint16 kKey = 40;
constexpr quint16 space = 49;
constexpr quint16 f5 = 0x60;

// Returns when the command has ended, which may be before its events have been handled. That is
// why the tests poll afterwards with QTRY_VERIFY or qWaitFor.
bool xdotool(const QStringList& arguments) {
    // The event loop keeps going meanwhile: our own X clients must keep reading.
    return runProcessWithEventLoop(QStringLiteral("xdotool"), arguments).ok();
}

// The control's place and size are repeated as numbers in the pixel test, so change both together.
// Its title is bound to DictationModel, not to what was just captured: a new title therefore shows
// that the shortcut went through AppState and back.
const char* hostQml = R"(
import QtQuick
import Orivox.Core
import Orivox.Windows

Window {
    width: 400
    height: 200
    color: "#09080b"
    title: "orivox-recorder-host"

    ShortcutRecorderControl {
        objectName: "recorder"
        x: 254
        y: 24
        width: 122
        height: 32
        shortcutName: DictationModel.shortcutName
        onCaptureStateChange: capturing => AppState.isCapturingShortcut = capturing
        onCapture: shortcut => AppState.shortcut = shortcut
    }
}
)";

} // namespace

// One rig, window and shortcut serve the whole run, and the slots run in the order they are
// declared. A shortcut recorded by one test is still set in the next, so moving or removing a test
// can break those after it.
class ShortcutRecorderViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRig> m_rig;
    // Declared before m_monitor, which holds a reference to it, so that it is destroyed later.
    std::unique_ptr<platform::EventMonitors> m_monitors;
    std::unique_ptr<FnPushToTalkMonitor> m_monitor;
    // Never reset: a test notes the count first and compares against that.
    int m_beeps = 0;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // This and m_title belong to the window's object tree and must not be used once m_window is
    // reset.
    QQuickItem* m_control = nullptr;
    QQuickItem* m_title = nullptr;
    // The X11 window id in decimal, the form in which xdotool takes it.
    QString m_windowId;

    [[nodiscard]] bool recording() const { return m_control->property("isRecording").toBool(); }
    [[nodiscard]] QString title() const { return m_title->property("text").toString(); }
    [[nodiscard]] DictationShortcut shortcut() const { return m_rig->state->shortcut(); }

    // Takes a point in the window's own coordinates; xdotool needs it on the screen.
    bool clickAt(QPointF local) {
        const QPoint at = m_window->mapToGlobal(local.toPoint());
        return xdotool(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    // Clicks the middle of the control: 122 / 2 = 61 across and 16 of its 32 down, which is (315,
    // 40) in the window. False when recording has not begun within three seconds.
    bool clickControl() {
        return clickAt(m_control->mapToScene(QPointF(m_control->width() / 2, 16))) &&
               QTest::qWaitFor([&] { return recording(); }, 3000);
    }
    // Takes xdotool's notation, modifiers joined to the key by plus signs. The key goes to
    // whichever window has the focus, so the host must be active for the control to see it.
    bool key(const QString& combination) {
        if (!xdotool({"key", combination})) {
            return false;
        }
        QTest::qWait(150); // lets stray events arrive, so a test sees extras
        return true;
    }
    // Waits twice: --sync for the window manager, then for Qt to have heard of the activation
    // itself.
    bool activateHost() {
        return xdotool({"windowactivate", "--sync", m_windowId}) &&
               QTest::qWaitForWindowActive(m_window.get());
    }
    // A dictation began: connecting, or already listening on a loaded machine.
    [[nodiscard]] bool began() const {
        return m_rig->phase() == Kind::processing || m_rig->phase() == Kind::listening;
    }
    // The start is awaited first, as the phase is still idle just after the key and the last check
    // would pass without a dictation. A failing QVERIFY leaves only this helper, not the test that
    // called it, so call it last.
    void endDictation() {
        QVERIFY(QTest::qWaitFor([&] { return began(); }, 3000));
        QVERIFY(key("Escape"));
        QVERIFY(QTest::qWaitFor([&] { return m_rig->phase() == Kind::idle; }, 3000));
    }

    void save(const QImage& image, const QString& name) {
        const QString dir = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views");
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + "/" + name + ".png"));
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        m_rig = std::make_unique<DictationRig>();
        // xdotool presses and releases at once; with tap to toggle that single tap starts a
        // dictation that lasts until Escape.
        m_rig->state->setActivationMode(ActivationMode::tapToToggle);
        m_rig->state->setIntentCheckEnabled(false);
        // A shortcut with a key, which the monitor takes from every window while idle.
        m_rig->state->setShortcut(
            DictationShortcut(space, {Modifiers::control, Modifiers::option}));
        // Must come before the QML is created below, whose bindings and handlers use AppState.
        AppStateSingleton::setInstance(m_rig->state.get());

        m_monitors = platform::makeSystemEventMonitors();
        m_monitor = std::make_unique<FnPushToTalkMonitor>(*m_rig->state, *m_monitors);
        m_monitor->start();
        // The recorder shares the push-to-talk monitor's event source, and the bell is replaced by
        // a counter. The callback captures this, so cleanupTestCase has to take it back.
        ShortcutRecorder::setEnvironment(m_monitors.get(), [this] { ++m_beeps; });

        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData(hostQml, QUrl(QStringLiteral("qrc:/recorder-host.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The cast gives null when the root is no window or creation failed, which the next check
        // catches.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY(m_window);
        m_control = m_window->findChild<QQuickItem*>(QStringLiteral("recorder"));
        QVERIFY(m_control);
        m_title = m_control->findChild<QQuickItem*>(QStringLiteral("recorderTitle"));
        QVERIFY(m_title);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_windowId = QString::number(m_window->winId());
        QVERIFY(activateHost());
        // Shows that the shortcut set on the state above has reached the control through its
        // binding.
        QCOMPARE(title(), QStringLiteral("Ctrl+Alt+Space"));
    }

    // The order matters: the QML objects go before their engine, and both before the recorder's
    // environment and the AppState instance they use are cleared. The monitors and the rig follow
    // as members, in reverse order of declaration.
    void cleanupTestCase() {
        m_window.reset();
        m_engine.reset();
        ShortcutRecorder::setEnvironment(nullptr, {});
        m_monitor.reset();
        AppStateSingleton::setInstance(nullptr);
    }

    void idleAndRecordingLook() {
        QTest::qWait(100);
        const QImage idle = m_window->grabWindow();
        save(idle, QStringLiteral("recorder-idle"));
        QVERIFY(clickControl());
        QCOMPARE(title(), QStringLiteral("press shortcut"));
        // The property changes before the new look is drawn, so frames are grabbed until one
        // differs from the idle one.
        QTRY_VERIFY(m_window->grabWindow() != idle);
        const QImage recordingShot = m_window->grabWindow();
        save(recordingShot, QStringLiteral("recorder-recording"));

        // The bezel: raised surface while idle, accent-tinted with a bright rim while
        // recording; the window's own background around it either way.
        const double scale = m_window->devicePixelRatio();
        // Turns window coordinates into image pixels: at a scale of 2, (10, 10) is read at (20,
        // 20).
        const auto at = [&](qreal x, qreal y) { return QPointF(x * scale, y * scale); };
        const Rgb window = rgb(QColor(0x09, 0x08, 0x0b));
        QVERIFY(distance(pixel(idle, at(10, 10)), window) < colourTolerance);
        QVERIFY(distance(pixel(recordingShot, at(10, 10)), window) < colourTolerance);
        // Six units in from the control's left edge at half its height: (260, 40) in the window,
        // inside the bezel's fill.
        const Rgb idleFill = pixel(idle, at(254 + 6, 24 + 16));
        const Rgb recordingFill = pixel(recordingShot, at(254 + 6, 24 + 16));
        QVERIFY2(distance(idleFill, rgb(OrivoxPalette::surfaceRaised())) < 0.03,
                 qPrintable(describe(idleFill)));
        // Only the tint is checked, blue clearly above green, so the exact accent may change.
        QVERIFY2(recordingFill.b > recordingFill.g + 0.03, qPrintable(describe(recordingFill)));
        // The middle of the top edge, half a unit down, so that the sample falls on the thin rim
        // and not on the fill.
        const Rgb rim = pixel(recordingShot, at(254 + 61, 24 + 0.5));
        QVERIFY2(rim.r > 0.4 && rim.b > 0.45, qPrintable(describe(rim)));

        // Leaves the control idle, as the next test expects it.
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!recording());
    }

    // This desktop has no input devices, so Fn cannot be seen: the tooltip says so.
    void toolTipSaysWhenFnCannotBeSeen() {
        auto* tip = m_control->findChild<QObject*>(QStringLiteral("recorderToolTip"));
        QVERIFY(tip);
        const QPoint over = m_window->mapToGlobal(
            m_control->mapToScene(QPointF(m_control->width() / 2, 16)).toPoint());
        // Moves the pointer without clicking, since a click would start recording.
        QVERIFY(xdotool({"mousemove", QString::number(over.x()), QString::number(over.y())}));
        QTRY_VERIFY(tip->property("visible").toBool());
        QVERIFY(tip->property("text").toString().startsWith(
            QStringLiteral("Change dictation shortcut\nFn cannot be recorded here")));
        QTest::qWait(300); // its fade-in
        save(m_window->grabWindow(), QStringLiteral("recorder-tooltip"));
        // Takes the pointer off the control, or the tooltip would stay up into the next test.
        QVERIFY(xdotool({"mousemove", "0", "0"}));
        QTRY_VERIFY(!tip->property("visible").toBool());
    }

    // While recording the old shortcut is given back: its keys reach the recorder (a grabbed
    // key would never reach the window) and start nothing.
    void recordsTheOldShortcutsKeysWithoutStartingADictation() {
        QVERIFY(clickControl());
        QVERIFY(m_rig->state->isCapturingShortcut());
        QVERIFY(key("ctrl+alt+space"));
        // The end of recording is the proof that the keys arrived: the shortcut compared below is
        // the same as before and would match even if nothing had been captured.
        QTRY_VERIFY(!recording());
        QVERIFY(!m_rig->state->isCapturingShortcut());
        QCOMPARE(shortcut(), DictationShortcut(space, {Modifiers::control, Modifiers::option}));
        QCOMPARE(m_rig->phase(), Kind::idle);
    }

    void bareKeyBeepsThenSuperShiftK() {
        QVERIFY(clickControl());
        const int beeps = m_beeps;
        QVERIFY(key("k"));
        QTRY_COMPARE(m_beeps, beeps + 1);
        QVERIFY(recording());
        QCOMPARE(title(), QStringLiteral("press shortcut"));
        QVERIFY(m_rig->state->isCapturingShortcut());

        QVERIFY(key("super+shift+k"));
        QTRY_VERIFY(!recording());
        QVERIFY(!m_rig->state->isCapturingShortcut());
        // Still one beep, so the accepted combination rang no bell.
        QCOMPARE(m_beeps, beeps + 1);
        // Modifiers::command is the Super key here, as the title below shows.
        QCOMPARE(shortcut(), DictationShortcut(kKey, {Modifiers::command, Modifiers::shift}));
        QCOMPARE(title(), QStringLiteral("Shift+Super+K"));

        // In effect at once.
        QVERIFY(key("super+shift+k"));
        endDictation();
    }

    void escapeAndAClickElsewhereCancel() {
        // Still Shift+Super+K from the test before, which the title check below relies on.
        const DictationShortcut before = shortcut();
        QVERIFY(clickControl());
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!recording());
        QVERIFY(!m_rig->state->isCapturingShortcut());
        QCOMPARE(shortcut(), before);
        QCOMPARE(title(), QStringLiteral("Shift+Super+K"));

        QVERIFY(clickControl());
        // Well outside the control, which covers 254 to 376 across and 24 to 56 down.
        QVERIFY(clickAt(QPointF(40, 150)));
        QTRY_VERIFY(!recording());
        QVERIFY(!m_rig->state->isCapturingShortcut());
        // The keys typed afterwards are no shortcut.
        QVERIFY(key("ctrl+x"));
        QCOMPARE(shortcut(), before);
    }

    void anotherWindowTakingTheFocusCancels() {
        QVERIFY(clickControl());
        QWindow other;
        other.setTitle(QStringLiteral("orivox-recorder-other"));
        other.resize(120, 80);
        // The host is 200 high, so this places the other window below its content, clear of the
        // control.
        other.setPosition(m_window->position() + QPoint(0, 200));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
        QTRY_VERIFY(!recording());
        QVERIFY(!m_rig->state->isCapturingShortcut());
        // Hidden before the host is activated again, because the next tests type into the host.
        other.hide();
        QVERIFY(activateHost());
    }

    // A key that would break typing elsewhere rings the bell and the tooltip, shown at
    // once, says why; recording goes on.
    void refusedKeyIsExplainedInTheToolTip() {
        QVERIFY(clickControl());
        const int beeps = m_beeps;
        QVERIFY(key("Left"));
        QTRY_COMPARE(m_beeps, beeps + 1);
        QVERIFY(recording());
        QObject* tip = m_control->findChild<QObject*>(QStringLiteral("recorderToolTip"));
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("visible").toBool());
        QVERIFY2(tip->property("text").toString().startsWith(QStringLiteral("Left alone")),
                 qPrintable(tip->property("text").toString()));
        // A modifier alone does not make a key acceptable: this is refused too, and the tooltip
        // changes to the new reason while recording continues.
        QVERIFY(key("ctrl+v"));
        QTRY_COMPARE(m_beeps, beeps + 2);
        QTRY_VERIFY(tip->property("text").toString().startsWith(QStringLiteral("Ctrl+V pastes")));
        QVERIFY(recording());
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!recording());
        QTRY_VERIFY(!tip->property("visible").toBool());
    }

    void f5Alone() {
        QVERIFY(clickControl());
        QVERIFY(key("F5"));
        QTRY_VERIFY(!recording());
        // An empty modifier set is accepted for a function key, whereas the bare k above was
        // refused.
        QCOMPARE(shortcut(), DictationShortcut(f5, {}));
        QCOMPARE(title(), QStringLiteral("F5"));
        // The first F5 was recorded; this second one must start a dictation.
        QVERIFY(key("F5"));
        endDictation();
    }
};

// The class with Q_OBJECT lives in this .cpp file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(ShortcutRecorderViewTest)
#include "tst_shortcut_recorder_view.moc"
