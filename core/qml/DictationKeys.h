#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The dictation phases and activation modes as QML spells them (`PhaseKind.Listening`,
// `ActivationMode.HoldToSpeak`). The values are those of DictationPhase::Kind and
// ActivationMode in the same order (static_asserts in DictationModel.cpp), so `int(kind)`
// converts. Namespaces rather than gadgets: qmllint resolves enums of namespaces, not of
// value types.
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
