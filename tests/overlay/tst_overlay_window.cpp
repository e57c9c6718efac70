// The overlay's window on the test desktop: its size and place per phase, how it shows and
// hides, and that it never takes the focus.
#include "core/AppState.h"
#include "core/qml/AppStateSingleton.h"
#include "core/qml/DictationKeys.h"
#include "overlay/OverlayWindowController.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TestEnvironment.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <QtQml/qqmlextensionplugin.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names a status code so; PhaseKind has a value of that name.
#undef Success

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)

using namespace orivox;
using namespace Qt::Literals::StringLiterals;

namespace {

Display* display() {
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// What the X server says of the window itself, not what Qt believes.
struct XState {
    bool overrideRedirect = false;
    int mapState = IsUnmapped;
    QRect geometry;
};

XState xState(const QWindow* window) {
    XSync(display(), False);
    XWindowAttributes attributes{};
    XState state;
    if (!XGetWindowAttributes(display(), Window(window->winId()), &attributes))
        return state;
    state.overrideRedirect = attributes.override_redirect;
    state.mapState = attributes.map_state;
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display(), Window(window->winId()), DefaultRootWindow(display()), 0, 0,
                          &x, &y, &child);
    state.geometry = QRect(x, y, attributes.width, attributes.height);
    return state;
}

Window focusedWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

// Runs xrandr on the test display; false (with its output logged) when it fails.
bool xrandr(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xrandr"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << "xrandr" << arguments.join(u' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}

// The test display split into two monitors side by side, "left" and "right", while it
// lives; the display shared by the other tests gets its one monitor back afterwards.
class TwoMonitors {
public:
    TwoMonitors() {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        const int half = size.width() / 2;
        const QString height = QStringLiteral("x%1/200+").arg(size.height());
        m_ok = xrandr({QStringLiteral("--setmonitor"), QStringLiteral("left"),
                       QStringLiteral("%1/200").arg(half) + height + QStringLiteral("0+0"),
                       QStringLiteral("screen")}) &&
               xrandr({QStringLiteral("--setmonitor"), QStringLiteral("right"),
                       QStringLiteral("%1/200").arg(size.width() - half) + height +
                           QStringLiteral("%1+0").arg(half),
                       QStringLiteral("none")});
    }
    ~TwoMonitors() {
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("right")});
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("left")});
        if (!QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 5000))
            qWarning() << "the test display still has" << QGuiApplication::screens().size()
                       << "screens";
    }
    TwoMonitors(const TwoMonitors&) = delete;
    TwoMonitors& operator=(const TwoMonitors&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }

    [[nodiscard]] static QScreen* named(const QString& name) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == name)
                return screen;
        }
        return nullptr;
    }

private:
    bool m_ok = false;
};

Atom atom(const char* name) {
    return XInternAtom(display(), name, False);
}

// A property of 32-bit items (atoms, cardinals), as the server holds it; empty when unset.
std::vector<unsigned long> longs(Window window, Atom property, Atom type) {
    XSync(display(), False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display(), window, property, 0, 65536, False, type, &actual, &format,
                           &count, &left, &data) == 0 &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

// The window manager made to list KWin's blur-behind among what it supports, as KWin does
// with its blur effect on, for as long as it lives.
class BlurOffered {
public:
    BlurOffered() {
        const Window root = DefaultRootWindow(display());
        m_before = longs(root, atom("_NET_SUPPORTED"), XA_ATOM);
        std::vector<unsigned long> offered = m_before;
        offered.push_back(atom("_KDE_NET_WM_BLUR_BEHIND_REGION"));
        set(offered);
    }
    ~BlurOffered() { set(m_before); }
    BlurOffered(const BlurOffered&) = delete;
    BlurOffered& operator=(const BlurOffered&) = delete;

private:
    static void set(const std::vector<unsigned long>& atoms) {
        std::vector<long> items(atoms.begin(), atoms.end());
        XChangeProperty(display(), DefaultRootWindow(display()), atom("_NET_SUPPORTED"), XA_ATOM,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                        int(items.size()));
        XSync(display(), False);
    }

    std::vector<unsigned long> m_before;
};

} // namespace

class TestOverlayWindow : public QObject {
    Q_OBJECT

private:
    struct Rig {
        test::FakeDefaultsStore defaults;
        test::FakeSecretStore secrets;
        AppState state{AppState::Environment{&defaults, KeychainStore(secrets)}};
        QQmlEngine engine;
        std::unique_ptr<OverlayWindowController> controller;

        Rig() {
            AppStateSingleton::setInstance(&state);
            controller = std::make_unique<OverlayWindowController>(engine);
        }
        ~Rig() {
            controller.reset();
            AppStateSingleton::setInstance(nullptr);
        }
        [[nodiscard]] QQuickWindow& window() const { return *controller->window(); }
        [[nodiscard]] bool waitShown() const {
            return QTest::qWaitFor(
                [&] {
                    return xState(&window()).mapState == IsViewable &&
                           controller->panel()->opacity() == 1.0;
                },
                10000);
        }
    };

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void sizeAndPlacePerPhase_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QSize>("size");
        QTest::newRow("listening") << int(PhaseKind::Listening) << QSize(262, 82);
        QTest::newRow("processing") << int(PhaseKind::Processing) << QSize(262, 82);
        QTest::newRow("reviewing") << int(PhaseKind::Reviewing) << QSize(492, 390);
        QTest::newRow("failure") << int(PhaseKind::Failure) << QSize(262, 82);
    }

    // Exactly the panel's size, centred 28 points above the bottom of the screen, placed by
    // us above every window and without the focus.
    void sizeAndPlacePerPhase() {
        QFETCH(int, phase);
        QFETCH(QSize, size);
        Rig rig;
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        rig.controller->setPhase(PhaseKind::Kind(phase));
        QVERIFY(rig.waitShown());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect expected(available.x() + (available.width() - size.width()) / 2,
                             available.bottom() + 1 - 28 - size.height(), size.width(),
                             size.height());
        const XState x = xState(&rig.window());
        QCOMPARE(x.geometry, expected);
        QVERIFY(x.overrideRedirect);
        QCOMPARE(rig.controller->panel()->size(), QSizeF(size));
        QVERIFY(rig.controller->composited());
        QCOMPARE(rig.controller->panel()->property("composited").toBool(), true);
        QVERIFY(focusedWindow() != Window(rig.window().winId()));
        QVERIFY(QGuiApplication::focusWindow() != &rig.window());
    }

    // Where no compositor draws translucency the window is cut to what it shows: the
    // capsule, and while reviewing the card's rounded shape (no black box around it), with
    // the capsule that fades out under it.
    void shapeWithoutCompositorFollowsThePhase() {
        Rig rig;
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
        rig.controller->setPhase(PhaseKind::Listening);
        QVERIFY(rig.waitShown());
        QCOMPARE(rig.controller->shapeWithoutCompositor(),
                 OverlayWindowController::capsuleRegion(1, rig.window().width()));

        rig.controller->setPhase(PhaseKind::Reviewing);
        // The content shows what AppState says; this state has no dictation, so the phase
        // is handed to the content as AppState would.
        rig.controller->panel()
            ->findChild<QQuickItem*>(u"overlayContent"_s)
            ->setProperty("phaseKind", int(PhaseKind::Reviewing));
        QQuickItem* card = rig.controller->panel()->findChild<QQuickItem*>(u"intentCard"_s);
        QVERIFY(card);
        // Once the capsule has faded out, the card alone.
        QTRY_VERIFY(
            !rig.controller->panel()->findChild<QQuickItem*>(u"compactOverlay"_s)->isVisible());
        const QRegion shape = rig.controller->shapeWithoutCompositor();
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY(rect.height() > 100);
        QVERIFY(shape.contains(rect.center().toPoint()));
        QVERIFY(shape.contains(QPoint(int(rect.left()) + 20, int(rect.top()) + 2)));
        // The corners are round (radius 18), and nothing outside the card is kept.
        QVERIFY(!shape.contains(QPoint(int(rect.left()) + 1, int(rect.top()) + 1)));
        QVERIFY(!shape.contains(QPoint(int(rect.right()) - 1, int(rect.bottom()) - 1)));
        QVERIFY(!shape.contains(QPoint(int(rect.left()) - 3, int(rect.center().y()))));
        QVERIFY(!shape.contains(QPoint(1, 1)));
        QVERIFY(shape.boundingRect().width() <= int(std::ceil(rect.width())) + 1);

        // As the desktop shows it when the window is cut so (a screenshot for the record).
        rig.window().setMask(shape);
        QTest::qWait(300);
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           folder + QStringLiteral("/card-cut-to-its-shape.png")});
    }

    // With two monitors the panel goes to the bottom centre of the one under the pointer,
    // chosen again at each show.
    void followsThePointerAcrossMonitors() {
        TwoMonitors monitors;
        QVERIFY(monitors.ok());
        QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        Rig rig;
        QSignalSpy hidden(rig.controller.get(), &OverlayWindowController::hidden);
        for (const QString& name :
             {QStringLiteral("right"), QStringLiteral("left"), QStringLiteral("right")}) {
            QScreen* screen = TwoMonitors::named(name);
            QVERIFY2(screen, qPrintable(name));
            QCursor::setPos(screen->geometry().center());
            QTRY_COMPARE(QGuiApplication::screenAt(QCursor::pos()), screen);
            for (const int phase : {int(PhaseKind::Listening), int(PhaseKind::Reviewing)}) {
                rig.controller->setPhase(PhaseKind::Kind(phase));
                QVERIFY(rig.waitShown());
                const QRect available = screen->availableGeometry();
                const QSize size = OverlayWindowController::panelSize(PhaseKind::Kind(phase));
                const QRect expected(available.x() + (available.width() - size.width()) / 2,
                                     available.bottom() + 1 - 28 - size.height(), size.width(),
                                     size.height());
                QCOMPARE(xState(&rig.window()).geometry, expected);
                QVERIFY(screen->geometry().contains(expected));
            }
            const qsizetype before = hidden.count();
            rig.controller->setPhase(PhaseKind::Idle);
            QTRY_COMPARE(hidden.count(), before + 1);
        }
    }

    // Blur behind is asked for only where the window manager offers it, and only for the
    // translucent capsule: its shape, inside the shadow margin, in the window's pixels.
    void blurBehindTheCapsuleWhereOffered() {
        const Atom blur = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
        {
            Rig rig;
            rig.controller->setPhase(PhaseKind::Listening);
            QVERIFY(rig.waitShown());
            QVERIFY(!OverlayWindowController::blurBehindOffered());
            QVERIFY(longs(Window(rig.window().winId()), blur, XA_CARDINAL).empty());
        }
        BlurOffered offered;
        QVERIFY(OverlayWindowController::blurBehindOffered());
        Rig rig;
        const auto window = Window(rig.window().winId());
        rig.controller->setPhase(PhaseKind::Listening);
        QVERIFY(rig.waitShown());
        const std::vector<unsigned long> rects = longs(window, blur, XA_CARDINAL);
        QVERIFY(!rects.empty());
        QCOMPARE(rects.size() % 4, 0u);
        QRegion region;
        for (size_t i = 0; i < rects.size(); i += 4)
            region += QRect(int(rects[i]), int(rects[i + 1]), int(rects[i + 2]), int(rects[i + 3]));
        const qreal dpr = rig.window().devicePixelRatio();
        const auto at = [dpr](double x, double y) { return QPoint(int(x * dpr), int(y * dpr)); };
        // The capsule is 250 × 70 at (6, 6), its ends round.
        QVERIFY(region.contains(at(131, 41)));
        QVERIFY(region.contains(at(8, 41)));
        QVERIFY(region.contains(at(254, 41)));
        QVERIFY(region.contains(at(131, 7)));
        QVERIFY(!region.contains(at(8, 8)));
        QVERIFY(!region.contains(at(254, 74)));
        QVERIFY(!region.contains(at(131, 3)));
        QVERIFY(QRect(at(6, 6), at(256, 76) - QPoint(1, 1)).contains(region.boundingRect()));
        // The card is opaque: none there; back in the capsule, again.
        rig.controller->setPhase(PhaseKind::Reviewing);
        QTRY_COMPARE(xState(&rig.window()).geometry.size(), QSize(492, 390) * dpr);
        QVERIFY(longs(window, blur, XA_CARDINAL).empty());
        rig.controller->setPhase(PhaseKind::Success);
        QTRY_COMPARE(longs(window, blur, XA_CARDINAL), rects);
    }

    // Entering and leaving reviewing while shown resizes it in place.
    void reviewingResizesWhileShown() {
        Rig rig;
        rig.controller->setPhase(PhaseKind::Listening);
        QVERIFY(rig.waitShown());
        const int bottom = xState(&rig.window()).geometry.bottom();
        rig.controller->setPhase(PhaseKind::Reviewing);
        QTRY_COMPARE(xState(&rig.window()).geometry.size(), QSize(492, 390));
        QCOMPARE(xState(&rig.window()).geometry.bottom(), bottom);
        rig.controller->setPhase(PhaseKind::Success);
        QTRY_COMPARE(xState(&rig.window()).geometry.size(), QSize(262, 82));
    }

    // Idle fades it out and unmaps it; nothing is left to render or animate.
    void idleUnmapsAfterTheFade() {
        Rig rig;
        QSignalSpy hidden(rig.controller.get(), &OverlayWindowController::hidden);
        auto* sampler = rig.controller->panel()->findChild<QObject*>("waveformSampler");
        QVERIFY(sampler);
        QCOMPARE(sampler->property("running").toBool(), false);
        rig.controller->setPhase(PhaseKind::Listening);
        QVERIFY(rig.waitShown());
        QCOMPARE(sampler->property("running").toBool(), true);
        rig.controller->setPhase(PhaseKind::Idle);
        QVERIFY(!rig.controller->isShown());
        QVERIFY(hidden.wait(5000));
        QCOMPARE(xState(&rig.window()).mapState, IsUnmapped);
        QVERIFY(!rig.window().isVisible());
        QVERIFY(!rig.controller->panel()->isVisible());
        QCOMPARE(sampler->property("running").toBool(), false);
    }

    // A dictation begun while the panel fades out keeps its panel.
    void showDuringFadeOutKeepsThePanel() {
        Rig rig;
        QSignalSpy hidden(rig.controller.get(), &OverlayWindowController::hidden);
        rig.controller->setPhase(PhaseKind::Success);
        QVERIFY(rig.waitShown());
        rig.controller->setPhase(PhaseKind::Idle);
        QTRY_VERIFY(rig.controller->panel()->opacity() < 1.0);
        rig.controller->setPhase(PhaseKind::Processing);
        QVERIFY(rig.waitShown());
        // Well past the end of both fades.
        QTest::qWait(OverlayWindowController::hideDurationMs * 4);
        QCOMPARE(hidden.count(), 0);
        QCOMPARE(xState(&rig.window()).mapState, IsViewable);
        QCOMPARE(rig.controller->panel()->opacity(), 1.0);
        QCOMPARE(rig.controller->panel()->y(), 0.0);
    }
};

QTEST_MAIN(TestOverlayWindow)
#include "tst_overlay_window.moc"
