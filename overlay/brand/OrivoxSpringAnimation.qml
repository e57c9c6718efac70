import QtQuick
import Orivox.Brand

// A SpringAnimation that moves like the spring of the given response (seconds) and damping
// fraction, e.g. Behavior on scale { OrivoxSpringAnimation { response: 0.18 } }. The mapping to
// SpringAnimation's own parameters is OrivoxSpring.parameters (Springs.h explains it).
SpringAnimation {
    property real response: 0.24
    property real dampingFraction: 1.0
    readonly property springParameters parameters: OrivoxSpring.parameters(response, dampingFraction)

    spring: parameters.spring
    damping: parameters.damping
    mass: parameters.mass
}
