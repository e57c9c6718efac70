#pragma once

#include "core/qml/DictationKeys.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orivox::home {

// The ready card's title for a phase: the idle instruction at rest ("Press Ctrl+Alt+Space to
// speak"), "Listening", "Structuring your prompt", "Check the intent", "Prompt inserted",
// "Needs attention".
[[nodiscard]] QString phaseTitle(PhaseKind::Kind phase, const QString& idleInstruction);

// The line under it; while listening it says how this activation mode finishes, in the
// failure phase it is the failure's message unchanged.
// While reviewing it names the configured shortcut as the key that inserts.
[[nodiscard]] QString phaseSubtitle(PhaseKind::Kind phase, ActivationModeKey::Mode mode,
                                    const QString& failureMessage, const QString& shortcutName);

// The header's status pill: "Active" while dictation is switched on, "Paused" otherwise.
[[nodiscard]] QString statusPill(bool enabled);

// A tile's or the engine row's state: "Ready" or "Setup".
[[nodiscard]] QString readiness(bool ready);

// The practice area's placeholder shows only while it is empty and the phase is idle.
[[nodiscard]] bool placeholderShown(const QString& text, PhaseKind::Kind phase);

// The practice area's motion layer, and the backdrop's glow, are there only while
// listening or processing.
[[nodiscard]] bool motionShown(PhaseKind::Kind phase);
[[nodiscard]] bool backdropActive(PhaseKind::Kind phase);

// The one line the home screen shows when the shortcut needs Fn and Fn cannot reach
// Orivox here; empty when the shortcut works.
[[nodiscard]] QString fnHint(bool shortcutUsesFn, bool fnObservable, bool devicesUnreadable);

[[nodiscard]] inline QString placeholder() {
    return QCoreApplication::translate(
        "HomeTexts", "Click here, activate Orivox, and describe what you want to build…");
}

} // namespace orivox::home

namespace orivox {

// The texts above in QML: `HomeTexts.phaseTitle(phaseKind, idleInstruction)`. Phases and
// modes are passed as PhaseKind / ActivationMode values (Orivox.Core).
class HomeTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT FINAL)
    Q_PROPERTY(QString practiceAreaName READ practiceAreaName CONSTANT FINAL)

public:
    using QObject::QObject;

    [[nodiscard]] static QString placeholder() { return home::placeholder(); }
    [[nodiscard]] static QString practiceAreaName() {
        return QCoreApplication::translate("HomeTexts", "Practice area");
    }

    Q_INVOKABLE [[nodiscard]] QString phaseTitle(orivox::PhaseKind::Kind phaseKind,
                                                 const QString& idleInstruction) const;
    Q_INVOKABLE [[nodiscard]] QString phaseSubtitle(orivox::PhaseKind::Kind phaseKind,
                                                    orivox::ActivationModeKey::Mode activationMode,
                                                    const QString& failureMessage,
                                                    const QString& shortcutName) const;
    Q_INVOKABLE [[nodiscard]] QString statusPill(bool enabled) const;
    Q_INVOKABLE [[nodiscard]] QString readiness(bool ready) const;
    Q_INVOKABLE [[nodiscard]] bool placeholderShown(const QString& text,
                                                    orivox::PhaseKind::Kind phaseKind) const;
    Q_INVOKABLE [[nodiscard]] bool motionShown(orivox::PhaseKind::Kind phaseKind) const;
    Q_INVOKABLE [[nodiscard]] bool backdropActive(orivox::PhaseKind::Kind phaseKind) const;
};

} // namespace orivox
