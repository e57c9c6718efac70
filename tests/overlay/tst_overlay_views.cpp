// The overlay's views as they appear on screen: each is built from literal values in a
// window on the test desktop, grabbed, saved beside the test and checked at known pixels and
// by its items' geometry (not against reference pictures: Mesa's rendering differs by a unit
// or two).
#include "OverlayScene.h"
#include "PixelChecks.h"
#include "overlay/VoiceGeometry.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "tests/support/TestEnvironment.h"

#include <QAccessible>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <QtQml/qqmlextensionplugin.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)

using namespace orivox;
using namespace orivox::test;
using orivox::test::OverlayScene;
using namespace Qt::Literals::StringLiterals;

namespace {

const QColor transparentColor = QColor(0, 0, 0, 0);

// A CompactOverlay with these inputs and the rest at rest.
QString capsule(const QString& phase, const QString& status, const QString& detail,
                const QString& more = {}, bool composited = true) {
    return QStringLiteral("CompactOverlay {\n"
                          "    phaseKind: PhaseKind.%1; statusMessage: \"%2\"; detail: \"%3\"\n"
                          "    calmLevel: 0; speechPulse: 0; motionPhase: 0\n"
                          "    reduceMotion: false; composited: %4\n"
                          "    %5\n}")
        .arg(phase, status, detail, composited ? u"true"_s : u"false"_s, more);
}

// An IntentCheckView of these inputs at the window's top left.
QString card(const QString& goal, const QStringList& requirements, const QString& gap,
             const QString& shortcut = QStringLiteral("Ctrl+Alt+Space")) {
    QStringList quoted;
    for (const QString& r : requirements)
        quoted.append(QLatin1Char('"') + r + QLatin1Char('"'));
    return QStringLiteral("IntentCheckView {\n"
                          "    goal: \"%1\"; requirements: [%2]\n"
                          "    potentialGap: \"%3\"; shortcut: \"%4\"\n}")
        .arg(goal, quoted.join(QStringLiteral(", ")), gap, shortcut);
}

// Does the capsule (250 × 70 at (6, 6), rounded by 35) cover this point, by at least `inset`?
bool insideCapsule(QPointF p, double inset) {
    const double r = 35 - inset;
    const double cx = std::clamp(p.x(), 6.0 + 35, 256.0 - 35);
    return std::hypot(p.x() - cx, p.y() - 41) <= r;
}

QString longText(int words) {
    QStringList list;
    for (int i = 0; i < words; ++i)
        list.append(QStringLiteral("word%1").arg(i));
    return list.join(QLatin1Char(' '));
}

// Is a compositing manager running on the display?
bool compositorRunning() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    Display* display = x11->display();
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(display, selection) != None;
}

struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    int childCount;
};

// Every element a screen reader finds below `interface`.
void collectAccessible(QAccessibleInterface* interface, QList<AccessibleNode>& nodes) {
    for (int i = 0; i < interface->childCount(); ++i) {
        QAccessibleInterface* child = interface->child(i);
        if (!child)
            continue;
        nodes.append({child->role(), child->text(QAccessible::Name), child->childCount()});
        collectAccessible(child, nodes);
    }
}

} // namespace

class TestOverlayViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void capsuleIsTranslucentInsideItsShadowMargin();
    void capsuleWithoutCompositorIsOpaque();
    void capsuleShowsWhatLiesBehindOnTheDesktop();
    void capsuleIconAndTextsFollowThePhase_data();
    void capsuleIconAndTextsFollowThePhase();
    void detailLineIsCutToOneLine();
    void keyHintIsNeverCut_data();
    void keyHintIsNeverCut();
    void successCheckBouncesUnlessReduceMotion();

    void waveformBars_data();
    void waveformBars();
    void glowArcAndCore();
    void glowSpinsOnlyWhileShownAndMotionIsWanted();

    void cardListsAtMostThreeRequirements_data();
    void cardListsAtMostThreeRequirements();
    void cardGapBox();
    void cardCutsLongGoalAndRequirements();
    void cardKeysAndNoTranscript();
    void contentSwitchesBetweenCapsuleAndCard();
    void outcomeStaysWhileFadingOut_data();
    void outcomeStaysWhileFadingOut();
    void accessibility();
};

void TestOverlayViews::initTestCase() {
    ORIVOX_REQUIRE_TEST_ENVIRONMENT();
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QAccessible::setActive(true);
}

void TestOverlayViews::capsuleIsTranslucentInsideItsShadowMargin() {
    OverlayScene scene;
    OverlayScene::Options options;
    options.clear = transparentColor;
    LOAD_SCENE(scene, capsule("Listening", "Listening", "Press fn to finish · Esc cancels"),
               QSize(262, 82), options);
    QCOMPARE(scene.view()->implicitWidth(), 262.0);
    QCOMPARE(scene.view()->implicitHeight(), 82.0);
    QCOMPARE(scene.rectOf(scene.find("capsuleFill")), QRectF(6, 6, 250, 70));
    const QImage image = scene.grab(QStringLiteral("capsule-composited"));

    // Outside the capsule only its shadow: black, at most 0.18.
    int outside = 0;
    for (int y = 0; y < 82; ++y) {
        for (int x = 0; x < 262; ++x) {
            if (insideCapsule(QPointF(x + 0.5, y + 0.5), -1.5))
                continue;
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(c.alpha() <= 0.18 * 255 + 2,
                     qPrintable(QStringLiteral("(%1, %2) alpha %3").arg(x).arg(y).arg(c.alpha())));
            QVERIFY2(c.alpha() < 8 || std::max({c.red(), c.green(), c.blue()}) <= 4,
                     qPrintable(QStringLiteral("(%1, %2) is not black").arg(x).arg(y)));
            ++outside;
        }
    }
    QVERIFY(outside > 3000);
    // The shadow falls 7 points down: darker below the capsule than above it.
    QVERIFY2(pixelAt(image, QPointF(131, 80)).alpha() > pixelAt(image, QPointF(131, 1)).alpha() + 5,
             qPrintable(QStringLiteral("%1 below, %2 above")
                            .arg(pixelAt(image, QPointF(131, 80)).alpha())
                            .arg(pixelAt(image, QPointF(131, 1)).alpha())));

    // Inside, the background at 0.72 over the shadow's own 0.18.
    const QColor inside = pixelAt(image, QPointF(240, 41));
    QVERIFY2(inside.alphaF() > 0.72 - 0.01 && inside.alphaF() < 0.72 + 0.28 * 0.18 + 0.01,
             qPrintable(QString::number(inside.alphaF())));
    // The rim, white at 0.13, brightens the capsule's top edge.
    QVERIFY(pixelAt(image, QPointF(131, 6.2)).green() > pixelAt(image, QPointF(131, 9)).green());
}

void TestOverlayViews::capsuleWithoutCompositorIsOpaque() {
    OverlayScene scene;
    OverlayScene::Options options;
    options.clear = transparentColor;
    LOAD_SCENE(scene,
               capsule("Processing", "Connecting securely", "Finishing your prompt", {}, false),
               QSize(262, 82), options);
    const QImage image = scene.grab(QStringLiteral("capsule-opaque"));
    const Rgb background = rgb(OrivoxPalette::background());
    int inside = 0;
    for (int y = 0; y < 82; ++y) {
        for (int x = 0; x < 262; ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            const QColor c = image.pixelColor(x, y);
            if (insideCapsule(centre, 1)) {
                QVERIFY2(
                    c.alpha() == 255,
                    qPrintable(QStringLiteral("(%1, %2) alpha %3").arg(x).arg(y).arg(c.alpha())));
                ++inside;
            } else if (!insideCapsule(centre, -1)) {
                // No shadow: nothing at all outside (the window is cut to the capsule).
                QVERIFY2(
                    c.alpha() == 0,
                    qPrintable(QStringLiteral("(%1, %2) alpha %3").arg(x).arg(y).arg(c.alpha())));
            }
        }
    }
    QVERIFY(inside > 15000);
    COMPARE_PIXEL(image, QPointF(240, 41), background);
}

void TestOverlayViews::capsuleShowsWhatLiesBehindOnTheDesktop() {
    QTRY_VERIFY2_WITH_TIMEOUT(compositorRunning(), "no compositing manager on the test display",
                              10000);
    const QPoint at(300, 300);
    // Something behind the overlay, then the overlay above it, both placed by us.
    OverlayScene behind;
    OverlayScene::Options behindOptions;
    behindOptions.bypassWindowManager = true;
    behindOptions.position = at - QPoint(20, 20);
    LOAD_SCENE(behind, "Item {}", QSize(302, 122), behindOptions);
    OverlayScene scene;
    OverlayScene::Options options;
    options.clear = transparentColor;
    options.bypassWindowManager = true;
    options.position = at;
    LOAD_SCENE(scene, capsule("Success", "Inserted", "send the report"), QSize(262, 82), options);
    QScreen* screen = scene.window().screen();
    const Rgb green = rgb(backgroundGreen);
    const Rgb background = rgb(OrivoxPalette::background());
    QImage shot;
    // Wait for the compositor to have drawn the overlay over the green window.
    const auto capsuleShown = [&] {
        shot = screen->grabWindow(0, at.x(), at.y(), 262, 82).toImage();
        return shot.width() == 262 && distance(pixel(shot, QPointF(240, 41)), green) > 0.2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(capsuleShown(), 10000);
    OverlayScene::save(shot, QStringLiteral("capsule-on-desktop"));
    // Outside the capsule the green shows, darkened by the shadow at most (black there means
    // translucent pixels reach the screen as they are).
    for (const QPointF p : {QPointF(1, 1), QPointF(260, 2), QPointF(2, 41), QPointF(8, 8)}) {
        const Rgb c = pixel(shot, p);
        QVERIFY2(c.g >= green.g * (1 - 0.18) - colourTolerance &&
                     c.g <= green.g + colourTolerance && c.r < colourTolerance &&
                     c.b < colourTolerance,
                 qPrintable(describe(c)));
    }
    // Inside, the background at about 0.72 over it: green barely shows through.
    const Rgb inside = pixel(shot, QPointF(240, 41));
    const Rgb lightest = mix(green, background, 0.72);
    const Rgb darkest = mix(mix(green, {0, 0, 0}, 0.18), background, 0.72);
    QVERIFY2(inside.g <= lightest.g + colourTolerance && inside.g >= darkest.g - colourTolerance,
             qPrintable(describe(inside) + QStringLiteral(" between ") + describe(darkest) +
                        QStringLiteral(" and ") + describe(lightest)));
}

void TestOverlayViews::capsuleIconAndTextsFollowThePhase_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("idle") << "Idle"
                          << "idleIcon"
                          << "Press Fn to speak"
                          << "Ready";
    QTest::newRow("listening") << "Listening"
                               << "listeningIcon"
                               << "Listening"
                               << "Press fn to finish · Esc cancels";
    QTest::newRow("processing") << "Processing"
                                << "processingIcon"
                                << "Connecting securely"
                                << "Finishing your prompt";
    QTest::newRow("success") << "Success"
                             << "successIcon"
                             << "Inserted"
                             << "send the report";
    QTest::newRow("failure") << "Failure"
                             << "failureIcon"
                             << "No speech was heard"
                             << "No speech was heard";
}

void TestOverlayViews::capsuleIconAndTextsFollowThePhase() {
    QFETCH(QString, phase);
    QFETCH(QString, icon);
    QFETCH(QString, status);
    QFETCH(QString, detail);
    OverlayScene scene;
    LOAD_SCENE(scene, capsule(phase, status, detail), QSize(262, 82));
    const QStringList icons = {"idleIcon", "listeningIcon", "processingIcon", "successIcon",
                               "failureIcon"};
    for (const QString& name : icons) {
        QQuickItem* item = scene.find(name);
        QVERIFY2(item, qPrintable(name));
        QCOMPARE(item->isVisible(), name == icon);
        if (name == icon) {
            // Centred in the 42-point square 13 points into the capsule's row (to the pixel).
            const QPointF centre = scene.rectOf(item).center();
            QVERIFY2(std::abs(centre.x() - (12 + 13 + 21)) <= 0.5 &&
                         std::abs(centre.y() - 41) <= 0.5,
                     qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));
        }
    }
    QCOMPARE(scene.find("statusLine")->property("text").toString(), status);
    // (The key hint may be on two lines.)
    QCOMPARE(scene.find("detailLine")->property("text").toString().replace(u'\n', u' '), detail);
    // The lines start 11 after the icon's square.
    QCOMPARE(scene.rectOf(scene.find("statusLine")).left(), 12 + 13 + 42 + 11.0);
    QVERIFY(scene.renderFrames(2));
    const QImage image = scene.grab(QStringLiteral("capsule-") + QTest::currentDataTag());
    // The icon's square shows the icon's colour somewhere.
    const QColor ink = phase == u"Failure"   ? OrivoxTheme::orange()
                       : phase == u"Success" ? OrivoxPalette::success()
                       : phase == u"Idle"    ? OrivoxTheme::textPrimary()
                                             : OrivoxPalette::accentBright();
    double nearest = 1;
    for (int y = 20; y < 62; ++y) {
        for (int x = 25; x < 67; ++x)
            nearest = std::min(nearest, distance(pixel(image, QPointF(x, y)), rgb(ink)));
    }
    QVERIFY2(nearest < 0.12, qPrintable(QString::number(nearest)));
}

void TestOverlayViews::detailLineIsCutToOneLine() {
    OverlayScene scene;
    const QString long1 = longText(30);
    LOAD_SCENE(scene,
               capsule("Failure",
                       "The connection to the speech service was lost. Your words so far are on "
                       "the clipboard",
                       long1),
               QSize(262, 82));
    QQuickItem* detail = scene.find("detailLine");
    QQuickItem* status = scene.find("statusLine");
    QCOMPARE(detail->property("lineCount").toInt(), 1);
    QVERIFY(detail->property("truncated").toBool());
    // Both lines stay within the row: 238 wide less 13 at either end, the icon, the spacing
    // after it and before the spacer, and the spacer's 2.
    QCOMPARE(detail->width(), 238 - 2 * 13 - 42 - 11 - 11 - 2.0);
    QCOMPARE(scene.rectOf(detail).right(), 12 + 238 - 13 - 11 - 2.0);
    // The status keeps to two lines, ending in an ellipsis, so the detail line below it
    // stays inside the capsule's row (58 high at y 12).
    QCOMPARE(status->property("lineCount").toInt(), 2);
    QVERIFY(status->property("truncated").toBool());
    const QRectF column = scene.rectOf(status).united(scene.rectOf(detail));
    QVERIFY2(column.top() >= 12 && column.bottom() <= 12 + 58,
             qPrintable(QStringLiteral("%1…%2").arg(column.top()).arg(column.bottom())));
    QVERIFY(scene.renderFrames(2));
    scene.grab(QStringLiteral("capsule-long-texts"));
}

void TestOverlayViews::keyHintIsNeverCut_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("lines");
    QTest::newRow("tap, fn") << u"Press fn to finish · Esc cancels"_s << 2;
    QTest::newRow("hold, fn") << u"Release fn · Esc cancels"_s << 1;
    QTest::newRow("tap, Ctrl+Alt+Space") << u"Press Ctrl+Alt+Space to finish · Esc cancels"_s << 2;
    QTest::newRow("hold, Ctrl+Alt+Space") << u"Release Ctrl+Alt+Space · Esc cancels"_s << 2;
    QTest::newRow("tap, Shift+Super+D") << u"Press Shift+Super+D to finish · Esc cancels"_s << 2;
    // The longest the recorder takes: the capsule grows sideways for it.
    QTest::newRow("tap, every modifier")
        << u"Press Ctrl+Alt+Shift+Super+Return to finish · Esc cancels"_s << 2;
    QTest::newRow("hold, every modifier")
        << u"Release Ctrl+Alt+Shift+Super+Return · Esc cancels"_s << 2;
}

// While listening the detail line is how to finish and cancel: shown whole, at its size, on
// two lines when one is too short, and within the capsule's row.
void TestOverlayViews::keyHintIsNeverCut() {
    QFETCH(QString, hint);
    QFETCH(int, lines);
    OverlayScene scene;
    LOAD_SCENE(scene, capsule("Listening", "Listening", hint), QSize(492, 82));
    QQuickItem* detail = scene.find("detailLine");
    QVERIFY(!detail->property("truncated").toBool());
    // As wide as the hint needs, never narrower than the capsule at rest.
    const qreal extra = scene.view()->property("extraWidth").toReal();
    QVERIFY(extra >= 0 && extra <= scene.view()->property("maximumExtraWidth").toReal());
    QCOMPARE(scene.view()->implicitWidth(), 262 + extra);
    QCOMPARE(scene.view()->property("capsuleRect").toRectF(), QRectF(6, 6, 250 + extra, 70));
    QCOMPARE(detail->property("lineCount").toInt(), lines);
    QCOMPARE(detail->property("text").toString().replace(u'\n', u' '), hint);
    if (lines == 2)
        QVERIFY(detail->property("text").toString().endsWith(u"·\nEsc cancels"_s));
    QCOMPARE(detail->property("font").value<QFont>().pointSizeF(), OrivoxTheme::points(10.5));
    // Inside the row: 238 (and the extra) × 58 at (12, 12), less 13 at the end and the
    // spacing and spacer.
    const QRectF shown = scene.rectOf(detail);
    QVERIFY2(shown.right() <= 12 + 238 + extra - 13 - 11 - 2 + 0.01,
             qPrintable(QString::number(shown.right())));
    const QRectF column = scene.rectOf(scene.find("statusLine")).united(shown);
    QVERIFY2(column.top() >= 12 && column.bottom() <= 12 + 58,
             qPrintable(QStringLiteral("%1…%2").arg(column.top()).arg(column.bottom())));
    QVERIFY(scene.renderFrames(2));
    scene.grab(QStringLiteral("capsule-hint-") + QTest::currentDataTag());
}

void TestOverlayViews::successCheckBouncesUnlessReduceMotion() {
    for (const bool reduceMotion : {false, true}) {
        OverlayScene scene;
        LOAD_SCENE(scene,
                   capsule("Success", "Inserted", "Ready",
                           reduceMotion ? "Component.onCompleted: reduceMotion = true" : ""),
                   QSize(262, 82));
        QQuickItem* check = scene.find("successCheck");
        auto* bounce = scene.findObject<QObject>(QStringLiteral("successBounce"));
        QVERIFY(check && bounce);
        if (reduceMotion) {
            // Shown without a bounce; a second showing does not bounce either.
            QVERIFY(!bounce->property("running").toBool());
            QQmlProperty::write(scene.view(), QStringLiteral("phaseKind"), 0);
            QQmlProperty::write(scene.view(), QStringLiteral("phaseKind"), 4);
            QVERIFY(!bounce->property("running").toBool());
            QVERIFY(scene.renderFrames(3));
            QCOMPARE(check->scale(), 1.0);
        } else {
            QVERIFY(bounce->property("running").toBool());
            qreal largest = check->scale();
            connect(check, &QQuickItem::scaleChanged, check,
                    [&] { largest = std::max(largest, check->scale()); });
            QTRY_VERIFY(!bounce->property("running").toBool());
            QVERIFY2(largest > 1.15, qPrintable(QString::number(largest)));
            QCOMPARE(check->scale(), 1.0);
        }
    }
}

void TestOverlayViews::waveformBars_data() {
    QTest::addColumn<double>("calm");
    QTest::addColumn<double>("pulse");
    QTest::addColumn<double>("phase");
    QTest::newRow("rest") << 0.0 << 0.0 << 0.0;
    QTest::newRow("full") << 1.0 << 1.0 << 0.0;
    QTest::newRow("calm") << 0.6 << 0.0 << 1.3;
}

void TestOverlayViews::waveformBars() {
    QFETCH(double, calm);
    QFETCH(double, pulse);
    QFETCH(double, phase);
    OverlayScene scene;
    LOAD_SCENE(scene,
               QStringLiteral("VoiceWaveform { x: 10; y: 10; size: 42; calmLevel: %1; "
                              "speechPulse: %2; motionPhase: %3; reduceMotion: false }")
                   .arg(calm)
                   .arg(pulse)
                   .arg(phase),
               QSize(62, 62));
    // The bars as painted, in the window.
    QQuickItem* painted = scene.find(QStringLiteral("waveformBars"));
    QVERIFY(painted);
    QList<QRectF> bars;
    for (const QVariant& bar : painted->property("bars").toList())
        bars.append(bar.toRectF().translated(scene.rectOf(painted).topLeft()));
    QCOMPARE(bars.size(), 5);
    std::sort(bars.begin(), bars.end(),
              [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
    for (int i = 0; i < 5; ++i) {
        const QRectF r = bars[i];
        const double expected = voice::barHeight(i, calm, pulse, phase, 42, false);
        QVERIFY2(std::abs(r.height() - expected) < 1e-9, qPrintable(QString::number(r.height())));
        QVERIFY2(std::abs(r.width() - 3.276) < 1e-9, qPrintable(QString::number(r.width())));
        QVERIFY2(std::abs(r.left() - (10 + 7.35 + i * (3.276 + 2.73))) < 1e-9,
                 qPrintable(QString::number(r.left())));
        QVERIFY2(std::abs(r.center().y() - 31) < 1e-9, qPrintable(QString::number(r.top())));
    }
    if (calm == 0 && pulse == 0) {
        for (const QRectF& bar : bars)
            QVERIFY(std::abs(bar.height() - 5.04) < 1e-9);
    }
    if (calm == 1 && pulse == 1)
        QVERIFY(std::abs(bars[2].height() - 0.70 * 42) < 1e-9);

    const QImage image = scene.grab(QStringLiteral("waveform-") + QTest::currentDataTag());
    const Rgb clear = rgb(backgroundGreen);
    // The centre bar: pearl at its top, accentBright at its bottom.
    const QRectF centre = bars[2];
    if (centre.height() > 20) {
        const double x = centre.center().x();
        COMPARE_PIXEL_WITHIN(image, QPointF(x, centre.top() + 2),
                             mix(rgb(OrivoxPalette::orbPearl()), rgb(OrivoxPalette::accentBright()),
                                 2.5 / centre.height()),
                             8.0 / 255);
        COMPARE_PIXEL_WITHIN(image, QPointF(x, centre.bottom() - 2),
                             mix(rgb(OrivoxPalette::orbPearl()), rgb(OrivoxPalette::accentBright()),
                                 1 - 2.5 / centre.height()),
                             8.0 / 255);
    }
    // The accent glow just above the centre bar: as strong as the level asks, none at rest.
    const Rgb aboveBar = pixel(image, QPointF(centre.center().x(), centre.top() - 2));
    const double glow = voice::glowOpacity(calm, pulse, false);
    if (glow == 0) {
        COMPARE_PIXEL(image, QPointF(centre.center().x(), centre.top() - 2), clear);
    } else {
        // Some of the glow reaches 2 points beyond the bar's end (it is blurred by 2.94 and
        // the bar is only 3.3 wide), never more than its opacity.
        const double reached =
            distance(aboveBar, clear) / distance(rgb(OrivoxPalette::accent()), clear);
        QVERIFY2(reached > 2.0 / 255 && reached < glow,
                 qPrintable(QStringLiteral("%1 of %2").arg(reached).arg(glow)));
    }
}

void TestOverlayViews::glowArcAndCore() {
    OverlayScene scene;
    // Large, so that single pixels fall on the 2.4-point arc; standing still.
    LOAD_SCENE(scene, "ProcessingGlow { x: 10; y: 10; size: 120; reduceMotion: true }",
               QSize(140, 140));
    const QImage image = scene.grab(QStringLiteral("glow-120"));
    const Rgb clear = rgb(backgroundGreen);
    const Rgb track = mix(clear, {1, 1, 1}, 0.14);
    const Rgb bright = rgb(OrivoxPalette::accentBright());
    const Rgb accent = rgb(OrivoxPalette::accent());
    // A point on the circle `degrees` clockwise from 3 o'clock.
    const auto onCircle = [](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return QPointF(70 + 60 * std::cos(a), 70 + 60 * std::sin(a));
    };
    // The arc runs from 18° to 259° clockwise; its gradient from accentBright at 0° through
    // accent at 180° to clear at 360°.
    COMPARE_PIXEL_WITHIN(image, onCircle(90), mix(bright, accent, 0.5), 6.0 / 255);
    COMPARE_PIXEL_WITHIN(image, onCircle(180), accent, 6.0 / 255);
    COMPARE_PIXEL_WITHIN(image, onCircle(240), mix(track, accent, 1 - (240.0 / 360 - 0.5) / 0.5),
                         6.0 / 255);
    COMPARE_PIXEL_WITHIN(image, onCircle(30), mix(bright, accent, 30.0 / 180), 6.0 / 255);
    // Beyond its ends only the track: white at 0.14.
    for (const double degrees : {270.0, 315.0, 0.0, 8.0})
        COMPARE_PIXEL_WITHIN(image, onCircle(degrees), track, 6.0 / 255);
    // Inside and outside the ring the window shows.
    COMPARE_PIXEL(image, QPointF(70, 70 - 45), clear);
    COMPARE_PIXEL(image, QPointF(70, 70 + 64), clear);
    // The core: accent at 0.62, 24 across here, its edge softened by a blur of 1.5: at a
    // distance d from the edge 0.5·erfc(d / 1.5√2) of it (pixels are sampled at their centres).
    COMPARE_PIXEL(image, QPointF(70, 70), mix(clear, accent, 0.62));
    for (const int y : {79, 81, 82, 84}) {
        const double d = (y + 0.5 - 70) - 12;
        COMPARE_PIXEL_WITHIN(image, QPointF(70, y),
                             mix(clear, accent, 0.62 * 0.5 * std::erfc(d / (1.5 * std::sqrt(2.0)))),
                             6.0 / 255);
    }
    COMPARE_PIXEL(image, QPointF(70, 70 + 12 + 6), clear);

    // At the overlay's size 30 the core is 6 across, blurred to 1 − e^(−2) at its centre.
    OverlayScene small;
    LOAD_SCENE(small, "ProcessingGlow { x: 10; y: 10; size: 30; reduceMotion: true }",
               QSize(50, 50));
    const QImage smallImage = small.grab(QStringLiteral("glow-30"));
    COMPARE_PIXEL_WITHIN(smallImage, QPointF(25, 25),
                         mix(clear, accent, 0.62 * (1 - std::exp(-2.0))), 8.0 / 255);
}

void TestOverlayViews::glowSpinsOnlyWhileShownAndMotionIsWanted() {
    OverlayScene scene;
    LOAD_SCENE(scene, "ProcessingGlow { x: 10; y: 10; size: 30; reduceMotion: false }",
               QSize(50, 50));
    QQuickItem* arc = scene.find("glowArc");
    auto* spin = scene.findObject<QObject>(QStringLiteral("glowSpin"));
    QVERIFY(arc && spin);
    QVERIFY(spin->property("running").toBool());
    const qreal start = arc->rotation();
    QTRY_VERIFY(arc->rotation() != start);
    // The angle is the clock's, 150° a second from the reference date: the one of a frame
    // drawn between these two moments.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVERIFY(scene.renderFrames(2));
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    if (after - before < 1) {
        // It may still show the angle of the last 1/60 s before the start (2.5° back).
        const double turned =
            std::remainder(arc->rotation() - voice::arcRotation(before, false), 360);
        QVERIFY2(turned >= -150.0 / 60 - 0.1 && turned <= 150 * (after - before) + 1,
                 qPrintable(QStringLiteral("%1° past the angle at the start, in %2 s")
                                .arg(turned)
                                .arg(after - before)));
    }
    // At most one turn step per 1/60 s.
    QSignalSpy turns(arc, &QQuickItem::rotationChanged);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(scene.renderFrames(20));
    QVERIFY2(
        turns.count() <= clock.elapsed() * 60 / 1000 + 2,
        qPrintable(QStringLiteral("%1 turns in %2 ms").arg(turns.count()).arg(clock.elapsed())));

    // Hidden: nothing runs.
    scene.view()->setVisible(false);
    QVERIFY(!spin->property("running").toBool());
    scene.view()->setVisible(true);
    QVERIFY(spin->property("running").toBool());

    // Reduce motion: stopped, and the arc stands at 0° whatever frames are drawn.
    QQmlProperty::write(scene.view(), QStringLiteral("reduceMotion"), true);
    QVERIFY(!spin->property("running").toBool());
    QCOMPARE(arc->rotation(), 0.0);
    QVERIFY(scene.renderFrames(5));
    QCOMPARE(arc->rotation(), 0.0);
}

void TestOverlayViews::cardListsAtMostThreeRequirements_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("moreLine");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("3") << 3 << QString();
    QTest::newRow("4") << 4 << QStringLiteral("+ 1 more");
    QTest::newRow("5") << 5 << QStringLiteral("+ 2 more");
}

void TestOverlayViews::cardListsAtMostThreeRequirements() {
    QFETCH(int, count);
    QFETCH(QString, moreLine);
    QStringList requirements;
    for (int i = 0; i < count; ++i)
        requirements.append(QStringLiteral("Requirement number %1.").arg(i + 1));
    OverlayScene scene;
    LOAD_SCENE(scene,
               card(QStringLiteral("Build a login page."), requirements,
                    QStringLiteral("One part sounds open to interpretation.")),
               QSize(492, 390));
    QCOMPARE(scene.view()->implicitWidth(), 492.0);
    QCOMPARE(scene.rectOf(scene.find("intentCard")).topLeft(), QPointF(10, 10));
    QCOMPARE(scene.rectOf(scene.find("intentCard")).width(), 472.0);
    QCOMPARE(scene.view()->implicitHeight(), scene.find("intentCard")->height() + 20);

    QCOMPARE(scene.find("requirementsBlock")->isVisible(), count > 0);
    QStringList listed;
    for (QQuickItem* text : scene.findAll(QStringLiteral("requirementText")))
        listed.append(text->property("text").toString());
    QCOMPARE(listed, requirements.first(std::min(count, 3)));
    QQuickItem* more = scene.find("moreRequirements");
    QCOMPARE(more->isVisible(), !moreLine.isEmpty());
    QCOMPARE(more->property("text").toString(), moreLine);
    // The gap box comes after the requirements.
    if (count > 0) {
        QVERIFY(scene.rectOf(scene.find("gapBox")).top() >
                scene.rectOf(scene.findAll(QStringLiteral("requirementText")).back()).bottom());
    }
    const QImage image =
        scene.grab(QStringLiteral("card-%1-requirements").arg(QTest::currentDataTag()));
    // The card's background, the palette's at 0.98, at its left edge below the header.
    const Rgb background = mix(rgb(backgroundGreen), rgb(OrivoxPalette::background()), 0.98);
    COMPARE_PIXEL(image, QPointF(14, 60), background);
    // Its corners are rounded by 18.
    COMPARE_PIXEL(image, QPointF(11, 11), rgb(backgroundGreen));
}

void TestOverlayViews::cardGapBox() {
    const QString gap = QStringLiteral("One part sounds open to interpretation.");
    for (const bool withGap : {true, false}) {
        OverlayScene scene;
        LOAD_SCENE(scene,
                   card(QStringLiteral("Build a login page."),
                        {QStringLiteral("Make sure it has a reset link.")},
                        withGap ? gap : QString()),
                   QSize(492, 390));
        QQuickItem* box = scene.find("gapBox");
        QCOMPARE(box->isVisible(), withGap);
        const QImage image = scene.grab(withGap ? QStringLiteral("card-with-gap")
                                                : QStringLiteral("card-without-gap"));
        if (!withGap) {
            // The content ends after the requirements: the card is shorter by the box.
            continue;
        }
        QCOMPARE(scene.find("gapText")->property("text").toString(), gap);
        // The box spans the content's width: 472 − 2 × 18.
        const QRectF r = scene.rectOf(box);
        QCOMPARE(r.width(), 436.0);
        QCOMPARE(r.left(), 28.0);
        // Orange at 0.07 on the card, right of the text.
        const Rgb card = mix(rgb(backgroundGreen), rgb(OrivoxPalette::background()), 0.98);
        COMPARE_PIXEL(image, QPointF(r.right() - 6, r.center().y()),
                      mix(card, rgb(OrivoxTheme::orange()), 0.07));
        // The question mark in orange at 0.85, 11 points in.
        double nearest = 1;
        for (int y = int(r.top()) + 11; y < int(r.top()) + 25; ++y) {
            for (int x = int(r.left()) + 11; x < int(r.left()) + 25; ++x) {
                nearest = std::min(nearest, distance(pixel(image, QPointF(x, y)),
                                                     mix(card, rgb(OrivoxTheme::orange()), 0.85)));
            }
        }
        QVERIFY2(nearest < 0.08, qPrintable(QString::number(nearest)));
    }
}

void TestOverlayViews::cardCutsLongGoalAndRequirements() {
    OverlayScene scene;
    LOAD_SCENE(scene, card(longText(80), {longText(40), QStringLiteral("Short.")}, longText(70)),
               QSize(492, 600));
    QQuickItem* goal = scene.find("sectionText");
    QCOMPARE(goal->property("lineCount").toInt(), 4);
    QVERIFY(goal->property("truncated").toBool());
    const QList<QQuickItem*> requirements = scene.findAll(QStringLiteral("requirementText"));
    QCOMPARE(requirements.size(), 2);
    QCOMPARE(requirements[0]->property("lineCount").toInt(), 2);
    QVERIFY(requirements[0]->property("truncated").toBool());
    QCOMPARE(requirements[1]->property("lineCount").toInt(), 1);
    // The gap is never cut.
    QQuickItem* gap = scene.find("gapText");
    QVERIFY(gap->property("lineCount").toInt() > 4);
    QVERIFY(!gap->property("truncated").toBool());
    scene.grab(QStringLiteral("card-long-texts"));
}

void TestOverlayViews::cardKeysAndNoTranscript() {
    OverlayScene scene;
    LOAD_SCENE(scene, card(QStringLiteral("Fix it."), {}, QString(), QStringLiteral("fn")),
               QSize(492, 390));
    const QList<QQuickItem*> keys = scene.findAll(QStringLiteral("keyCapText"));
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys[0]->property("text").toString(), QStringLiteral("fn"));
    QCOMPARE(keys[1]->property("text").toString(), QStringLiteral("Esc"));
    const QList<QQuickItem*> actions = scene.findAll(QStringLiteral("hintAction"));
    QCOMPARE(actions[0]->property("text").toString(), QStringLiteral("Insert"));
    QCOMPARE(actions[1]->property("text").toString(), QStringLiteral("Cancel"));
    QVERIFY(scene.rectOf(keys[0]).right() < scene.rectOf(keys[1]).left());
    scene.grab(QStringLiteral("card-no-requirements"));

    // The transcript is not even an input of the card.
    OverlayScene withTranscript;
    QVERIFY(
        !withTranscript.load(card(QStringLiteral("Fix it."), {}, QString())
                                 .replace("shortcut:", "originalTranscript: \"fix it\"; shortcut:"),
                             QSize(492, 390)));
    QVERIFY2(withTranscript.error().contains(QStringLiteral("originalTranscript")),
             qPrintable(withTranscript.error()));
}

void TestOverlayViews::contentSwitchesBetweenCapsuleAndCard() {
    OverlayScene scene;
    LOAD_SCENE(
        scene,
        QStringLiteral("OverlayContent {\n"
                       "    anchors.fill: parent\n"
                       "    phaseKind: PhaseKind.Processing; statusMessage: \"Finishing\"\n"
                       "    detail: \"Finishing your prompt\"\n"
                       "    calmLevel: 0; speechPulse: 0; motionPhase: 0\n"
                       "    reduceMotion: false; composited: true\n"
                       "    goal: \"\"; requirements: []; potentialGap: \"\"; shortcut: \"fn\"\n}"),
        QSize(492, 390));
    QQuickItem* content = scene.view();
    QQuickItem* capsuleItem = scene.find("compactOverlay");
    QQuickItem* cardItem = scene.find("intentCheckView");
    QCOMPARE(content->implicitWidth(), 262.0);
    QCOMPARE(content->implicitHeight(), 82.0);
    QVERIFY(capsuleItem->isVisible());
    QVERIFY(!cardItem->isVisible());
    QCOMPARE(scene.rectOf(capsuleItem).center(), QPointF(246, 195));

    // Reviewing: the card fades in with the spring, the capsule out, keeping what it showed.
    // The inputs change one by one, as the bridge over the model will change them.
    QList<qreal> cardOpacities;
    connect(cardItem, &QQuickItem::opacityChanged, cardItem,
            [&] { cardOpacities.append(cardItem->opacity()); });
    QQmlProperty::write(content, QStringLiteral("phaseKind"), 3);
    QQmlProperty::write(content, QStringLiteral("statusMessage"), QStringLiteral("Review"));
    content->setProperty("goal", QStringLiteral("Build a login page."));
    content->setProperty("requirements", QStringList{QStringLiteral("Use blue.")});
    QCOMPARE(content->implicitWidth(), 492.0);
    QCOMPARE(content->implicitHeight(), 390.0);
    QVERIFY(capsuleItem->isVisible());
    QTRY_COMPARE(scene.find("sectionText")->property("text").toString(),
                 QStringLiteral("Build a login page."));
    QCOMPARE(capsuleItem->property("phaseKind").toInt(), 2);
    QCOMPARE(capsuleItem->property("statusMessage").toString(), QStringLiteral("Finishing"));
    QTRY_VERIFY(!capsuleItem->isVisible());
    QTRY_COMPARE(cardItem->opacity(), 1.0);
    QVERIFY2(std::any_of(cardOpacities.begin(), cardOpacities.end(),
                         [](qreal o) { return o > 0.05 && o < 0.95; }),
             "the card appeared without fading in");
    scene.grab(QStringLiteral("content-reviewing"));

    // Success: back to the capsule; the card fades out still showing the goal, though the
    // goal is cleared before the phase changes.
    content->setProperty("goal", QString());
    content->setProperty("requirements", QStringList());
    QQmlProperty::write(content, QStringLiteral("phaseKind"), 4);
    QQmlProperty::write(content, QStringLiteral("statusMessage"), QStringLiteral("Inserted"));
    QTRY_COMPARE(capsuleItem->property("phaseKind").toInt(), 4);
    QCOMPARE(capsuleItem->property("statusMessage").toString(), QStringLiteral("Inserted"));
    QVERIFY(cardItem->isVisible());
    QCOMPARE(scene.find("sectionText")->property("text").toString(),
             QStringLiteral("Build a login page."));
    QCOMPARE(scene.findAll(QStringLiteral("requirementText")).size(), 1);
    QTRY_VERIFY(!cardItem->isVisible());
    QTRY_COMPARE(capsuleItem->opacity(), 1.0);
    QCOMPARE(content->implicitHeight(), 82.0);

    // A card taller than the panel is scaled down to fit it.
    content->setProperty("potentialGap", longText(600));
    QQmlProperty::write(content, QStringLiteral("phaseKind"), 3);
    QTRY_COMPARE(cardItem->opacity(), 1.0);
    QTRY_VERIFY(cardItem->implicitHeight() > 390);
    const QRectF shown = scene.rectOf(cardItem);
    QVERIFY2(shown.top() >= -0.01 && shown.bottom() <= 390.01,
             qPrintable(QStringLiteral("%1…%2").arg(shown.top()).arg(shown.bottom())));
    scene.grab(QStringLiteral("content-tall-card"));
}

void TestOverlayViews::outcomeStaysWhileFadingOut_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("icon");
    QTest::newRow("success") << 4 << QStringLiteral("Inserted") << QStringLiteral("successIcon");
    QTest::newRow("failure") << 5 << QStringLiteral("No speech was heard")
                             << QStringLiteral("failureIcon");
    // Escape while reviewing: the card fades out, not the capsule.
    QTest::newRow("reviewing") << 3 << QStringLiteral("Review") << QString();
}

// Idle fades the panel out; until it is hidden it goes on showing the outcome, and once
// hidden it is back to idle at once, without a cross-fade left to run.
void TestOverlayViews::outcomeStaysWhileFadingOut() {
    QFETCH(int, phase);
    QFETCH(QString, status);
    QFETCH(QString, icon);
    OverlayScene scene;
    LOAD_SCENE(
        scene,
        QStringLiteral("OverlayContent {\n"
                       "    anchors.fill: parent\n"
                       "    phaseKind: PhaseKind.Processing; statusMessage: \"Finishing\"\n"
                       "    detail: \"Finishing your prompt\"\n"
                       "    calmLevel: 0; speechPulse: 0; motionPhase: 0\n"
                       "    reduceMotion: false; composited: true\n"
                       "    goal: \"\"; requirements: []; potentialGap: \"\"; shortcut: \"fn\"\n}"),
        QSize(492, 390));
    QQuickItem* content = scene.view();
    QQuickItem* capsuleItem = scene.find("compactOverlay");
    QQuickItem* cardItem = scene.find("intentCheckView");
    QQmlProperty::write(content, QStringLiteral("phaseKind"), phase);
    QQmlProperty::write(content, QStringLiteral("statusMessage"), status);
    QQmlProperty::write(content, QStringLiteral("detail"), QStringLiteral("send the report"));
    content->setProperty("goal", QStringLiteral("Build a login page."));
    const bool reviewing = icon.isEmpty();
    if (reviewing) {
        QTRY_COMPARE(cardItem->opacity(), 1.0);
    } else {
        QTRY_COMPARE(capsuleItem->property("statusMessage").toString(), status);
        QTRY_COMPARE(scene.find(icon)->opacity(), 1.0);
    }

    // What the model says once the dictation is over.
    content->setProperty("goal", QString());
    QQmlProperty::write(content, QStringLiteral("phaseKind"), 0);
    QQmlProperty::write(content, QStringLiteral("statusMessage"),
                        QStringLiteral("Press Fn to speak"));
    QQmlProperty::write(content, QStringLiteral("detail"), QStringLiteral("Ready"));
    // Longer than the fade-out, and than any cross-fade to idle would take.
    QTest::qWait(400);
    QVERIFY(scene.renderFrames(2));
    scene.grab(QStringLiteral("content-fading-out-") + QTest::currentDataTag());
    QCOMPARE(scene.find("idleIcon")->isVisible(), false);
    if (reviewing) {
        QCOMPARE(cardItem->opacity(), 1.0);
        QCOMPARE(capsuleItem->isVisible(), false);
        QCOMPARE(scene.find("sectionText")->property("text").toString(),
                 QStringLiteral("Build a login page."));
    } else {
        QCOMPARE(capsuleItem->property("phaseKind").toInt(), phase);
        QCOMPARE(capsuleItem->property("statusMessage").toString(), status);
        QCOMPARE(scene.find("detailLine")->property("text").toString(),
                 QStringLiteral("send the report"));
        QCOMPARE(scene.find(icon)->opacity(), 1.0);
    }

    // Hidden: idle, with nothing left animating.
    content->setVisible(false);
    QTRY_COMPARE(capsuleItem->property("phaseKind").toInt(), 0);
    QCOMPARE(capsuleItem->property("statusMessage").toString(),
             QStringLiteral("Press Fn to speak"));
    QCOMPARE(cardItem->opacity(), 0.0);
    QCOMPARE(capsuleItem->opacity(), 1.0);
    QCOMPARE(scene.find("idleIcon")->opacity(), 1.0);
    if (!reviewing)
        QCOMPARE(scene.find(icon)->opacity(), 0.0);

    // The next dictation starts from idle.
    content->setVisible(true);
    QQmlProperty::write(content, QStringLiteral("phaseKind"), 1);
    QQmlProperty::write(content, QStringLiteral("statusMessage"), QStringLiteral("Listening"));
    QTRY_COMPARE(capsuleItem->property("phaseKind").toInt(), 1);
    QTRY_COMPARE(scene.find("listeningIcon")->opacity(), 1.0);
}

void TestOverlayViews::accessibility() {
    // The capsule: one element, named by the status line.
    {
        OverlayScene scene;
        LOAD_SCENE(scene, capsule("Listening", "Listening", "Press fn to finish · Esc cancels"),
                   QSize(262, 82));
        QList<AccessibleNode> nodes;
        collectAccessible(QAccessible::queryAccessibleInterface(&scene.window()), nodes);
        QList<AccessibleNode> named;
        for (const AccessibleNode& n : nodes) {
            if (!n.name.isEmpty())
                named.append(n);
        }
        QCOMPARE(named.size(), 1);
        QCOMPARE(named[0].name, QStringLiteral("Listening"));
        QCOMPARE(named[0].childCount, 0);
    }
    // The card: a group "Intent check" holding its texts; each key hint one element.
    {
        OverlayScene scene;
        LOAD_SCENE(scene,
                   card(QStringLiteral("Build a login page."),
                        {QStringLiteral("Use blue."), QStringLiteral("Keep it short.")},
                        QStringLiteral("One part sounds open to interpretation.")),
                   QSize(492, 390));
        QList<AccessibleNode> nodes;
        collectAccessible(QAccessible::queryAccessibleInterface(&scene.window()), nodes);
        QStringList names;
        for (const AccessibleNode& n : nodes)
            names.append(n.name);
        const auto group = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& n) {
            return n.name == u"Intent check";
        });
        QVERIFY2(group != nodes.end(), qPrintable(names.join(u'|')));
        QCOMPARE(group->role, QAccessible::Grouping);
        for (const QString& text :
             {u"Build a login page."_s, u"Use blue."_s, u"Keep it short."_s,
              u"One part sounds open to interpretation."_s, u"Ctrl+Alt+Space, Insert"_s,
              u"Esc, Cancel"_s, u"Is this what you want the agent to do?"_s}) {
            QVERIFY2(names.contains(text), qPrintable(text + u" not in "_s + names.join(u'|')));
        }
        // The key caps' own texts are not read apart from their hint.
        QVERIFY(!names.contains(u"Esc"_s));
        QVERIFY(!names.contains(u"Cancel"_s));
        for (const AccessibleNode& n : nodes) {
            if (n.name == u"Esc, Cancel")
                QCOMPARE(n.childCount, 0);
        }
    }
    // The voice visuals are decoration.
    for (const char* item : {"VoiceWaveform { size: 42; calmLevel: 0; speechPulse: 0; "
                             "motionPhase: 0; reduceMotion: false }",
                             "ProcessingGlow { size: 30; reduceMotion: true }"}) {
        OverlayScene scene;
        LOAD_SCENE(scene, QString::fromLatin1(item), QSize(50, 50));
        QList<AccessibleNode> nodes;
        collectAccessible(QAccessible::queryAccessibleInterface(&scene.window()), nodes);
        for (const AccessibleNode& n : nodes)
            QVERIFY2(n.name.isEmpty(), qPrintable(n.name));
        const QQmlProperty ignored(scene.view(), QStringLiteral("Accessible.ignored"),
                                   qmlContext(scene.view()));
        QCOMPARE(ignored.read().toBool(), true);
    }
}

QTEST_MAIN(TestOverlayViews)
#include "tst_overlay_views.moc"
