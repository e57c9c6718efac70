#pragma once

#include "platform/keys/KeyboardState.h"

#include <QString>
#include <functional>
#include <memory>

struct input_event;

namespace orivox::platform::keys {

// Name of the uinput keyboard our own keystrokes come from on Wayland; never read back.
inline constexpr char ownVirtualKeyboardName[] = "Orivox virtual keyboard";

// Turns the input_event records of one evdev device into key transitions of keyboard
// keys (mouse and gamepad buttons are not keys).
[[nodiscard]] std::optional<std::pair<quint16, KeyTransition>>
decodeKeyRecord(const input_event& record);

// Every evdev keyboard in a folder (normally /dev/input) that this user may read, and
// those plugged in later. Observes only: devices are never grabbed. Main thread.
class EvdevKeySource {
public:
    using Sink = std::function<void(quint16 evdevCode, KeyTransition transition)>;
    // Which keys of a device matter: on X11 only those X cannot deliver (Fn), on Wayland
    // all of them.
    using KeyFilter = std::function<bool(quint16 evdevCode)>;

    EvdevKeySource(QString directory, KeyFilter wanted, Sink sink);
    ~EvdevKeySource();
    EvdevKeySource(const EvdevKeySource&) = delete;
    EvdevKeySource& operator=(const EvdevKeySource&) = delete;

    // How many devices reporting wanted keys are open now.
    [[nodiscard]] int openDeviceCount() const;
    // Whether one of the open devices has this key.
    [[nodiscard]] bool reportsKey(quint16 evdevCode) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace orivox::platform::keys
