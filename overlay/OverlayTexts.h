#pragma once

#include "core/qml/DictationKeys.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orivox::overlay {

// The capsule's second line when it is not a key hint: the live transcript, else the failure
// message in the failure phase, else "Ready".
[[nodiscard]] QString summary(const QString& interimTranscript, PhaseKind::Kind phase,
                              const QString& failureMessage);

// The capsule's second line: while listening, how to finish ("Press fn to finish · Esc
// cancels", "Release fn · Esc cancels"), or `microphoneNotice` in its place when there is
// one (the user would otherwise speak into a microphone nothing records); while processing,
// "Finishing your prompt"; in every other phase `summary`.
[[nodiscard]] QString detail(PhaseKind::Kind phase, ActivationModeKey::Mode mode,
                             const QString& shortcutName, const QString& summary,
                             const QString& microphoneNotice = {});

// Whether Escape reaches Orivox while another application is in front. Where the desktop's
// GlobalShortcuts portal carries the shortcut it does not, and the hint leaves it out
// ("Press ⌃⌥Space to finish"). Set once the key path is known, before a dictation shows.
void setEscapeCancels(bool seen);

// A key hint too wide for the capsule, on two lines: broken after its separator's dot
// ("Press Ctrl+Alt+Space to finish ·" over "Esc cancels"), so the way to cancel is not cut off. A
// text without the separator is returned as it is.
[[nodiscard]] QString hintOnTwoLines(const QString& hint);

// The intent check card lists at most this many requirements.
inline constexpr qsizetype maxShownRequirements = 3;

// The requirements the card lists: the first three, in order.
[[nodiscard]] QStringList shownRequirements(const QStringList& requirements);

// The line under the listed requirements: "+ 2 more" for five; empty for three or fewer.
[[nodiscard]] QString moreRequirementsLine(qsizetype requirementCount);

// What a screen reader says for a key cap and its meaning, read as one element.
[[nodiscard]] QString shortcutHintName(const QString& key, const QString& action);

} // namespace orivox::overlay

namespace orivox {

// The texts above in QML: `OverlayTexts.detail(phaseKind, activationMode, shortcut, summary,
// microphoneNotice)` (the notice may be left out).
// Phases and modes are passed as PhaseKind / ActivationMode values (Orivox.Core).
class OverlayTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] QString summary(const QString& interimTranscript,
                                              orivox::PhaseKind::Kind phaseKind,
                                              const QString& failureMessage) const;
    Q_INVOKABLE [[nodiscard]] QString detail(orivox::PhaseKind::Kind phaseKind,
                                             orivox::ActivationModeKey::Mode activationMode,
                                             const QString& shortcutName, const QString& summary,
                                             const QString& microphoneNotice = {}) const;
    Q_INVOKABLE [[nodiscard]] QString hintOnTwoLines(const QString& hint) const;
    Q_INVOKABLE [[nodiscard]] QStringList shownRequirements(const QStringList& requirements) const;
    Q_INVOKABLE [[nodiscard]] QString moreRequirementsLine(int requirementCount) const;
    Q_INVOKABLE [[nodiscard]] QString shortcutHintName(const QString& key,
                                                       const QString& action) const;
};

} // namespace orivox
