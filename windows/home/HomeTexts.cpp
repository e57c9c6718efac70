/*
 * Turns a dictation phase, an activation mode and a few flags into the wording and visibility the
 * home screen shows. The free functions in orivox::home hold the rules and keep no state, so an
 * answer depends on the arguments and the installed translation. The HomeTexts methods at the end
 * forward to them, passing phases and modes through phaseOf and modeOf first, so a number from QML
 * that matches no enumerator ends up as idle or tap-to-toggle. C++ callers of the free functions
 * skip that step and rely on the fallbacks after the switches.
 */
#include "windows/home/HomeTexts.h"

#include "windows/shared/PlatformWords.h"

#include <QCoreApplication>

namespace orivox::home {

QString phaseTitle(PhaseKind::Kind phase, const QString& idleInstruction) {
    switch (phase) {
    case PhaseKind::Idle: return idleInstruction;
    case PhaseKind::Listening: return QCoreApplication::translate("HomeTexts", "Listening");
    case PhaseKind::Processing:
        return QCoreApplication::translate("HomeTexts", "Structuring your prompt");
    case PhaseKind::Reviewing: return QCoreApplication::translate("HomeTexts", "Check the intent");
    case PhaseKind::Success: return QCoreApplication::translate("HomeTexts", "Prompt inserted");
    case PhaseKind::Failure: return QCoreApplication::translate("HomeTexts", "Needs attention");
    }
    // Reached only by a value that matches no case, because every case returns. Leaving out a
    // default label lets the compiler warn when a new phase has no case.
    return idleInstruction;
}

QString phaseSubtitle(PhaseKind::Kind phase, ActivationModeKey::Mode mode,
                      const QString& failureMessage, const QString& shortcutName) {
    switch (phase) {
    case PhaseKind::Idle:
        return QCoreApplication::translate("HomeTexts",
                                           "Your prompt will appear at the active cursor");
    case PhaseKind::Listening:
        return mode == ActivationModeKey::HoldToSpeak
                   ? QCoreApplication::translate("HomeTexts", "Release when you're finished")
                   : QCoreApplication::translate("HomeTexts", "Press again when you're finished");
    case PhaseKind::Processing:
        return QCoreApplication::translate("HomeTexts", "Finishing the transcript");
    // The key that confirms is the dictation shortcut, whichever it is.
    case PhaseKind::Reviewing:
        // The shortcut is filled in after translation, so a translation has to keep %1 but may
        // move it. With "Ctrl+Alt+Space" the line reads "Press Ctrl+Alt+Space to insert or Escape
        // to cancel".
        return QCoreApplication::translate("HomeTexts", "Press %1 to insert or Escape to cancel")
            .arg(shortcutName);
    case PhaseKind::Success:
        return QCoreApplication::translate("HomeTexts", "Ready for the next one");
    case PhaseKind::Failure: return failureMessage;
    }
    // An unmatched phase gets no subtitle, while phaseTitle falls back to the idle instruction.
    return {};
}

QString statusPill(bool enabled) {
    return enabled ? QCoreApplication::translate("HomeTexts", "Active")
                   : QCoreApplication::translate("HomeTexts", "Paused");
}

QString readiness(bool ready) {
    return ready ? QCoreApplication::translate("HomeTexts", "Ready")
                 : QCoreApplication::translate("HomeTexts", "Setup");
}

bool placeholderShown(const QString& text, PhaseKind::Kind phase) {
    return text.isEmpty() && phase == PhaseKind::Idle;
}

bool motionShown(PhaseKind::Kind phase) {
    return phase == PhaseKind::Listening || phase == PhaseKind::Processing;
}

bool backdropActive(PhaseKind::Kind phase) {
    return motionShown(phase);
}

QString fnHint(bool shortcutUsesFn, bool fnObservable, bool devicesUnreadable) {
    // devicesUnreadable matters only once Fn is both needed and unobservable: (true, false, true)
    // gives fnNotReadable(), while (true, true, true) gives an empty text.
    if (!shortcutUsesFn || fnObservable) {
        return {};
    }
    return devicesUnreadable ? platformWords::fnNotReadable() : platformWords::fnNotReported();
}

} // namespace orivox::home

namespace orivox {

namespace {

// QML hands enums over as ints; anything out of range is treated as idle.
PhaseKind::Kind phaseOf(int value) {
    // Takes Idle as the lowest and Failure as the highest enumerator, so -1 becomes Idle. A phase
    // added after Failure would also read as idle until this bound is moved.
    if (value < PhaseKind::Idle || value > PhaseKind::Failure) {
        return PhaseKind::Idle;
    }
    return static_cast<PhaseKind::Kind>(value);
}

ActivationModeKey::Mode modeOf(int value) {
    // No range check is needed: whatever is not HoldToSpeak becomes TapToToggle.
    return value == ActivationModeKey::HoldToSpeak ? ActivationModeKey::HoldToSpeak
                                                   : ActivationModeKey::TapToToggle;
}

} // namespace

QString HomeTexts::phaseTitle(PhaseKind::Kind phaseKind, const QString& idleInstruction) const {
    return home::phaseTitle(phaseOf(phaseKind), idleInstruction);
}

QString HomeTexts::phaseSubtitle(PhaseKind::Kind phaseKind, ActivationModeKey::Mode activationMode,
                                 const QString& failureMessage, const QString& shortcutName) const {
    return home::phaseSubtitle(phaseOf(phaseKind), modeOf(activationMode), failureMessage,
                               shortcutName);
}

QString HomeTexts::statusPill(bool enabled) const {
    return home::statusPill(enabled);
}

QString HomeTexts::readiness(bool ready) const {
    return home::readiness(ready);
}

bool HomeTexts::placeholderShown(const QString& text, PhaseKind::Kind phaseKind) const {
    return home::placeholderShown(text, phaseOf(phaseKind));
}

bool HomeTexts::motionShown(PhaseKind::Kind phaseKind) const {
    return home::motionShown(phaseOf(phaseKind));
}

bool HomeTexts::backdropActive(PhaseKind::Kind phaseKind) const {
    return home::backdropActive(phaseOf(phaseKind));
}

} // namespace orivox
