#pragma once

#include <QString>

// The few texts that name the platform's own parts: on Linux the desktop and the system
// keyring (Secret Service), whichever desktop and keyring the user runs. Kept together so
// that every window says it the same way.
namespace orivox::platformWords {

// Shown after a key is saved, and while one is stored.
inline const QString keySaved = QStringLiteral("Key saved in the system keyring");

// The settings window's header line under "Orivox".
inline const QString tagline = QStringLiteral("Fast voice-to-prompt for your desktop");

// The settings window's footer.
inline const QString privacyFooter =
    QStringLiteral("Audio is sent to Deepgram only while dictating. Your API key stays in the "
                   "system keyring.");

} // namespace orivox::platformWords
