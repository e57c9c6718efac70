#pragma once

#include <QString>

namespace orivox::platform {

// The application identifier: the keyring service of every secret and the log subsystem.
inline const QString applicationIdentifier = QStringLiteral("app.orivox.Orivox");

} // namespace orivox::platform
