#pragma once

#include <QLoggingCategory>

namespace orivox::platform {

// "orivox.platform.audio": the microphone stream's life (created, started, stopped, ended and
// why), the source chosen and its format. Never audio data. Silent unless enabled, e.g.
// QT_LOGGING_RULES="orivox.platform.audio.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAudio)

} // namespace orivox::platform
