#pragma once

#include "platform/keys/EventMonitors.h"

#include <QLoggingCategory>
#include <QString>

namespace orivox::platform::keys {

// "orivox.platform.keys": which key sources are open, which devices were skipped and why, and the
// grabs of the shortcut's key. Debug lines are off unless turned on
// (QT_LOGGING_RULES="orivox.platform.keys.debug=true"); they name devices and the shortcut, never
// another key that is typed.
Q_DECLARE_LOGGING_CATEGORY(lcKeys)

// "key code 49 with control+option", for those lines.
[[nodiscard]] QString describe(const KeyCombination& combination);

} // namespace orivox::platform::keys
