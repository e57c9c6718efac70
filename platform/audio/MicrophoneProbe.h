#pragma once

#include "platform/Permissions.h"

namespace orivox::platform {

// Whether this session can record: an audio server answers and its default input is a
// microphone (not a monitor of an output). When not, the guidance says what is missing and
// how to fix it. Takes at most about two seconds (when the server does not answer).
[[nodiscard]] PermissionStatus probeMicrophone();

} // namespace orivox::platform
