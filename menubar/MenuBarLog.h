#pragma once

#include <QLoggingCategory>

namespace orivox {

// "orivox.menubar.tray": whether the desktop has a tray to show the item in, and the orderly quit.
// Warnings are on by default (no tray at all is said once at start-up); the rest is debug
// output (QT_LOGGING_RULES="orivox.menubar.tray.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcTray)

} // namespace orivox
