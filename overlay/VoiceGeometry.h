#pragma once

#include <QObject>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace orivox::voice {

// One of the waveform's five bars: its length factor and its phase offset in radians.
struct BarShape {
    double weight;
    double phaseOffset;
};

// Left to right.
inline constexpr std::array<BarShape, 5> barShapes = {{
    {0.54, 0.3},
    {0.78, 1.7},
    {1.0, 3.1},
    {0.78, 4.5},
    {0.54, 5.9},
}};

// A bar's height as a fraction of the waveform's size, 0.12…0.70: the wobble
// k = 0.72 + 0.28·|sin(2.1·m + φ)| and the amplitude a = min(1, w·p·0.42 + c·w·k) give
// h = 0.12 + 0.58·a, for calm level c, speech pulse p and motion phase m. A value that is
// not a number counts as 0.
[[nodiscard]] double heightFraction(BarShape bar, double calmLevel, double speechPulse,
                                    double motionPhase);

// Bar `index` (0…4) in points: max(h × size, 4). With reduce motion the pulse counts as 0.
[[nodiscard]] double barHeight(int index, double calmLevel, double speechPulse, double motionPhase,
                               double size, bool reduceMotion);
// max(0.078 × size, 2.5)
[[nodiscard]] double barWidth(double size);
// 0.065 × size between bars.
[[nodiscard]] double barSpacing(double size);
// The bars' accent glow: min(0.16·c + 0.1·p, 0.22), the pulse again 0 with reduce motion.
[[nodiscard]] double glowOpacity(double calmLevel, double speechPulse, bool reduceMotion);
// 0.07 × size.
[[nodiscard]] double glowRadius(double size);

// The processing glow's arc: the part of the circle it covers, from 3 o'clock clockwise, and
// how fast it turns.
inline constexpr double arcTrimFrom = 0.05;
inline constexpr double arcTrimTo = 0.72;
inline constexpr double arcLineWidth = 2.4;
inline constexpr double trackLineWidth = 2.0;
inline constexpr double arcDegreesPerSecond = 150;
// Seconds from the Unix epoch to the reference date the arc's angle counts from
// (2001-01-01 00:00 UTC).
inline constexpr double referenceDateOffset = 978307200;

// The arc's rotation in degrees, 0…360, at `unixSeconds` (seconds since 1970); 0 with
// reduce motion.
[[nodiscard]] double arcRotation(double unixSeconds, bool reduceMotion);

// Where bar `index` stands in the waveform's `size` square: the five bars side by side, the
// row centred, each bar centred vertically.
[[nodiscard]] QRectF barRect(int index, double calmLevel, double speechPulse, double motionPhase,
                             double size, bool reduceMotion);

} // namespace orivox::voice

namespace orivox {

// The geometry above in QML: `VoiceGeometry.barHeight(index, calm, pulse, phase, size,
// reduceMotion)` and friends.
class VoiceGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int barCount READ barCount CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static int barCount() { return int(voice::barShapes.size()); }
    Q_INVOKABLE [[nodiscard]] double barHeight(int index, double calmLevel, double speechPulse,
                                               double motionPhase, double size,
                                               bool reduceMotion) const {
        return voice::barHeight(index, calmLevel, speechPulse, motionPhase, size, reduceMotion);
    }
    Q_INVOKABLE [[nodiscard]] double barWidth(double size) const { return voice::barWidth(size); }
    Q_INVOKABLE [[nodiscard]] double barSpacing(double size) const {
        return voice::barSpacing(size);
    }
    Q_INVOKABLE [[nodiscard]] double glowOpacity(double calmLevel, double speechPulse,
                                                 bool reduceMotion) const {
        return voice::glowOpacity(calmLevel, speechPulse, reduceMotion);
    }
    Q_INVOKABLE [[nodiscard]] double glowRadius(double size) const {
        return voice::glowRadius(size);
    }
    // The five bars' rectangles (barRect), moved by `margin` right and down: where they
    // stand in an item reaching `margin` beyond the waveform (the glow behind them).
    Q_INVOKABLE [[nodiscard]] QVariantList barRects(double calmLevel, double speechPulse,
                                                    double motionPhase, double size,
                                                    bool reduceMotion, double margin) const;
    Q_INVOKABLE [[nodiscard]] double arcRotation(double unixSeconds, bool reduceMotion) const {
        return voice::arcRotation(unixSeconds, reduceMotion);
    }
};

} // namespace orivox
