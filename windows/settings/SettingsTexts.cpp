/*
 * Chooses the settings window's texts, symbols and colours from the arguments alone, without
 * stored state. For the key status, the text depends on the message and the keyring problem, while
 * symbol and colour depend on the failed flag, so a caller has to pass values that describe the
 * same operation. The mode functions treat any value other than HoldToSpeak as tap-to-toggle.
 */
#include "windows/settings/SettingsTexts.h"

#include "core/qml/DictationKeys.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "windows/shared/KeyEntry.h"
#include "windows/shared/PlatformWords.h"

#include <QCoreApplication>

namespace orivox {

QString SettingsTexts::tagline() {
    return platformWords::tagline();
}

QString SettingsTexts::footer() {
    return platformWords::privacyFooter();
}

QString SettingsTexts::keySaved() {
    return platformWords::keySaved();
}

QString SettingsTexts::keyRemoved() {
    return QCoreApplication::translate("SettingsTexts", "Key removed");
}

QString SettingsTexts::keyStatusText(bool hasKey, const QString& message,
                                     const QString& keyringProblem) {
    if (!message.isEmpty()) {
        return message;
    }
    // A keyring problem counts only while no key is known. With no message and the problem
    // "locked", hasKey false gives "locked" and hasKey true gives the saved text.
    if (!hasKey && !keyringProblem.isEmpty()) {
        return keyringProblem;
    }
    return hasKey ? keySaved()
                  : QCoreApplication::translate("SettingsTexts", "Required for transcription");
}

QString SettingsTexts::keyStatusSymbol(bool hasKey, bool failed) {
    // Checked before hasKey, so a failed replacement shows as an error even though the earlier key
    // is still stored.
    if (failed) {
        return QStringLiteral("exclamationmark.circle.fill");
    }
    return hasKey ? QStringLiteral("checkmark.circle.fill")
                  : QStringLiteral("exclamationmark.circle");
}

QColor SettingsTexts::keyStatusColor(bool hasKey, bool failed) {
    if (failed) {
        return OrivoxTheme::orange();
    }
    return hasKey ? OrivoxPalette::success() : OrivoxTheme::textSecondary();
}

QString SettingsTexts::keyButtonTitle(bool hasKey) {
    return hasKey ? QCoreApplication::translate("SettingsTexts", "Replace")
                  : QCoreApplication::translate("SettingsTexts", "Save");
}

bool SettingsTexts::canSaveKey(const QString& typed) {
    // The orivox:: qualifier is needed: a plain canSaveKey(typed) would find this member first and
    // call itself without end.
    return orivox::canSaveKey(typed);
}

QColor SettingsTexts::badgeColor(bool hasKey) {
    // Passing false keeps the badge about the stored key alone: it does not turn orange when a key
    // operation fails.
    return keyStatusColor(hasKey, false);
}

QString SettingsTexts::modeTitle(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak
               ? QCoreApplication::translate("SettingsTexts", "Hold to speak")
               : QCoreApplication::translate("SettingsTexts", "Tap to toggle");
}

QString SettingsTexts::modeSubtitle(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak
               ? QCoreApplication::translate("SettingsTexts",
                                             "Hold while speaking, release to finish")
               : QCoreApplication::translate("SettingsTexts",
                                             "Press once to start, once to finish");
}

QString SettingsTexts::modeSymbol(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak ? QStringLiteral("hand.tap")
                                                  : QStringLiteral("cursorarrow.click");
}

QString SettingsTexts::modeAccessibleName(ActivationModeKey::Mode mode) {
    // These are whole strings of their own, not joined from modeTitle and modeSubtitle, so a
    // change of wording there has to be repeated here and in the translations.
    return mode == ActivationModeKey::HoldToSpeak
               ? QCoreApplication::translate(
                     "SettingsTexts", "Hold to speak. Hold while speaking, release to finish")
               : QCoreApplication::translate("SettingsTexts",
                                             "Tap to toggle. Press once to start, once to finish");
}

} // namespace orivox
