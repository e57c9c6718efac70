#pragma once

#include <QString>

// The few texts that say something about the desktop Orivox runs on, where a text written
// for another platform would tell a Linux user something false. Kept together so they are
// read (and changed) as one.
namespace orivox::platformWords {

// Fn is a key the keyboard's firmware often keeps to itself; Linux sees it only through an
// input device that reports it. When none does, the home screen says so in one line.
inline const QString fnNotReported =
    QStringLiteral("No keyboard on this desktop reports Fn: choose another shortcut");
// When some input devices could not be read, joining the "input" group may bring Fn back.
inline const QString fnNotReadable =
    QStringLiteral("Fn can't be read here: join the \u201cinput\u201d group and log in again, "
                   "or choose another shortcut");

// The setup's welcome, naming the shortcut the user has (Fn unless one was recorded).
inline QString welcomeIntroduction(bool holdToSpeak, const QString& shortcutName) {
    if (holdToSpeak) {
        return QStringLiteral("Hold %1 anywhere on your desktop. Speak naturally, then let go to "
                              "place a structured prompt at your cursor.")
            .arg(shortcutName);
    }
    return QStringLiteral("Press %1 anywhere on your desktop. Speak naturally, then press it "
                          "again to place a structured prompt at your cursor.")
        .arg(shortcutName);
}

// Under the setup's "Connect Deepgram." title.
inline const QString setupKeySubtitle =
    QStringLiteral("Orivox streams active dictation directly to Deepgram. Your key is stored "
                   "securely in the system keyring.");

// Under the setup's permission rows: input access granted by joining the input group takes
// effect only in a new login session.
inline const QString setupAccessibilityNote =
    QStringLiteral("After enabling Accessibility, return to Orivox. After joining the input "
                   "group, log out and back in.");

// Shown after a key is saved, and while one is stored.
inline const QString keySaved = QStringLiteral("Key saved in the system keyring");

// The settings window's header line under "Orivox".
inline const QString tagline = QStringLiteral("Fast voice-to-prompt for your desktop");

// The settings window's footer.
inline const QString privacyFooter =
    QStringLiteral("Audio is sent to Deepgram only while dictating. Your API key stays in the "
                   "system keyring.");

} // namespace orivox::platformWords
