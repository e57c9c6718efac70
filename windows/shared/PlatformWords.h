#pragma once

#include <QCoreApplication>
#include <QString>

// The few texts that say something about the desktop Orivox runs on, where a text written
// for another platform would tell a Linux user something false. Kept together so they are
// read (and changed) as one.
namespace orivox::platformWords {

// Fn is a key the keyboard's firmware often keeps to itself; Linux sees it only through an
// input device that reports it. When none does, the home screen says so in one line.
[[nodiscard]] inline QString fnNotReported() {
    return QCoreApplication::translate(
        "PlatformWords", "No keyboard on this desktop reports Fn: choose another shortcut");
}
// When some input devices could not be read, joining the "input" group may bring Fn back.
[[nodiscard]] inline QString fnNotReadable() {
    return QCoreApplication::translate(
        "PlatformWords", "Fn can't be read here: join the “input” group and log in again, "
                         "or choose another shortcut");
}

// The setup's welcome, naming the shortcut the user has (Fn unless one was recorded).
inline QString welcomeIntroduction(bool holdToSpeak, const QString& shortcutName) {
    if (holdToSpeak) {
        return QCoreApplication::translate(
                   "PlatformWords", "Hold %1 anywhere on your desktop. Speak naturally, then let "
                                    "go to place a structured prompt at your cursor.")
            .arg(shortcutName);
    }
    return QCoreApplication::translate(
               "PlatformWords", "Press %1 anywhere on your desktop. Speak naturally, then press "
                                "it again to place a structured prompt at your cursor.")
        .arg(shortcutName);
}

// Under the setup's "Connect Deepgram." title.
[[nodiscard]] inline QString setupKeySubtitle() {
    return QCoreApplication::translate(
        "PlatformWords", "Orivox streams active dictation directly to Deepgram. Your key is stored "
                         "securely in the system keyring.");
}

// Under the setup's permission rows: input access granted by joining the input group takes
// effect only in a new login session.
[[nodiscard]] inline QString setupAccessibilityNote() {
    return QCoreApplication::translate(
        "PlatformWords", "After enabling Accessibility, return to Orivox. After joining the input "
                         "group, log out and back in.");
}

// Shown after a key is saved, and while one is stored.
[[nodiscard]] inline QString keySaved() {
    return QCoreApplication::translate("PlatformWords", "Key saved in the system keyring");
}

// The settings window's header line under "Orivox".
[[nodiscard]] inline QString tagline() {
    return QCoreApplication::translate("PlatformWords", "Fast voice-to-prompt for your desktop");
}

// The settings window's footer.
[[nodiscard]] inline QString privacyFooter() {
    return QCoreApplication::translate(
        "PlatformWords",
        "Audio is sent to Deepgram only while dictating. Your API key stays in the "
        "system keyring.");
}

} // namespace orivox::platformWords
