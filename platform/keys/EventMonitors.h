#pragma once

#include "platform/KeyEvent.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace orivox::platform {

struct KeysEnvironment;

// Which kinds of key event a monitor wants; values are those the stored shortcut code
// was written against, so masks can be combined with |.
namespace EventMask {
inline constexpr quint64 keyDown = 1ull << 10;
inline constexpr quint64 keyUp = 1ull << 11;
inline constexpr quint64 flagsChanged = 1ull << 12;
} // namespace EventMask

// Names one installed monitor, for removeMonitor.
struct MonitorToken {
    quint64 id = 0;
    friend bool operator==(const MonitorToken&, const MonitorToken&) = default;
};

// A key (a virtual key code of KeyEvent.h) held with exactly these modifiers (ModifierFlag
// bits: shift, control, option, command, function).
struct KeyCombination {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// What serves the shortcut in other applications, for the log, the ready line and the
// windows.
struct ShortcutRoute {
    enum class Kind {
        starting, // asked the desktop, no answer yet
        x11,      // XInput2 on the X display
        portal,   // the desktop's GlobalShortcuts portal
        evdev,    // the input devices
        none,     // nothing: the shortcut works only in Orivox's own windows
    };
    Kind kind = Kind::none;
    // For none: why, as one sentence without a full stop ("no input device can be read").
    QString problem;
    // For portal: the chord the desktop bound, as it describes it.
    QString trigger;
    // For none: the desktop's own action that already holds the chord, where that is why
    // ("“Peek at Desktop” (KWin)").
    QString heldBy;
    friend bool operator==(const ShortcutRoute&, const ShortcutRoute&) = default;
};

// Observers of the keyboard. Used on the Qt main thread only.
//
// Global monitors see key events meant for other applications' windows; they observe and
// can never change or swallow an event. Their handlers run later on the main thread, in
// arrival order. Keys pressed while one of our own windows has the keyboard focus go to
// the local monitors instead, except keys the window system never delivers to windows
// (Fn), which always reach the global monitors. The keystrokes Orivox posts itself
// (the paste) never appear.
//
// Local monitors see key events sent to this application's own windows, synchronously,
// before the window does. A handler returns the event to hand it on (a changed event is
// handed on unchanged: Qt cannot rewrite it), or nullopt to swallow it.
class EventMonitors {
public:
    using GlobalHandler = std::function<void(const KeyEvent&)>;
    using LocalHandler = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

    virtual ~EventMonitors() = default;

    // Installs a global monitor for the event types in `mask`. Returns none when the
    // session offers no way to observe other applications (no X display, no readable
    // input devices); the application's own windows still reach the local monitors.
    [[nodiscard]] virtual std::optional<MonitorToken> addGlobalMonitor(quint64 mask,
                                                                       GlobalHandler handler) = 0;

    // Installs a local monitor for the event types in `mask`. Returns none without a
    // running Qt application.
    [[nodiscard]] virtual std::optional<MonitorToken> addLocalMonitor(quint64 mask,
                                                                      LocalHandler handler) = 0;

    // Removes a monitor; its handler is not called again, even for events already queued.
    // Unknown tokens are ignored.
    virtual void removeMonitor(MonitorToken token) = 0;

    // Takes `combination` away from the other applications: pressing its key with exactly
    // its modifiers (Caps Lock and Num Lock on or off) reaches the global monitors, even
    // while one of our own windows has the focus, and never the window that has it; until
    // that key is let go, every key goes only to the global monitors. Keystrokes Orivox
    // posts still reach the window in front. A new combination replaces the last one; none
    // gives it back. Where the session cannot take keys from other applications (Wayland;
    // Fn among the modifiers, which X11 never sees; another X client holding the same
    // combination), the combination reaches both, as if this had not been called; that is
    // logged in "orivox.platform.keys", not reported. Applies to global monitors installed before
    // and after the call.
    virtual void setGrabbedShortcut(std::optional<KeyCombination> combination) = 0;

    // Whether a press of Fn would reach the monitors now: some keyboard this user may read
    // reports the key (X11 itself never does). Many laptops handle Fn inside the keyboard
    // and never report it at all. Only known once a global monitor has been asked for.
    [[nodiscard]] virtual bool canObserveFunctionKey() const = 0;

    // What carries the shortcut, once a global monitor has been asked for; it may change
    // later (the desktop answers, binds another chord). `changed` runs on every change.
    [[nodiscard]] virtual ShortcutRoute shortcutRoute() const { return {}; }
    // Adds a listener; each one added runs on every change.
    virtual void onShortcutRouteChanged(std::function<void()> changed) { Q_UNUSED(changed); }

    // Whether the desktop binds the shortcut itself (the GlobalShortcuts portal): then only a
    // chord works, a key with modifiers, never a modifier alone or Fn. Known once a global
    // monitor has been asked for.
    [[nodiscard]] virtual bool desktopBindsShortcut() const { return false; }
};

// XInput2 raw key events on X11, evdev devices for Fn (X11 never reports it); on Wayland the
// input devices where this user may read them, else the desktop's GlobalShortcuts portal
// (KeysEnvironment::preferPortals prefers the portal); the application-wide Qt event filter
// for local monitors. Needs
// a QGuiApplication for local monitors and for the focus rule above.
[[nodiscard]] std::unique_ptr<EventMonitors> makeSystemEventMonitors();
[[nodiscard]] std::unique_ptr<EventMonitors>
makeSystemEventMonitors(const KeysEnvironment& environment);

} // namespace orivox::platform
