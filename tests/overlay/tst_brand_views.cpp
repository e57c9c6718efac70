// The brand drawings as they appear on screen: each view is loaded from the Orivox.Brand
// module into a window on the test desktop, grabbed, saved beside the test and checked at
// known pixels (not against reference pictures: Mesa's rendering differs by a unit or two).
#include "PixelChecks.h"
#include "overlay/brand/OrivoxPalette.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <memory>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

using namespace orivox;
using namespace orivox::test;

namespace {

// One brand view in a window of its own, on the test desktop.
class Scene {
public:
    // `item` is QML placed in an Item the size of the window.
    bool load(const QString& item, QSize size) {
        m_view.setColor(backgroundGreen);
        m_view.resize(size);
        // Never takes the focus from a window another test is typing into.
        m_view.setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                        Qt::WindowTransparentForInput);
        QQmlComponent component(m_view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport Orivox.Brand\n"
                                         "Item {\n    %1\n}\n")
                              .arg(item)
                              .toUtf8(),
                          QUrl());
        if (!component.isReady()) {
            m_error = component.errorString();
            return false;
        }
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root) {
            m_error = QStringLiteral("no item");
            return false;
        }
        m_root->setSize(size);
        m_root->setParentItem(m_view.contentItem());
        m_view.show();
        return QTest::qWaitForWindowExposed(&m_view);
    }

    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] QQuickItem* view() const { return m_root->childItems().value(0); }
    [[nodiscard]] QQuickView& window() { return m_view; }

    // The window's pixels, also saved as output/views/<name>.png (<name>@2x.png on a screen
    // of two pixels per point).
    QImage grab(const QString& name) {
        QImage image = m_view.grabWindow().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(m_view.effectiveDevicePixelRatio());
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views");
        QDir().mkpath(folder);
        const qreal dpr = image.devicePixelRatio();
        const QString suffix = dpr == 1 ? QString() : QStringLiteral("@%1x").arg(dpr);
        image.save(QStringLiteral("%1/%2%3.png").arg(folder, name, suffix));
        return image;
    }

private:
    QQuickView m_view;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

#define LOAD(scene, item, size)                                                                    \
    QVERIFY2((scene).load(QStringLiteral(item), size), qPrintable((scene).error()))

} // namespace

class TestBrandViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void markTileBubbleBarsAndRim();
    void markAtSixteenPointsShowsFiveBars();
    void bubbleStretchesWithItsRectangle();
    void backdropDiffersByActiveOnlyInTheLeadingGlow();
    void symbolDrawsItsGlyph();
    void drawingsAreHiddenFromAccessibility_data();
    void drawingsAreHiddenFromAccessibility();
};

void TestBrandViews::initTestCase() {
    ORIVOX_REQUIRE_TEST_ENVIRONMENT();
    // Drawn as on the desktop, with OpenGL: the offscreen platform drops what needs it.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A run at another density says which it expects, so that one the display did not take
    // fails rather than passing at one pixel per point.
    if (const QByteArray expected = qgetenv("ORIVOX_TEST_DEVICE_PIXEL_RATIO"); !expected.isEmpty())
        QCOMPARE(qApp->devicePixelRatio(), expected.toDouble());
}

void TestBrandViews::markTileBubbleBarsAndRim() {
    Scene scene;
    LOAD(scene, "OrivoxMark { x: 16; y: 16; size: 128 }", QSize(160, 160));
    QCOMPARE(scene.view()->width(), 128.0);
    const QImage image = scene.grab(QStringLiteral("mark-128"));
    const double s = 128;
    const auto at = [&](double fx, double fy) { return QPointF(16 + fx * s, 16 + fy * s); };

    // The tile's gradient runs from the top-left to the bottom-right corner.
    const Rgb top{0.12, 0.11, 0.13};
    const Rgb bottom{0.035, 0.037, 0.043};
    COMPARE_PIXEL(image, at(0.12, 0.12), mix(top, bottom, 0.12));
    COMPARE_PIXEL(image, at(0.88, 0.88), mix(top, bottom, 0.88));
    COMPARE_PIXEL(image, at(0.12, 0.88), mix(top, bottom, 0.5));
    // Its corners are rounded: the very corner shows the window.
    COMPARE_PIXEL(image, at(0.01, 0.01), rgb(backgroundGreen));
    COMPARE_PIXEL(image, at(0.99, 0.99), rgb(backgroundGreen));

    // The pearl bubble, inset by 0.17 × size, shows above and beside the bars.
    const Rgb pearl = rgb(OrivoxPalette::orbPearl());
    COMPARE_PIXEL(image, at(0.5, 0.265), pearl);
    COMPARE_PIXEL(image, at(0.25, 0.5), pearl);
    COMPARE_PIXEL(image, at(0.5, 0.2), mix(top, bottom, 0.35)); // above the inset bubble

    // The middle bar is accent, the others graphite, raised by 0.018 × size.
    COMPARE_PIXEL(image, at(0.5, 0.482), rgb(OrivoxPalette::accent()));
    const double bar2 = 0.28 + 0.097 + 0.026; // left of the bars + one bar and gap + half a bar
    COMPARE_PIXEL(image, at(bar2, 0.482), rgb(OrivoxPalette::orbGraphite()));
    COMPARE_PIXEL(image, at(1 - bar2, 0.482), rgb(OrivoxPalette::orbGraphite()));
    // Middle bar 0.38 × size high: pearl just above and below its ends.
    COMPARE_PIXEL(image, at(0.5, 0.482 - 0.19 - 0.02), pearl);
    COMPARE_PIXEL(image, at(0.5, 0.482 + 0.19 + 0.02), pearl);
    COMPARE_PIXEL(image, at(0.5, 0.482 - 0.19 + 0.02), rgb(OrivoxPalette::accent()));

    // The rim, white at 0.16 on the tile's edge, lightens the outermost row of the tile.
    const Rgb rimRow = pixel(image, at(0.5, 0));
    const Rgb inside = pixel(image, at(0.5, 0.03));
    QVERIFY2(rimRow.g > inside.g + 10.0 / 255,
             qPrintable(describe(rimRow) + QStringLiteral(" vs ") + describe(inside)));
}

// A 16-point mark keeps its bars at least 1.5 wide and 3 high and its rim 0.75 wide, so it
// still shows five distinct bars. At this size the row of bars (10.38 points) is wider than
// the bubble's body (8.87 points): the outer bars straddle its edges, notching them.
void TestBrandViews::markAtSixteenPointsShowsFiveBars() {
    Scene scene;
    LOAD(scene, "OrivoxMark { x: 8; y: 8; size: 16 }", QSize(32, 32));
    const QImage image = scene.grab(QStringLiteral("mark-16"));

    // The bars as laid out: floors applied, 0.045 × 16 apart, centred on the mark.
    QList<QQuickItem*> bars;
    QList<QQuickItem*> items = {scene.view()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        if (item->objectName() == u"levelBar")
            bars.append(item);
        items.append(item->childItems());
    }
    QCOMPARE(bars.size(), 5);
    std::sort(bars.begin(), bars.end(), [&](QQuickItem* a, QQuickItem* b) {
        return a->mapToItem(scene.view(), QPointF()).x() <
               b->mapToItem(scene.view(), QPointF()).x();
    });
    const double heights[] = {3, 0.27 * 16, 0.38 * 16, 0.27 * 16, 3};
    for (int i = 0; i < 5; ++i) {
        const QRectF r = bars[i]->mapRectToItem(scene.view(), bars[i]->boundingRect());
        QCOMPARE(r.width(), 1.5);
        QVERIFY2(qFuzzyCompare(r.height(), heights[i]), qPrintable(QString::number(r.height())));
        QVERIFY2(qAbs(r.center().y() - (8 - 0.018 * 16)) < 1e-9,
                 qPrintable(QString::number(r.y())));
        QVERIFY2(qAbs(r.left() - ((16 - 10.38) / 2 + i * (1.5 + 0.72))) < 1e-9,
                 qPrintable(QString::number(r.x())));
    }

    // The rim, white at 0.16 and 0.75 wide, centred on the tile's edge: it lightens the
    // tile's outermost row and the window's row just outside it.
    const Rgb rimInside = pixel(image, QPointF(16, 8.2));
    const Rgb tileInside = pixel(image, QPointF(16, 9.6));
    const Rgb rimOutside = pixel(image, QPointF(16, 7.8));
    // Its inner half covers three quarters of the tile's outermost device row at two pixels
    // per point, a good third at one (4× multisampling rounds that to a quarter).
    const double lighter = (image.devicePixelRatio() >= 2 ? 18.0 : 6.0) / 255;
    QVERIFY2(rimInside.g > tileInside.g + lighter,
             qPrintable(describe(rimInside) + QStringLiteral(" vs ") + describe(tileInside)));
    QVERIFY2(rimOutside.r > 9.0 / 255, qPrintable(describe(rimOutside)));

    // On screen: along the row through the bars' middle, dark (bars, tile) and pearl (the
    // bubble between them) alternate. Needs two pixels per point: at one, the bars' 0.72-point
    // gaps fall inside single pixels (tst_brand_views_2x and
    // tst_brand_views_2x_software run this at two).
    if (image.devicePixelRatio() < 2)
        QSKIP("five bars need two pixels per point to stand apart; tst_brand_views_2x checks");
    const Rgb pearl = rgb(OrivoxPalette::orbPearl());
    const Rgb graphite = rgb(OrivoxPalette::orbGraphite());
    const double dpr = image.devicePixelRatio();
    const int row = int((8 + 8 - 0.018 * 16) * dpr);
    QString profile;
    QList<std::pair<double, double>> pearlRuns; // in points, from the mark's left edge
    bool inPearl = false;
    for (int x = int(10 * dpr); x < int(22 * dpr); ++x) {
        const double ink =
            distance(rgb(image.pixelColor(x, row)), pearl) / distance(graphite, pearl);
        profile += QString::number(ink, 'f', 2) + QLatin1Char(' ');
        const double left = x / dpr - 8;
        if (ink < 0.35 && !inPearl)
            pearlRuns.append({left, left + 1 / dpr});
        else if (ink < 0.35)
            pearlRuns.back().second = left + 1 / dpr;
        inPearl = ink < 0.35;
        QVERIFY2(ink < 0.35 || ink > 0.5, qPrintable(QStringLiteral("blurred: ") + profile));
    }
    // Four gaps of pearl, so five bars; the outer bars notch the bubble's edges (its body
    // spans 3.56…12.44), which no pearl reaches.
    QVERIFY2(pearlRuns.size() == 4, qPrintable(profile));
    QVERIFY2(pearlRuns.front().first > 4.2, qPrintable(profile));
    QVERIFY2(pearlRuns.back().second < 11.8, qPrintable(profile));
}

void TestBrandViews::bubbleStretchesWithItsRectangle() {
    Scene scene;
    LOAD(scene, "OrivoxBubble { x: 20; y: 20; width: 200; height: 100 }", QSize(240, 140));
    const QImage image = scene.grab(QStringLiteral("bubble-200x100"));
    const auto at = [](double fx, double fy) { return QPointF(20 + fx * 200, 20 + fy * 100); };
    const Rgb pearl = rgb(OrivoxPalette::orbPearl());
    const Rgb window = rgb(backgroundGreen);

    COMPARE_PIXEL(image, at(0.5, 0.5), pearl);
    // The body spans 0.08…0.92 of the width, so it reaches far beyond a centred square.
    COMPARE_PIXEL(image, at(0.1, 0.5), pearl);
    COMPARE_PIXEL(image, at(0.9, 0.5), pearl);
    COMPARE_PIXEL(image, at(0.05, 0.5), window);
    COMPARE_PIXEL(image, at(0.95, 0.5), window);
    COMPARE_PIXEL(image, at(0.5, 0.12), pearl);
    COMPARE_PIXEL(image, at(0.5, 0.07), window);
    // Curved corners: the body's bounding corner stays empty.
    COMPARE_PIXEL(image, at(0.09, 0.12), window);
    COMPARE_PIXEL(image, at(0.91, 0.75), window);
    // The tail, between (0.61, 0.77), (0.4, 0.94) and (0.44, 0.77): at 0.85 of the height it
    // spans 0.421…0.511 of the width.
    COMPARE_PIXEL(image, at(0.46, 0.85), pearl);
    COMPARE_PIXEL(image, at(0.1, 0.9), window);
    COMPARE_PIXEL(image, at(0.40, 0.85), window);
    COMPARE_PIXEL(image, at(0.54, 0.85), window);
    COMPARE_PIXEL(image, at(0.6, 0.85), window);
}

void TestBrandViews::backdropDiffersByActiveOnlyInTheLeadingGlow() {
    const QSize size(700, 540);
    QImage images[2];
    for (const bool active : {false, true}) {
        Scene scene;
        const QString item = QStringLiteral("AuroraBackdrop { anchors.fill: parent; active: %1 }")
                                 .arg(active ? u"true" : u"false");
        QVERIFY2(scene.load(item, size), qPrintable(scene.error()));
        images[active] = scene.grab(active ? QStringLiteral("backdrop-active")
                                           : QStringLiteral("backdrop-inactive"));
    }
    const QImage& inactive = images[0];
    const QImage& active = images[1];
    const Rgb background = rgb(OrivoxPalette::background());
    const Rgb accent = rgb(OrivoxPalette::accent());
    const Rgb violet{0.22, 0.17, 0.26};

    // Top-left: accent at 0.1 (0.18 while active) inside 10 points, half of that at 265
    // (halfway from 10 to 520), nothing beyond 520.
    COMPARE_PIXEL(inactive, QPointF(4, 4), mix(background, accent, 0.1));
    COMPARE_PIXEL(active, QPointF(4, 4), mix(background, accent, 0.18));
    const double d = 265 / std::sqrt(2.0);
    COMPARE_PIXEL(inactive, QPointF(d, d), mix(background, accent, 0.05));
    COMPARE_PIXEL(active, QPointF(d, d), mix(background, accent, 0.09));
    COMPARE_PIXEL(inactive, QPointF(690, 5), background);
    // Bottom-right: the violet at 0.16 inside 20 points, half at 230, the same either way.
    for (const QImage* image : {&inactive, &active}) {
        COMPARE_PIXEL(*image, QPointF(695, 535), mix(background, violet, 0.16));
        const double e = 230 / std::sqrt(2.0);
        COMPARE_PIXEL(*image, QPointF(700 - e, 540 - e), mix(background, violet, 0.08));
    }

    // Everywhere: brighter while active within the leading glow's reach, identical beyond.
    int brighter = 0;
    for (int y = 0; y < size.height(); y += 6) {
        for (int x = 0; x < size.width(); x += 6) {
            const Rgb a = pixel(active, QPointF(x, y));
            const Rgb i = pixel(inactive, QPointF(x, y));
            const double r = std::hypot(x, y);
            if (r > 522) {
                QVERIFY2(distance(a, i) <= 1.0 / 255,
                         qPrintable(QStringLiteral("(%1, %2) changed").arg(x).arg(y)));
            } else {
                QVERIFY2(a.r >= i.r - 1.0 / 255 && a.b >= i.b - 1.0 / 255,
                         qPrintable(QStringLiteral("(%1, %2) darker").arg(x).arg(y)));
                if (r < 400)
                    brighter += a.b > i.b + 0.5 / 255 ? 1 : 0;
            }
        }
    }
    QVERIFY2(brighter > 2000, qPrintable(QString::number(brighter)));
}

void TestBrandViews::symbolDrawsItsGlyph() {
    Scene scene;
    LOAD(scene,
         "Row { x: 8; y: 8; spacing: 8\n"
         "    Symbol { name: \"waveform.circle.fill\"; size: 48; color: OrivoxPalette.accent }\n"
         "    Symbol { name: \"mic.fill\"; size: 48; color: OrivoxPalette.success }\n"
         "}",
         QSize(120, 64));
    QCOMPARE(scene.view()->width(), 104.0);
    const QImage image = scene.grab(QStringLiteral("symbols"));
    // The disc in accent with the waveform's middle bar cut out of it.
    COMPARE_PIXEL(image, QPointF(8 + 24, 8 + 6), rgb(OrivoxPalette::accent()));
    COMPARE_PIXEL(image, QPointF(8 + 24, 8 + 24), rgb(backgroundGreen));
    COMPARE_PIXEL(image, QPointF(8 + 2, 8 + 2), rgb(backgroundGreen));
    // The microphone's capsule in success, at the top middle of its square.
    COMPARE_PIXEL(image, QPointF(64 + 24, 8 + 12), rgb(OrivoxPalette::success()));
    COMPARE_PIXEL(image, QPointF(64 + 10, 8 + 12), rgb(backgroundGreen));
}

void TestBrandViews::drawingsAreHiddenFromAccessibility_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("mark") << "OrivoxMark { size: 32 }";
    QTest::newRow("bubble") << "OrivoxBubble { width: 32; height: 32 }";
    QTest::newRow("backdrop") << "AuroraBackdrop { width: 32; height: 32 }";
    QTest::newRow("symbol") << "Symbol { name: \"mic.fill\" }";
}

void TestBrandViews::drawingsAreHiddenFromAccessibility() {
    QFETCH(QString, item);
    Scene scene;
    QVERIFY2(scene.load(item, QSize(40, 40)), qPrintable(scene.error()));
    QQuickItem* view = scene.view();
    QVERIFY(view);
    const QQmlProperty ignored(view, QStringLiteral("Accessible.ignored"),
                               qmlContext(scene.view()));
    QVERIFY(ignored.isValid());
    QCOMPARE(ignored.read().toBool(), true);
}

QTEST_MAIN(TestBrandViews)
#include "tst_brand_views.moc"
