#pragma once

#include <QObject>
#include <QString>
#include <array>

namespace orivox {

// How the dictation shortcut is used. Stored by its raw value text.
// (This is the namespace's only Q_NAMESPACE: moc allows one per namespace.)
Q_NAMESPACE

enum class ActivationMode {
    tapToToggle, // press once to begin, again to end
    holdToSpeak, // hold while speaking; releasing ends
};
Q_ENUM_NS(ActivationMode)

inline constexpr std::array allActivationModes = {ActivationMode::tapToToggle,
                                                  ActivationMode::holdToSpeak};

[[nodiscard]] inline QString rawValue(ActivationMode mode) {
    return mode == ActivationMode::holdToSpeak ? QStringLiteral("holdToSpeak")
                                               : QStringLiteral("tapToToggle");
}

// Exactly "holdToSpeak" is hold-to-speak; any other text is tap-to-toggle.
[[nodiscard]] inline ActivationMode activationModeFromRawValue(const QString& raw) {
    return raw == QStringLiteral("holdToSpeak") ? ActivationMode::holdToSpeak
                                                : ActivationMode::tapToToggle;
}

} // namespace orivox
