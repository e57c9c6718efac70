#pragma once

#include "platform/Permissions.h"
#include "platform/keys/KeysEnvironment.h"

namespace orivox::platform {

// What the keyboard side needs from this session: on X11 a reachable display with the
// XTest and XInput2 extensions; on Wayland readable keyboard devices and a writable uinput
// node. Looks afresh on every call (a user may fix it while Orivox runs).
[[nodiscard]] PermissionStatus probeAccessibility(const KeysEnvironment& environment);

// Whether a keyboard in the input devices folder reports Fn and may be read by this user.
[[nodiscard]] PermissionStatus probeFunctionKey(const KeysEnvironment& environment);

// The system's checks for a caller that asks often: the microphone and the X11 check each
// keep one connection (to the audio server, to the display) instead of one per call.
[[nodiscard]] std::unique_ptr<Permissions>
makeSystemPermissions(const KeysEnvironment& environment);

} // namespace orivox::platform
