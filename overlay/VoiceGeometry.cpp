/*
 * Turns voice levels and a clock into the sizes, positions, opacity and angle that a waveform and
 * its glow are drawn with. barRect builds on barHeight, which scales heightFraction, and
 * VoiceGeometry::barRects collects the rectangles for QML. The functions keep no state, so they
 * can be called in any order.
 */
#include "VoiceGeometry.h"

#include <algorithm>
#include <cmath>

namespace orivox::voice {

namespace {

// Infinities become 0 as well as NaN, so one bad level cannot spoil a rectangle.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

} // namespace

double heightFraction(BarShape bar, double calmLevel, double speechPulse, double motionPhase) {
    const double c = finiteOrZero(calmLevel);
    const double p = finiteOrZero(speechPulse);
    const double m = finiteOrZero(motionPhase);
    const double wobble = 0.72 + 0.28 * std::abs(std::sin(2.1 * m + bar.phaseOffset));
    // For the middle bar with c = 0.5, p = 1 and m = 0, wobble is about 0.73 and amplitude 0.79,
    // which gives a fraction near 0.58.
    const double amplitude = std::min(1.0, bar.weight * p * 0.42 + c * bar.weight * wobble);
    return 0.12 + 0.58 * amplitude;
}

double barHeight(int index, double calmLevel, double speechPulse, double motionPhase, double size,
                 bool reduceMotion) {
    const BarShape bar = barShapes[std::size_t(std::clamp(index, 0, int(barShapes.size()) - 1))];
    const double pulse = reduceMotion ? 0 : speechPulse;
    // The floor keeps a silent bar visible: at size 30 it would be 0.12 × 30 = 3.6 and becomes 4.
    return std::max(heightFraction(bar, calmLevel, pulse, motionPhase) * size, 4.0);
}

double barWidth(double size) {
    return std::max(0.078 * size, 2.5);
}

double barSpacing(double size) {
    return 0.065 * size;
}

double glowOpacity(double calmLevel, double speechPulse, bool reduceMotion) {
    const double p = reduceMotion ? 0 : finiteOrZero(speechPulse);
    return std::min(0.16 * finiteOrZero(calmLevel) + 0.1 * p, 0.22);
}

double glowRadius(double size) {
    return 0.07 * size;
}

double arcRotation(double unixSeconds, bool reduceMotion) {
    if (reduceMotion || !std::isfinite(unixSeconds))
        return 0;
    const double degrees =
        std::fmod((unixSeconds - referenceDateOffset) * arcDegreesPerSecond, 360.0);
    // fmod keeps the sign of its dividend, so a time one second before the reference date gives
    // -150, which becomes 210.
    return degrees < 0 ? degrees + 360 : degrees;
}

QRectF barRect(int index, double calmLevel, double speechPulse, double motionPhase, double size,
               bool reduceMotion) {
    const double width = barWidth(size);
    const double spacing = barSpacing(size);
    const auto count = double(barShapes.size());
    const double rowWidth = count * width + (count - 1) * spacing;
    const double height = barHeight(index, calmLevel, speechPulse, motionPhase, size, reduceMotion);
    const int slot = std::clamp(index, 0, int(barShapes.size()) - 1);
    // At size 40 the row is 26 wide and starts at x = 7; slot 2 starts at 18.44 and is 3.12 wide,
    // so its centre falls on 20.
    return QRectF((size - rowWidth) / 2 + slot * (width + spacing), (size - height) / 2, width,
                  height);
}

} // namespace orivox::voice

namespace orivox {

QVariantList VoiceGeometry::barRects(double calmLevel, double speechPulse, double motionPhase,
                                     double size, bool reduceMotion, double margin) const {
    QVariantList rects;
    for (int i = 0; i < barCount(); ++i) {
        rects.append(voice::barRect(i, calmLevel, speechPulse, motionPhase, size, reduceMotion)
                         .translated(margin, margin));
    }
    return rects;
}

} // namespace orivox
