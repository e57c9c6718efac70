#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The dictation phases and activation modes as the overlay's views take them
// (`phaseKind: OverlayPhase.Listening`). They stand in for core's own QML holders until the
// bridge over AppState exists: the values are those of DictationPhase::Kind and
// ActivationMode in the same order (a test checks), so `int(kind)` converts, and replacing
// these two holders changes only the names the views spell. (Namespaces rather than gadgets:
// qmllint resolves enums of namespaces, not of value types.)
namespace orivox::OverlayPhase {
Q_NAMESPACE
QML_ELEMENT

enum Kind { Idle, Listening, Processing, Reviewing, Success, Failure };
Q_ENUM_NS(Kind)

} // namespace orivox::OverlayPhase

namespace orivox::OverlayActivationMode {
Q_NAMESPACE
QML_ELEMENT

enum Mode { TapToToggle, HoldToSpeak };
Q_ENUM_NS(Mode)

} // namespace orivox::OverlayActivationMode
