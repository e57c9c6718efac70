/*
 * Defines the log category that the header only declares for its includers.
 */
#include "AppLog.h"

namespace orivox {

Q_LOGGING_CATEGORY(lcApp, "orivox.app.process", QtWarningMsg)

} // namespace orivox
