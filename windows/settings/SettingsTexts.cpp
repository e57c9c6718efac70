#include "windows/settings/SettingsTexts.h"

#include "core/qml/DictationKeys.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "windows/shared/PlatformWords.h"

namespace orivox {

QString SettingsTexts::tagline() {
    return platformWords::tagline;
}

QString SettingsTexts::footer() {
    return platformWords::privacyFooter;
}

QString SettingsTexts::keySaved() {
    return platformWords::keySaved;
}

QString SettingsTexts::keyRemoved() {
    return QStringLiteral("Key removed");
}

QString SettingsTexts::keyStatusText(bool hasKey, const QString& message,
                                     const QString& keyringProblem) {
    if (!message.isEmpty()) {
        return message;
    }
    if (!hasKey && !keyringProblem.isEmpty()) {
        return keyringProblem;
    }
    return hasKey ? keySaved() : QStringLiteral("Required for transcription");
}

QString SettingsTexts::keyStatusSymbol(bool hasKey, bool failed) {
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
    return hasKey ? QStringLiteral("Replace") : QStringLiteral("Save");
}

bool SettingsTexts::canSaveKey(const QString& typed) {
    // QString::trimmed() takes every Unicode space and line break, as the save does.
    return !typed.trimmed().isEmpty();
}

QColor SettingsTexts::badgeColor(bool hasKey) {
    return keyStatusColor(hasKey, false);
}

QString SettingsTexts::modeTitle(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak ? QStringLiteral("Hold to speak")
                                                  : QStringLiteral("Tap to toggle");
}

QString SettingsTexts::modeSubtitle(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak
               ? QStringLiteral("Hold while speaking, release to finish")
               : QStringLiteral("Press once to start, once to finish");
}

QString SettingsTexts::modeSymbol(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak ? QStringLiteral("hand.tap")
                                                  : QStringLiteral("cursorarrow.click");
}

QString SettingsTexts::modeAccessibleName(ActivationModeKey::Mode mode) {
    return modeTitle(mode) + QStringLiteral(". ") + modeSubtitle(mode);
}

} // namespace orivox
