#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orivox {

// What Qt Quick's SpringAnimation needs to move like a spring described by its response
// (seconds per undamped oscillation) and damping fraction.
struct SpringParameters {
    Q_GADGET
    QML_VALUE_TYPE(springParameters)
    Q_PROPERTY(double spring MEMBER spring FINAL)
    Q_PROPERTY(double damping MEMBER damping FINAL)
    Q_PROPERTY(double mass MEMBER mass FINAL)

public:
    double spring = 0;
    double damping = 0;
    double mass = 1;
};

// SpringAnimation does not integrate a physical spring in seconds: every 16 ms it steps
//     velocity += (spring × (to − value) − damping × velocity) / mass
//     value    += velocity × 0.016
// and clamps `damping` to at most 1. So its `spring` and `damping` are per-step factors, not
// a stiffness and a damping coefficient: the textbook ω² and 2ζω would never let it
// settle. The spring we want has natural frequency ω = 2π / response and damping ratio
// ζ = dampingFraction: x'' = −ω²(x − to) − 2ζω x'. Its two modes shrink by e^(λ·h) over one
// step h = 16 ms, with λ = ω(−ζ ± √(ζ² − 1)). The step above shrinks its modes by the roots of
// μ² − (2 − damping − h·spring/mass)·μ + (1 − damping/mass), so with mass 1 it matches the spring
// exactly when
//     damping = 1 − e^(−2ζωh)
//     spring  = (1 + e^(−2ζωh) − 2·e^(−ζωh)·C) / h
// where C = cos(ωh√(1 − ζ²)) for ζ < 1, 1 for ζ = 1 and cosh(ωh√(ζ² − 1)) for ζ > 1. The
// decay and the ringing then are the spring's; the value leads the continuous curve by less
// than one step at the start, since each step moves with the velocity it ends with.
// damping stays below 1 for every spring, so Qt's clamp never bites. A response ≤ 0 means
// "no animation": spring 0, which SpringAnimation treats as jumping to the target.
[[nodiscard]] SpringParameters springParameters(double response, double dampingFraction);

// The step length SpringAnimation integrates with, in seconds.
inline constexpr double springAnimationStep = 0.016;

// `OrivoxSpring.parameters(0.24, 1.0)` in QML; OrivoxSpringAnimation uses it.
class OrivoxSpring : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE [[nodiscard]] orivox::SpringParameters parameters(double response,
                                                                  double dampingFraction) const {
        return springParameters(response, dampingFraction);
    }
};

} // namespace orivox
