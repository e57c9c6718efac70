#pragma once

#include "core/ActivationMode.h"
#include "core/AppState.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The dictation phases and activation modes as QML spells them (`PhaseKind.Listening`,
// `ActivationMode.HoldToSpeak`), the types of DictationModel's properties. Core keeps its own
// enums; phaseKey(), modeKey() and activationMode() below convert, one case at a time, so a
// phase or mode added to core without a key here fails the build. Namespaces rather than
// gadgets: qmllint resolves enums of namespaces, not of value types.
namespace orivox::PhaseKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(PhaseKind)

enum Kind { Idle, Listening, Processing, Reviewing, Success, Failure };
Q_ENUM_NS(Kind)

} // namespace orivox::PhaseKind

namespace orivox::ActivationModeKey {
Q_NAMESPACE
QML_NAMED_ELEMENT(ActivationMode)

enum Mode { TapToToggle, HoldToSpeak };
Q_ENUM_NS(Mode)

} // namespace orivox::ActivationModeKey

namespace orivox {

[[nodiscard]] PhaseKind::Kind phaseKey(DictationPhase::Kind kind);
[[nodiscard]] ActivationModeKey::Mode modeKey(ActivationMode mode);
[[nodiscard]] ActivationMode activationMode(ActivationModeKey::Mode key);

} // namespace orivox
