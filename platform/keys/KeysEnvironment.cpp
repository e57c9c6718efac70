/*
 * Fills a KeysEnvironment from the process's environment variables, leaving the device paths at
 * their defaults.
 */
#include "platform/keys/KeysEnvironment.h"

#include <QtGlobal>

namespace orivox::platform {

KeysEnvironment KeysEnvironment::fromProcess() {
    KeysEnvironment environment;
    environment.x11Display = qgetenv("DISPLAY");
    environment.portals = true;
    environment.preferPortals = qEnvironmentVariableIntValue("ORIVOX_PREFER_PORTALS") == 1;
    // A WAYLAND_DISPLAY that is set but empty counts as unset; the session type then decides, in
    // upper or lower case.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
    if (wayland) {
        environment.displayServer = DisplayServer::wayland;
    } else if (!environment.x11Display.isEmpty()) {
        environment.displayServer = DisplayServer::x11;
    }
    return environment;
}

} // namespace orivox::platform
