#include "AppLog.h"

namespace orivox {

Q_LOGGING_CATEGORY(lcApp, "orivox.app", QtWarningMsg)

} // namespace orivox
