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

} // namespace orivox::platformWords
