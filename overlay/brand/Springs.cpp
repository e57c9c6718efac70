/*
 * Converts a spring's response and damping fraction into per-step factors by matching how much its
 * modes decay over one animation step.
 */
#include "Springs.h"

#include <cmath>
#include <numbers>

namespace orivox {

SpringParameters springParameters(double response, double dampingFraction) {
    // Negating the comparison also sends a NaN response here.
    if (!(response > 0) || !std::isfinite(response))
        return {.spring = 0, .damping = 0, .mass = 1};
    const double zeta = std::max(dampingFraction, 0.0);
    const double omega = 2 * std::numbers::pi / response;
    const double h = springAnimationStep;
    const double wh = omega * h;
    double oscillation = 1; // C in the header's comment
    if (zeta < 1)
        oscillation = std::cos(wh * std::sqrt(1 - zeta * zeta));
    else if (zeta > 1)
        oscillation = std::cosh(wh * std::sqrt(zeta * zeta - 1));
    const double stepDecay = std::exp(-2 * zeta * wh); // product of the two modes' factors
    const double trace = 2 * std::exp(-zeta * wh) * oscillation;
    // A response of 0.24 with damping fraction 1 gives a spring of about 7.32 and a damping of
    // about 0.567.
    return {.spring = (1 + stepDecay - trace) / h, .damping = 1 - stepDecay, .mass = 1};
}

} // namespace orivox
