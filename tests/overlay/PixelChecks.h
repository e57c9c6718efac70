#pragma once

// Colour checks of grabbed views at known points, shared by the view tests.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace orivox::test {

struct Rgb {
    double r, g, b;
};

inline Rgb rgb(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF()};
}

// `over` at `opacity` drawn on `under`.
inline Rgb mix(Rgb under, Rgb over, double opacity) {
    return {under.r + (over.r - under.r) * opacity, under.g + (over.g - under.g) * opacity,
            under.b + (over.b - under.b) * opacity};
}

inline double distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline QString describe(Rgb c) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(qRound(c.r * 255))
        .arg(qRound(c.g * 255))
        .arg(qRound(c.b * 255));
}

// The pixel at a point given in device-independent units, on a screen of any density.
inline QColor pixelAt(const QImage& image, QPointF at) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

inline Rgb pixel(const QImage& image, QPointF at) {
    return rgb(pixelAt(image, at));
}

// Within a few units of 255 per channel: llvmpipe rounds differently from the formulas.
inline constexpr double colourTolerance = 4.0 / 255;

// What a test window shows where the views leave it uncovered: a colour none of them uses.
inline const QColor backgroundGreen = QColor::fromRgbF(0.0f, 0.5f, 0.0f);

} // namespace orivox::test

#define COMPARE_PIXEL_WITHIN(image, at, expected, tolerance)                                       \
    do {                                                                                           \
        const ::orivox::test::Rgb actual_ = ::orivox::test::pixel(image, at);                      \
        const ::orivox::test::Rgb expected_ = (expected);                                          \
        QVERIFY2(::orivox::test::distance(actual_, expected_) <= (tolerance),                      \
                 qPrintable(QStringLiteral("at (%1, %2): %3, expected %4")                         \
                                .arg((at).x())                                                     \
                                .arg((at).y())                                                     \
                                .arg(::orivox::test::describe(actual_),                            \
                                     ::orivox::test::describe(expected_))));                       \
    } while (false)
#define COMPARE_PIXEL(image, at, expected)                                                         \
    COMPARE_PIXEL_WITHIN(image, at, expected, ::orivox::test::colourTolerance)
