// The voice visuals' geometry: the waveform's bars from the level model's values, the
// processing arc's turn, and the blur behind the glows.
#include "overlay/GlowDrawings.h"
#include "overlay/VoiceGeometry.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace orivox;

namespace {

// The smallest and largest height fraction of bar `index` over a full turn of the motion phase,
// sampled finely enough to come within 1e-4 of the extremes.
std::pair<double, double> heightRange(int index, double calm, double pulse) {
    double low = 1;
    double high = 0;
    for (int step = 0; step <= 4000; ++step) {
        const double m = step * 2 * std::numbers::pi / 4000;
        const double h = voice::barHeight(index, calm, pulse, m, 1000, false) / 1000;
        low = std::min(low, h);
        high = std::max(high, h);
    }
    return {low, high};
}

} // namespace

class TestOverlayGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsAtRestAreEqualWithAFloor_data();
    void barsAtRestAreEqualWithAFloor();
    void fullLevelClipsTheCentreBar();
    void reduceMotionIgnoresOnlyThePulse();
    void barsStandSideBySideCentred();
    void valuesThatAreNotNumbersCountAsSilence();
    void glowOpacity_data();
    void glowOpacity();
    void arcTurns150DegreesASecond_data();
    void arcTurns150DegreesASecond();
    void blurredDiscMatchesAGaussian();
};

void TestOverlayGeometry::barsAtRestAreEqualWithAFloor_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("height");
    QTest::newRow("42") << 42.0 << 5.04;
    QTest::newRow("100") << 100.0 << 12.0;
    QTest::newRow("20, floor") << 20.0 << 4.0; // 0.12 × 20 = 2.4
}

void TestOverlayGeometry::barsAtRestAreEqualWithAFloor() {
    QFETCH(double, size);
    QFETCH(double, height);
    for (int i = 0; i < 5; ++i) {
        for (const double m : {0.0, 1.0, 7.5, 25.0}) {
            QVERIFY2(qFuzzyCompare(voice::barHeight(i, 0, 0, m, size, false), height),
                     qPrintable(QString::number(voice::barHeight(i, 0, 0, m, size, false))));
        }
    }
}

void TestOverlayGeometry::fullLevelClipsTheCentreBar() {
    // Calm level and pulse 1: the centre bar's amplitude is clipped at 1, whatever the wobble.
    const auto [centreLow, centreHigh] = heightRange(2, 1, 1);
    QCOMPARE(centreLow, 0.70);
    QCOMPARE(centreHigh, 0.70);
    // The outer bars (weight 0.54) move between 0.12 + 0.58 × (0.2268 + 0.54 × k), k 0.72…1.
    for (const int outer : {0, 4}) {
        const auto [low, high] = heightRange(outer, 1, 1);
        QVERIFY2(std::abs(low - 0.477048) < 1e-4, qPrintable(QString::number(low, 'f', 6)));
        QVERIFY2(std::abs(high - 0.564744) < 1e-4, qPrintable(QString::number(high, 'f', 6)));
    }
    // Calm level 1 without a pulse: the centre bar follows the wobble, 0.5376…0.70.
    const auto [calmLow, calmHigh] = heightRange(2, 1, 0);
    QVERIFY2(std::abs(calmLow - 0.5376) < 1e-4, qPrintable(QString::number(calmLow, 'f', 6)));
    QVERIFY2(std::abs(calmHigh - 0.70) < 1e-4, qPrintable(QString::number(calmHigh, 'f', 6)));
    QCOMPARE(voice::barHeight(2, 1, 1, 0, 42, false), 0.70 * 42);
}

void TestOverlayGeometry::reduceMotionIgnoresOnlyThePulse() {
    // The pulse alone lifts the centre bar to 0.12 + 0.58 × 0.42 of the size…
    QCOMPARE(voice::barHeight(2, 0, 1, 0, 100, false), 100 * (0.12 + 0.58 * 0.42));
    // …but not with reduce motion, where the bars still follow the calm level and the wobble.
    QCOMPARE(voice::barHeight(2, 0, 1, 0, 100, true), 12.0);
    const double m = 0.4;
    const double k = 0.72 + 0.28 * std::abs(std::sin(2.1 * m + 1.7));
    QCOMPARE(voice::barHeight(1, 0.5, 1, m, 100, true), 100 * (0.12 + 0.58 * 0.5 * 0.78 * k));
    QVERIFY(voice::barHeight(1, 0.5, 1, m, 100, true) !=
            voice::barHeight(1, 0.5, 1, 2.0, 100, true));
}

void TestOverlayGeometry::barsStandSideBySideCentred() {
    QCOMPARE(voice::barWidth(42), 3.276);
    QCOMPARE(voice::barSpacing(42), 2.73);
    QCOMPARE(voice::barWidth(20), 2.5); // floor
    // Five bars and four gaps are 27.3 wide, centred in 42.
    for (int i = 0; i < 5; ++i) {
        const QRectF r = voice::barRect(i, 1, 1, 0.3, 42, false);
        QVERIFY2(std::abs(r.left() - (7.35 + i * (3.276 + 2.73))) < 1e-9,
                 qPrintable(QString::number(r.left(), 'f', 6)));
        QCOMPARE(r.width(), 3.276);
        QVERIFY2(std::abs(r.center().y() - 21) < 1e-9, qPrintable(QString::number(r.top())));
        QCOMPARE(r.height(), voice::barHeight(i, 1, 1, 0.3, 42, false));
    }
}

void TestOverlayGeometry::valuesThatAreNotNumbersCountAsSilence() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(voice::barHeight(2, nan, nan, nan, 42, false), 5.04);
    QCOMPARE(voice::glowOpacity(nan, nan, false), 0.0);
}

void TestOverlayGeometry::glowOpacity_data() {
    QTest::addColumn<double>("calm");
    QTest::addColumn<double>("pulse");
    QTest::addColumn<bool>("reduceMotion");
    QTest::addColumn<double>("opacity");
    QTest::newRow("rest") << 0.0 << 0.0 << false << 0.0;
    QTest::newRow("calm half") << 0.5 << 0.0 << false << 0.08;
    QTest::newRow("pulse only") << 0.0 << 1.0 << false << 0.1;
    QTest::newRow("capped") << 1.0 << 1.0 << false << 0.22;
    QTest::newRow("reduce motion drops the pulse") << 1.0 << 1.0 << true << 0.16;
}

void TestOverlayGeometry::glowOpacity() {
    QFETCH(double, calm);
    QFETCH(double, pulse);
    QFETCH(bool, reduceMotion);
    QFETCH(double, opacity);
    QVERIFY(std::abs(voice::glowOpacity(calm, pulse, reduceMotion) - opacity) < 1e-12);
    QCOMPARE(voice::glowRadius(42), 0.07 * 42);
}

void TestOverlayGeometry::arcTurns150DegreesASecond_data() {
    QTest::addColumn<double>("sinceReference");
    QTest::addColumn<double>("degrees");
    QTest::newRow("reference date") << 0.0 << 0.0;
    QTest::newRow("one second") << 1.0 << 150.0;
    QTest::newRow("one turn, 2.4 s") << 2.4 << 0.0;
    QTest::newRow("three seconds") << 3.0 << 90.0;
    QTest::newRow("before the reference date") << -1.0 << 210.0;
}

void TestOverlayGeometry::arcTurns150DegreesASecond() {
    QFETCH(double, sinceReference);
    QFETCH(double, degrees);
    const double now = voice::referenceDateOffset + sinceReference;
    const double angle = voice::arcRotation(now, false);
    QVERIFY2(std::abs(std::remainder(angle - degrees, 360)) < 1e-3,
             qPrintable(QString::number(angle)));
    QVERIFY(angle >= 0 && angle < 360);
    QCOMPARE(voice::arcRotation(now, true), 0.0);
}

void TestOverlayGeometry::blurredDiscMatchesAGaussian() {
    // A disc of radius r blurred by a Gaussian of σ has 1 − e^(−r²/2σ²) at its centre and half
    // of a straight edge's coverage at the edge of a large shape.
    const qreal r = 30;
    const qreal sigma = 15;
    const QSize size(200, 200);
    const QImage disc = BlurredCapsules::coverage(size, {QRectF(70, 70, 2 * r, 2 * r)}, sigma);
    const double centre = disc.pixelColor(100, 100).alphaF();
    QVERIFY2(std::abs(centre - (1 - std::exp(-2.0))) < 0.02, qPrintable(QString::number(centre)));
    QCOMPARE(disc.pixelColor(100, 100 + int(r + 3.5 * sigma)).alpha(), 0);
    QCOMPARE(disc.pixelColor(2, 2).alpha(), 0);

    // A straight edge at y = 100 of a shape far larger than the blur: 0.5·erfc(d / σ√2) at
    // distance d outside it (negative inside), at each pixel's centre.
    const qreal edgeSigma = 8;
    const QImage wide = BlurredCapsules::coverage(size, {QRectF(-500, 100, 1200, 1000)}, edgeSigma);
    for (int y = 80; y < 124; y += 4) {
        const double d = 100 - (y + 0.5);
        const double expected = 0.5 * std::erfc(d / (edgeSigma * std::sqrt(2.0)));
        const double actual = wide.pixelColor(100, y).alphaF();
        QVERIFY2(
            std::abs(actual - expected) < 0.02,
            qPrintable(QStringLiteral("row %1: %2, expected %3").arg(y).arg(actual).arg(expected)));
    }

    // Without blur: the capsule as drawn.
    const QImage sharp = BlurredCapsules::coverage(size, {QRectF(20, 20, 100, 40)}, 0);
    QCOMPARE(sharp.pixelColor(70, 40).alpha(), 255);
    QCOMPARE(sharp.pixelColor(21, 21).alpha(), 0); // the rounded end
}

QTEST_GUILESS_MAIN(TestOverlayGeometry)
#include "tst_overlay_geometry.moc"
