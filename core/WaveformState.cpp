/*
 * Turns each input level into the next frame through a chain of smoothers, each with its own rise
 * and fall factor. In push() the mapped input moves the level, the level moves the calm level and
 * the activity, and the pulse and phase build on those, so the order of the steps matters.
 * setFrame() then stores the result and signals only if it differs.
 */
#include "WaveformState.h"

#include <algorithm>
#include <cmath>

namespace orivox {

namespace {
// The response is per call, not per second: it depends on how often buffers arrive.
constexpr double inputGate = 0.008;
constexpr double inputCurveExponent = 0.68;
constexpr double levelRise = 0.96, levelFall = 0.48;
constexpr double calmRise = 0.54, calmFall = 0.16;
constexpr double activityOffset = 0.012, activitySpan = 0.11;
constexpr double activityRise = 0.88, activityFall = 0.22;
constexpr double pulseReferenceFactor = 0.82, pulseGain = 3.8;
constexpr double pulseRise = 0.92, pulseFall = 0.24;
constexpr double phaseLevelWeight = 0.14, phaseBase = 0.012, phasePulseWeight = 0.1;
constexpr double phaseWrap = 25.132741228718345; // 8π
constexpr double snapLevel = 0.01, snapCalm = 0.008, snapActivity = 0.008, snapPulse = 0.006;

// Limits to 0…1; not-a-number counts as 0.
double unit(double v) {
    if (!(v > 0)) {
        return 0;
    }
    return std::min(v, 1.0);
}
} // namespace

void WaveformState::setFrame(const Frame& frame) {
    if (m_frame == frame) {
        return;
    }
    m_frame = frame;
    Q_EMIT frameChanged();
}

void WaveformState::push(double x) {
    const Frame before = m_frame;
    Frame f = m_frame;

    // Not-a-number must become 0 here, or it would stay in the smoothed values for good. The
    // exponent below 1 lifts quiet input: 0.1 becomes about 0.21.
    const double m =
        (std::isnan(x) || x < inputGate) ? 0.0 : std::min(std::pow(x, inputCurveExponent), 1.0);

    // From 0, an input of 1 gives 0.96 at once; one silent call later about 0.5 is left.
    f.level += (m - f.level) * (m > f.level ? levelRise : levelFall);
    f.calmLevel += (f.level - f.calmLevel) * (f.level > f.calmLevel ? calmRise : calmFall);

    const double v = unit((f.level - activityOffset) / activitySpan);
    f.voiceActivity += (v - f.voiceActivity) * (v > f.voiceActivity ? activityRise : activityFall);

    // Uses the level from before this call, because f.level has already moved almost all the way
    // to the input. From silence with m = 0.5, calmLevel is about 0.26 and p about 0.92.
    const double reference = std::max(f.calmLevel, pulseReferenceFactor * before.level);
    const double p = unit((m - reference) * pulseGain);
    f.speechPulse += (p - f.speechPulse) * (p > f.speechPulse ? pulseRise : pulseFall);

    const double step =
        (f.level * phaseLevelWeight + phaseBase + f.speechPulse * phasePulseWeight) *
        f.voiceActivity;
    // 8π is four whole turns, so wrapping causes no visible jump in a sine of the phase. With no
    // activity the step is 0 and the motion stops.
    f.motionPhase = std::fmod(f.motionPhase, phaseWrap) + step;

    // A proportional fall only creeps towards 0; snapping ends it, so frames become equal in
    // silence and the signals stop.
    if (f.level < snapLevel) {
        f.level = 0;
    }
    if (f.calmLevel < snapCalm) {
        f.calmLevel = 0;
    }
    if (f.voiceActivity < snapActivity) {
        f.voiceActivity = 0;
    }
    if (f.speechPulse < snapPulse) {
        f.speechPulse = 0;
    }
    setFrame(f);
}

} // namespace orivox
