/*
 * Converts core's phase to its QML key, and the activation mode in both directions.
 */
#include "DictationKeys.h"

namespace orivox {

PhaseKind::Kind phaseKey(DictationPhase::Kind kind) {
    using Kind = DictationPhase::Kind;
    // Without a default case the compiler can report an enumerator that is not handled; the return
    // below covers values outside the enum.
    switch (kind) {
    case Kind::idle: return PhaseKind::Idle;
    case Kind::listening: return PhaseKind::Listening;
    case Kind::processing: return PhaseKind::Processing;
    case Kind::reviewing: return PhaseKind::Reviewing;
    case Kind::success: return PhaseKind::Success;
    case Kind::failure: return PhaseKind::Failure;
    }
    return PhaseKind::Idle;
}

ActivationModeKey::Mode modeKey(ActivationMode mode) {
    switch (mode) {
    case ActivationMode::tapToToggle: return ActivationModeKey::TapToToggle;
    case ActivationMode::holdToSpeak: return ActivationModeKey::HoldToSpeak;
    }
    return ActivationModeKey::TapToToggle;
}

ActivationMode activationMode(ActivationModeKey::Mode key) {
    switch (key) {
    case ActivationModeKey::TapToToggle: return ActivationMode::tapToToggle;
    case ActivationModeKey::HoldToSpeak: return ActivationMode::holdToSpeak;
    }
    // An enum variable can hold a number that no enumerator names; such a key becomes tapToToggle.
    return ActivationMode::tapToToggle;
}

} // namespace orivox
