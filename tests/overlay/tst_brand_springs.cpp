// The spring helper: SpringAnimation driven by springParameters() moves like the spring of
// the given response and damping fraction.
#include "overlay/brand/Springs.h"

#include <QAnimationDriver>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)

using namespace orivox;

namespace {

// x(t) of the continuous spring x'' = −ω²(x − 1) − 2ζω x' from rest at 0, ω = 2π/response.
double springCurve(double response, double zeta, double t) {
    const double omega = 2 * std::numbers::pi / response;
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) *
                       (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
    }
    if (zeta == 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double r = omega * std::sqrt(zeta * zeta - 1);
    const double l1 = -zeta * omega + r;
    const double l2 = -zeta * omega - r;
    return 1 - (l2 * std::exp(l1 * t) - l1 * std::exp(l2 * t)) / (l2 - l1);
}

// The step SpringAnimation takes every 16 ms, from 0 towards 1; returns the value after each.
std::vector<double> steps(const SpringParameters& p, int count) {
    std::vector<double> values;
    double x = 0;
    double v = 0;
    for (int i = 0; i < count; ++i) {
        v = v + (p.spring * (1 - x) - p.damping * v) / p.mass;
        x += v * springAnimationStep;
        values.push_back(x);
    }
    return values;
}

// Animation time that moves only when the test says so.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }
    void advanceBy(int ms) {
        m_elapsed += ms;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

} // namespace

class TestBrandSprings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mapping_data();
    void mapping();
    void noAnimationForNoResponse();
    void springAnimationFollowsTheSpring_data();
    void springAnimationFollowsTheSpring();
};

void TestBrandSprings::mapping_data() {
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("zeta");
    // The springs the views use, and a bouncy and an overdamped one.
    QTest::newRow("card hover 0.18/1") << 0.18 << 1.0;
    QTest::newRow("overlay 0.24/1") << 0.24 << 1.0;
    QTest::newRow("dictation surface 0.25/1") << 0.25 << 1.0;
    QTest::newRow("setup step 0.32/0.85") << 0.32 << 0.85;
    QTest::newRow("home 0.35/0.85") << 0.35 << 0.85;
    QTest::newRow("progress 0.5/0.85") << 0.5 << 0.85;
    QTest::newRow("bouncy 0.4/0.3") << 0.4 << 0.3;
    QTest::newRow("overdamped 0.3/1.5") << 0.3 << 1.5;
}

// The stepped motion has the spring's decay, ringing and overshoot, not merely a similar look.
void TestBrandSprings::mapping() {
    QFETCH(double, response);
    QFETCH(double, zeta);
    const SpringParameters p = springParameters(response, zeta);
    QCOMPARE(p.mass, 1.0);
    QVERIFY2(p.damping > 0 && p.damping < 1, "SpringAnimation clamps damping to 1");
    QVERIFY(p.spring > 0);

    const double h = springAnimationStep;
    const std::vector<double> x = steps(p, 400);
    double overshoot = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = double(n + 1) * h;
        // Close to the curve everywhere: the steps lead it by less than one step at the start.
        QVERIFY2(std::abs(x[n] - springCurve(response, zeta, t)) < 0.1,
                 qPrintable(QStringLiteral("t=%1: %2 vs %3")
                                .arg(t)
                                .arg(x[n])
                                .arg(springCurve(response, zeta, t))));
        overshoot = std::max(overshoot, x[n] - 1);
    }
    const double omega = 2 * std::numbers::pi / response;
    if (zeta <= 1) {
        const double expectedOvershoot =
            zeta < 1 ? std::exp(-std::numbers::pi * zeta / std::sqrt(1 - zeta * zeta)) : 0.0;
        QVERIFY2(
            std::abs(overshoot - expectedOvershoot) < 0.02 + 0.1 * expectedOvershoot,
            qPrintable(
                QStringLiteral("overshoot %1, spring %2").arg(overshoot).arg(expectedOvershoot)));
    } else {
        QCOMPARE(overshoot, 0.0);
    }
    // The ringing dies away as the spring's does: e^(−ζω·period) from one peak to the next.
    if (zeta < 1) {
        const double period = 2 * std::numbers::pi / (omega * std::sqrt(1 - zeta * zeta));
        const double peakT = period / 2; // first overshoot peak of the continuous spring
        const auto at = [&](double t) { return x[std::size_t(std::lround(t / h)) - 1] - 1; };
        const double ratio = at(peakT + period) / at(peakT);
        const double expected = std::exp(-zeta * omega * period);
        QVERIFY2(std::abs(ratio - expected) < 0.15 * expected + 0.01,
                 qPrintable(QStringLiteral("ratio %1 vs %2").arg(ratio).arg(expected)));
    } else {
        // The slowest mode, with the spring's own polynomial factor at ζ = 1: compare against
        // the continuous spring over the same 10 steps, once the start is long gone.
        const std::size_t n = 30;
        const double ratio = (1 - x[n + 10 - 1]) / (1 - x[n - 1]);
        const double expected = (1 - springCurve(response, zeta, double(n + 10) * h)) /
                                (1 - springCurve(response, zeta, double(n) * h));
        QVERIFY2(std::abs(ratio - expected) < 0.03 * expected,
                 qPrintable(QStringLiteral("ratio %1 vs %2").arg(ratio).arg(expected)));
    }
}

void TestBrandSprings::noAnimationForNoResponse() {
    // SpringAnimation with spring 0 jumps to its target.
    QCOMPARE(springParameters(0, 1).spring, 0.0);
    QCOMPARE(springParameters(-1, 1).spring, 0.0);
    QCOMPARE(springParameters(std::nan(""), 1).spring, 0.0);
}

void TestBrandSprings::springAnimationFollowsTheSpring_data() {
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("zeta");
    QTest::newRow("0.18/1") << 0.18 << 1.0;
    QTest::newRow("0.32/0.85") << 0.32 << 0.85;
    QTest::newRow("0.4/0.3") << 0.4 << 0.3;
}

// Qt's own SpringAnimation, through OrivoxSpringAnimation, steps exactly as mapping() assumes.
void TestBrandSprings::springAnimationFollowsTheSpring() {
    QFETCH(double, response);
    QFETCH(double, zeta);
    SteppedAnimationDriver driver;
    driver.install();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import QtQuick\n"
                                        "import Orivox.Brand\n"
                                        "Item {\n"
                                        "    id: root\n"
                                        "    property real response\n"
                                        "    property real zeta\n"
                                        "    property real value: 0\n"
                                        "    Behavior on value {\n"
                                        "        OrivoxSpringAnimation {\n"
                                        "            response: root.response\n"
                                        "            dampingFraction: root.zeta\n"
                                        "            epsilon: 1e-12\n"
                                        "        }\n"
                                        "    }\n"
                                        "}\n"),
                      QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    const std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"response", response}, {"zeta", zeta}}));
    QVERIFY2(object, qPrintable(component.errorString()));

    object->setProperty("value", 1.0);
    std::vector<double> values;
    for (int i = 0; i < 200 && values.size() < 60; ++i) {
        QCoreApplication::processEvents(); // animations start on a later turn of the loop
        driver.advanceBy(16);
        const double v = object->property("value").toDouble();
        if (v != 0 || !values.empty())
            values.push_back(v);
    }
    driver.uninstall();

    // The first tick after the animation starts may cover more than one step; from there on
    // each 16 ms is one step.
    const std::vector<double> expected = steps(springParameters(response, zeta), 64);
    QVERIFY(values.size() == 60);
    std::size_t offset = 0;
    while (offset < 4 && std::abs(values[0] - expected[offset]) > 1e-9)
        ++offset;
    QVERIFY2(offset < 4, qPrintable(QStringLiteral("first value %1").arg(values[0])));
    for (std::size_t i = 0; i < values.size(); ++i)
        QVERIFY2(std::abs(values[i] - expected[i + offset]) < 1e-9,
                 qPrintable(QStringLiteral("step %1: %2 vs %3")
                                .arg(i + offset)
                                .arg(values[i])
                                .arg(expected[i + offset])));
}

QTEST_MAIN(TestBrandSprings)
#include "tst_brand_springs.moc"
