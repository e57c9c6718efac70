/*
 * Chooses and words the overlay's short texts, translating the fixed ones under one context. The
 * free functions hold the logic; the class methods at the end hand QML's calls to them, bringing
 * enum values into range first. The summary text is an input to detail, which returns it in the
 * phases that have no line of their own. One file-level flag is the only state kept.
 */
#include "OverlayTexts.h"

#include <QCoreApplication>

namespace orivox::overlay {

QString summary(const QString& interimTranscript, PhaseKind::Kind phase,
                const QString& failureMessage) {
    // Tested before the phase, so a failure message shows only when the transcript passed in is
    // empty.
    if (!interimTranscript.isEmpty())
        return interimTranscript;
    if (phase == PhaseKind::Failure)
        return failureMessage;
    return QCoreApplication::translate("OverlayTexts", "Ready");
}

namespace {
// True until told otherwise, so hints name Esc by default. Changing it leaves texts already
// returned as they were.
bool escapeIsSeen = true;
} // namespace

void setEscapeCancels(bool seen) {
    escapeIsSeen = seen;
}

QString detail(PhaseKind::Kind phase, ActivationModeKey::Mode mode, const QString& shortcutName,
               const QString& summary, const QString& microphoneNotice) {
    switch (phase) {
    case PhaseKind::Listening:
        // Comes before the mode test, so a notice replaces the hint in both modes.
        if (!microphoneNotice.isEmpty())
            return microphoneNotice;
        if (mode == ActivationModeKey::HoldToSpeak)
            return (escapeIsSeen
                        ? QCoreApplication::translate("OverlayTexts", "Release %1 · Esc cancels")
                        : QCoreApplication::translate("OverlayTexts", "Release %1"))
                .arg(shortcutName);
        return (escapeIsSeen ? QCoreApplication::translate("OverlayTexts",
                                                           "Press %1 to finish · Esc cancels")
                             : QCoreApplication::translate("OverlayTexts", "Press %1 to finish"))
            .arg(shortcutName);
    case PhaseKind::Processing:
        return QCoreApplication::translate("OverlayTexts", "Finishing your prompt");
    case PhaseKind::Idle:
    case PhaseKind::Reviewing:
    case PhaseKind::Success:
    case PhaseKind::Failure: break;
    }
    return summary;
}

QString hintOnTwoLines(const QString& hint) {
    const QString separator = QStringLiteral(" \u00b7 ");
    // The last separator, so a dot inside the shortcut's name does not split it. In "Release fn ·
    // Esc cancels" it is at 10 and 3 long: 10 characters stay above, and the text from 13 goes
    // below.
    const qsizetype at = hint.lastIndexOf(separator);
    if (at < 0)
        return hint;
    return hint.left(at) + QStringLiteral(" \u00b7\n") + hint.mid(at + separator.size());
}

QStringList shownRequirements(const QStringList& requirements) {
    // first() must not be asked for more than the list holds, hence the smaller count.
    return requirements.first(std::min(requirements.size(), maxShownRequirements));
}

// Needs the full count: the shortened list's length never exceeds the limit and would always give
// an empty line.
QString moreRequirementsLine(qsizetype requirementCount) {
    if (requirementCount <= maxShownRequirements)
        return {};
    return QCoreApplication::translate("OverlayTexts", "+ %1 more")
        .arg(requirementCount - maxShownRequirements);
}

QString shortcutHintName(const QString& key, const QString& action) {
    // Both values go in with one arg() call, so a "%2" inside the key's text is not replaced.
    return QCoreApplication::translate("OverlayTexts", "%1, %2", "a key, then what it does")
        .arg(key, action);
}

} // namespace orivox::overlay

namespace orivox {

namespace {

// QML hands enums over as ints; anything out of range is treated as idle.
PhaseKind::Kind phaseOf(int value) {
    // Relies on Idle being the lowest value and Failure the highest, so 6 becomes Idle.
    if (value < PhaseKind::Idle || value > PhaseKind::Failure)
        return PhaseKind::Idle;
    return static_cast<PhaseKind::Kind>(value);
}

ActivationModeKey::Mode modeOf(int value) {
    return value == ActivationModeKey::HoldToSpeak ? ActivationModeKey::HoldToSpeak
                                                   : ActivationModeKey::TapToToggle;
}

} // namespace

QString OverlayTexts::summary(const QString& interimTranscript, PhaseKind::Kind phaseKind,
                              const QString& failureMessage) const {
    return overlay::summary(interimTranscript, phaseOf(phaseKind), failureMessage);
}

QString OverlayTexts::detail(PhaseKind::Kind phaseKind, ActivationModeKey::Mode activationMode,
                             const QString& shortcutName, const QString& summary,
                             const QString& microphoneNotice) const {
    return overlay::detail(phaseOf(phaseKind), modeOf(activationMode), shortcutName, summary,
                           microphoneNotice);
}

QString OverlayTexts::hintOnTwoLines(const QString& hint) const {
    return overlay::hintOnTwoLines(hint);
}

QStringList OverlayTexts::shownRequirements(const QStringList& requirements) const {
    return overlay::shownRequirements(requirements);
}

QString OverlayTexts::moreRequirementsLine(int requirementCount) const {
    return overlay::moreRequirementsLine(requirementCount);
}

QString OverlayTexts::shortcutHintName(const QString& key, const QString& action) const {
    return overlay::shortcutHintName(key, action);
}

} // namespace orivox
