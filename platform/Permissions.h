#pragma once

#include <QString>
#include <memory>

namespace orivox::platform {

struct PermissionStatus {
    bool granted = false;
    // When not granted: what is missing and how the user can grant it, in one or two
    // plain sentences. Empty when granted.
    QString guidance;
};

// The two things Orivox needs from the system. Linux has no permission prompts for
// either; these report whether the session provides them.
class Permissions {
public:
    virtual ~Permissions() = default;

    // A reachable audio server with an input source.
    [[nodiscard]] virtual PermissionStatus microphone() = 0;

    // Observing the shortcut in other applications and posting the paste keystroke:
    // on X11 the XTest and XInput2 extensions; on Wayland readable input devices and a
    // writable /dev/uinput.
    [[nodiscard]] virtual PermissionStatus accessibility() = 0;

    // Seeing the Fn key, which a shortcut holding Fn needs on top of accessibility(): the
    // window systems never report it, so it takes a keyboard device that reports an Fn key
    // and that this user may read. Says which of the two is missing.
    [[nodiscard]] virtual PermissionStatus functionKey() = 0;
};

[[nodiscard]] std::unique_ptr<Permissions> makeSystemPermissions();

} // namespace orivox::platform
