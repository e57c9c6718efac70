#pragma once

#include <QString>

// The few texts that name the platform. Written for a Linux desktop: where another platform
// would say the machine, its keychain or its developer tools, these say the desktop, the
// system keyring and what a Linux session needs. Kept together so that they stay one set.
namespace orivox::platformWords {

// The setup's welcome.
inline const QString welcomeIntroduction =
    QStringLiteral("Press Fn anywhere on your desktop. Speak naturally, then press it again to "
                   "place a structured prompt at your cursor.");

// Under the setup's "Connect Deepgram." title.
inline const QString setupKeySubtitle =
    QStringLiteral("Orivox streams active dictation directly to Deepgram. Your key is stored "
                   "securely in the system keyring.");

// Under the setup's permission rows: input access granted by joining the input group takes
// effect only in a new login session.
inline const QString setupAccessibilityNote =
    QStringLiteral("After enabling Accessibility, return to Orivox. After joining the input "
                   "group, log out and back in once.");

} // namespace orivox::platformWords
