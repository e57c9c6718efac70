// The main window on the test desktop, as the window manager and the user see it: one
// window "Orivox" (identity "main") with its size limits from the first frame, closed with
// the window manager's close request, built again on the next open; the setup turning into
// the home screen; the backdrop following a real dictation (AppState over fakes and the
// local speech server); permissions looked at again when the window is activated; and
// nothing drawn while nothing happens.
#include "core/qml/AppStateSingleton.h"
#include "tests/support/DictationRig.h"
#include "tests/support/TestEnvironment.h"
#include "windows/MainWindowController.h"
#include "windows/WindowRouter.h"
#include "windows/shared/FnKeyCheck.h"
#include "windows/shared/PermissionChecks.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox;
using Kind = DictationPhase::Kind;

namespace {

// An X connection of the test's own, as the window manager's view of the window.
struct X11 {
    Display* display = XOpenDisplay(nullptr);
    ~X11() {
        if (display)
            XCloseDisplay(display);
    }

    [[nodiscard]] QSize minimumSizeHint(WId window) const {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(display, Window(window), &hints, &supplied) ||
            !(hints.flags & PMinSize))
            return {};
        return {hints.min_width, hints.min_height};
    }

    [[nodiscard]] QByteArray textProperty(WId window, const char* name) const {
        XTextProperty property{};
        const Atom atom = XInternAtom(display, name, False);
        if (!XGetTextProperty(display, Window(window), &property, atom) || !property.value)
            return {};
        QByteArray value(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
        return value;
    }

    // What the window manager sends when the user clicks the close button.
    void requestClose(WId window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(window);
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, Window(window), False, NoEventMask, &event);
        XFlush(display);
    }

    // As a user dragging the window's corner would ask for.
    void requestSize(WId window, QSize size) const {
        XResizeWindow(display, Window(window), unsigned(size.width()), unsigned(size.height()));
        XFlush(display);
    }
};

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The system a main window needs, on fakes: the state, the permission checks, Fn's reach
// (no input devices), the router and one engine.
struct Scene {
    test::DictationRig rig{test::SpeechScript::finalOnClose("Add a retry to the upload")};
    QTemporaryDir inputDevices;
    std::unique_ptr<PermissionChecks> checks;
    std::unique_ptr<FnKeyCheck> fn;
    WindowRouter router{nullptr};
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MainWindowController> controller;
    int settingsRequests = 0;

    explicit Scene(bool onboarded = true) {
        rig.state->setHasCompletedOnboarding(onboarded);
        rig.state->setIntentCheckEnabled(false);
        AppStateSingleton::setInstance(rig.state.get());
        checks = std::make_unique<PermissionChecks>(rig.permissions);
        PermissionChecks::setInstance(checks.get());
        platform::KeysEnvironment environment;
        environment.inputDevicesDirectory = inputDevices.path();
        fn = std::make_unique<FnKeyCheck>(*rig.state, environment);
        FnKeyCheck::setInstance(fn.get());
        router.setSettingsRoute([this] { ++settingsRequests; });
        WindowRouter::setInstance(&router);
        engine = std::make_unique<QQmlEngine>();
        controller = std::make_unique<MainWindowController>(*engine);
    }
    ~Scene() {
        controller.reset();
        engine.reset();
        WindowRouter::setInstance(nullptr);
        FnKeyCheck::setInstance(nullptr);
        PermissionChecks::setInstance(nullptr);
        AppStateSingleton::setInstance(nullptr);
    }

    [[nodiscard]] QQuickWindow* window() const { return controller->window(); }
    [[nodiscard]] QQuickItem* find(const QString& name) const {
        return findItem(controller->view(), name);
    }
    bool openAndWait() {
        controller->open();
        return window() && QTest::qWaitForWindowExposed(window()) &&
               QTest::qWaitForWindowActive(window());
    }
};

int mainWindowCount() {
    int count = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        count += window->objectName() == MainWindowController::identity ? 1 : 0;
    return count;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Orivox runs on without windows; so does this test when one closes.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // One window, titled "Orivox", known as "main", 700 × 540, and never smaller than
    // 640 × 480: the window manager has the limit before it maps the window.
    void oneMainWindowWithItsSizeLimits() {
        Scene scene;
        QVERIFY(!scene.window());
        QVERIFY(scene.openAndWait());
        QQuickWindow* window = scene.window();
        QCOMPARE(window->title(), QStringLiteral("Orivox"));
        QCOMPARE(window->size(), QSize(700, 540));
        const X11 x11;
        QVERIFY(x11.display);
        QCOMPARE(x11.minimumSizeHint(window->winId()), QSize(640, 480));
        QCOMPARE(x11.textProperty(window->winId(), "WM_WINDOW_ROLE"), QByteArray("main"));
        QCOMPARE(x11.textProperty(window->winId(), "WM_NAME"), QByteArray("Orivox"));

        // Opening again raises the same window.
        scene.controller->open();
        QCOMPARE(scene.window(), window);
        QCOMPARE(mainWindowCount(), 1);

        // The user drags it smaller than the limit: it stops at the limit.
        x11.requestSize(window->winId(), QSize(300, 200));
        QTest::qWait(300);
        QTRY_VERIFY(window->width() >= 640 && window->height() >= 480);
        x11.requestSize(window->winId(), QSize(820, 600));
        QTRY_COMPARE(window->size(), QSize(820, 600));
        // The view follows the window.
        QTRY_COMPARE(scene.controller->view()->size(), QSizeF(820, 600));
    }

    // The close button hides it and lets go of it; opening builds it again, home screen
    // and all.
    void closingHidesItAndOpeningBuildsItAgain() {
        Scene scene;
        QVERIFY(scene.openAndWait());
        QPointer<QQuickWindow> first = scene.window();
        QSignalSpy closed(scene.controller.get(), &MainWindowController::closed);
        X11().requestClose(first->winId());
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!scene.controller->isOpen());
        QTRY_VERIFY(first.isNull());
        QCOMPARE(mainWindowCount(), 0);

        QVERIFY(scene.openAndWait());
        QVERIFY(scene.controller->isOpen());
        QCOMPARE(mainWindowCount(), 1);
        QVERIFY(scene.find(QStringLiteral("home")));
    }

    // A new user sees the setup; finishing it writes the flag and slides the home screen
    // in; the next time the window opens it shows the home screen straight away.
    void setupTurnsIntoTheHomeScreen() {
        Scene scene(false);
        QVERIFY(scene.openAndWait());
        QVERIFY(scene.find(QStringLiteral("onboarding")));
        QVERIFY(!scene.find(QStringLiteral("home")));
        // Through the setup's four steps with its main button; the last one finishes it.
        QQuickItem* next = scene.find(QStringLiteral("mainButton"));
        QVERIFY(next);
        QTRY_VERIFY(scene.checks->known());
        int probes = 0;
        for (int step = 0; step < 4; ++step) {
            QVERIFY(!scene.rig.state->hasCompletedOnboarding());
            QTRY_VERIFY(next->isEnabled());
            probes = scene.checks->probesStarted();
            QTest::mouseClick(
                scene.window(), Qt::LeftButton, {},
                next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        }
        QTRY_VERIFY(scene.rig.state->hasCompletedOnboarding());
        QCOMPARE(scene.rig.defaults.boolean(AppState::hasCompletedOnboardingKey),
                 std::optional(true));
        QQuickItem* home = nullptr;
        QTRY_VERIFY((home = scene.find(QStringLiteral("homeLoader"))) && home->isVisible());
        // Mid-way both are there, the home screen coming in from the right.
        QVERIFY(scene.find(QStringLiteral("onboarding")));
        QVERIFY(home->x() > 0);
        QTRY_VERIFY(!scene.find(QStringLiteral("onboarding")));
        QTRY_COMPARE(home->x(), 0.0);
        QVERIFY(scene.find(QStringLiteral("home")));
        // The home screen looks at the permissions as it comes into view, though the window
        // stayed active.
        QTRY_VERIFY(scene.checks->probesStarted() > probes);

        scene.controller->close();
        QTRY_VERIFY(!scene.window());
        QVERIFY(scene.openAndWait());
        QVERIFY(scene.find(QStringLiteral("home")));
        QVERIFY(!scene.find(QStringLiteral("onboarding")));
    }

    // The backdrop glows while listening and processing, not once the prompt is inserted
    // nor at rest; the practice area follows the same dictation.
    void backdropFollowsADictation() {
        Scene scene;
        QVERIFY(scene.openAndWait());
        QQuickItem* backdrop = scene.find(QStringLiteral("backdrop"));
        QVERIFY(backdrop);
        QVERIFY(!backdrop->property("active").toBool());
        QList<QPair<int, bool>> seen;
        // Goes before `seen`, and with it what it still has queued.
        QObject watcher;
        connect(scene.rig.state.get(), &AppState::phaseChanged, &watcher, [&] {
            // After QML has followed the change.
            QMetaObject::invokeMethod(
                &watcher,
                [&, kind = int(scene.rig.phase())] {
                    seen.append({kind, backdrop->property("active").toBool()});
                },
                Qt::QueuedConnection);
        });
        QVERIFY(scene.rig.startListening());
        QTRY_VERIFY(backdrop->property("active").toBool());
        QQuickItem* border = scene.find(QStringLiteral("surfaceBorder"));
        QTRY_COMPARE(QQmlProperty::read(border, QStringLiteral("border.width")).toDouble(), 1.0);
        scene.rig.feedBuffer();
        scene.rig.state->endDictation();
        QVERIFY(scene.rig.waitFor(Kind::success));
        QTRY_VERIFY(!backdrop->property("active").toBool());
        QVERIFY(scene.rig.waitFor(Kind::idle, 3000));
        QTRY_COMPARE(seen.size() >= 4, true);
        for (const auto& [kind, active] : seen) {
            const bool expected = kind == int(Kind::listening) || kind == int(Kind::processing);
            QVERIFY2(active == expected, qPrintable(QStringLiteral("phase %1").arg(kind)));
        }
        QCOMPARE(
            QQmlProperty::read(scene.find(QStringLiteral("phaseTitle")), QStringLiteral("text"))
                .toString(),
            scene.rig.state->idleInstruction());
    }

    // A stored shortcut the recorder refuses is not grabbed: the home screen's title says
    // to change it instead of naming a key that does nothing.
    void refusedShortcutIsNotOfferedToPress() {
        Scene scene;
        scene.rig.state->setShortcut(DictationShortcut(0x7B, {}));
        QVERIFY(scene.openAndWait());
        QQuickItem* title = scene.find(QStringLiteral("phaseTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(),
                 QStringLiteral("Left can't start dictation: choose another shortcut"));
        scene.rig.state->setShortcut(
            DictationShortcut(0x7B, DictationShortcut::Modifiers::control));
        QTRY_COMPARE(title->property("text").toString(),
                     QStringLiteral("Press Ctrl+Left to speak"));
    }

    // Granting a permission elsewhere and coming back to the window turns its tile ready
    // without a relaunch.
    void permissionsAreLookedAtAgainOnActivation() {
        Scene scene;
        scene.rig.permissions.accessibilityStatus = {false, QStringLiteral("Join the input group")};
        QVERIFY(scene.openAndWait());
        QQuickItem* tile = scene.find(QStringLiteral("accessibilityTile"));
        QTRY_COMPARE(tile->property("statusText").toString(), QStringLiteral("Setup"));
        const int probes = scene.checks->probesStarted();

        QRasterWindow elsewhere;
        elsewhere.resize(200, 120);
        elsewhere.show();
        elsewhere.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QTRY_VERIFY(!scene.window()->isActive());
        scene.rig.permissions.grantAll();

        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QTRY_VERIFY(scene.checks->probesStarted() > probes);
        QTRY_COMPARE(tile->property("statusText").toString(), QStringLiteral("Ready"));
    }

    // The settings link asks the router for the settings window.
    void settingsLinkOpensTheSettings() {
        Scene scene;
        QVERIFY(scene.openAndWait());
        QQuickItem* link = scene.find(QStringLiteral("settingsLink"));
        QSignalSpy requested(scene.find(QStringLiteral("home")), SIGNAL(settingsRequested()));
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint());
        QTRY_COMPARE(requested.count(), 1);
        QTRY_COMPARE(scene.settingsRequests, 1);
    }

    // Open with nothing happening, the window draws no frame and runs no animation.
    void restingWindowDrawsNothing() {
        Scene scene;
        QVERIFY(scene.openAndWait());
        QSignalSpy frames(scene.window(), &QQuickWindow::frameSwapped);
        // Let the first frames and any settling spring finish.
        QTest::qWait(1500);
        frames.clear();
        QTest::qWait(1000);
        QCOMPARE(frames.count(), 0);
        QObject* sampler =
            scene.controller->view()->findChild<QObject*>(QStringLiteral("mainWaveformSampler"));
        QVERIFY(sampler);
        QCOMPARE(sampler->property("running").toBool(), false);

        // Listening, it samples and draws; back at rest it stops again.
        QVERIFY(scene.rig.startListening());
        QTRY_VERIFY(sampler->property("running").toBool());
        QTRY_VERIFY(frames.count() > 3);
        scene.rig.state->cancelDictation();
        QVERIFY(scene.rig.waitFor(Kind::idle, 3000));
        QTRY_VERIFY(!sampler->property("running").toBool());
        QTest::qWait(1500);
        frames.clear();
        QTest::qWait(1000);
        QCOMPARE(frames.count(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
