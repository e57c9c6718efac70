#pragma once

#include "platform/keys/KeysEnvironment.h"

namespace orivox::platform {

// Whether a press of Fn can reach Orivox on this machine. X never delivers Fn (its evdev
// code lies beyond X's keycode range), so on X11 and on Wayland alike it is seen only
// through an evdev keyboard that reports it and that this user may read.
struct FnObservability {
    // Some readable device in the input folder reports Fn.
    bool observable = false;
    // Some input devices could not be opened (no read access): joining the "input" group
    // may make Fn observable.
    bool devicesUnreadable = false;
    // Some input device could be read (whether or not it reports Fn).
    bool anyReadable = false;

    friend bool operator==(const FnObservability&, const FnObservability&) = default;
};

// Looks at the devices afresh on each call (the user may plug in a keyboard or join the
// group); opens them without blocking and closes them again.
[[nodiscard]] FnObservability fnObservability(const KeysEnvironment& environment);

// fnObservability(environment).observable.
[[nodiscard]] bool fnObservable(const KeysEnvironment& environment);

} // namespace orivox::platform
