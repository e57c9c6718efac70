#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace orivox::platform {

struct KeysEnvironment;

// One synthetic key press and release: a virtual key code of KeyEvent.h and exactly the
// modifiers (ModifierFlag bits: shift, control, option, command) to hold around it.
struct Keystroke {
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// The X11 WM_CLASS of a window: its instance and class names.
struct WindowClass {
    QString instance;
    QString className;
    friend bool operator==(const WindowClass&, const WindowClass&) = default;
};

// Posts keystrokes to whatever window has the keyboard focus, as if typed. Main thread.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;

    // The class of the window in front (the active or focused top-level window); none
    // when it cannot be known (Wayland, no X display, nothing focused).
    [[nodiscard]] virtual std::optional<WindowClass> frontWindowClass() = 0;

    // False where no window in front can be named (Wayland): none from frontWindowClass
    // then may be a terminal as well as anything else.
    [[nodiscard]] virtual bool knowsEveryFrontWindow() const { return true; }

    // Posts the key down and key up of `keystroke` with exactly its modifiers, one after
    // the other, and returns once the window system has them; it does not wait for the
    // target to act. Modifiers the user is still holding are lifted first and, where they
    // are still held, put back right after, so the target sees no others. Returns false
    // when nothing could be posted (no X display or XTest, no writable uinput device).
    [[nodiscard]] virtual bool post(const Keystroke& keystroke) = 0;
};

// What makeSystemKeystrokePoster posts through in this session.
enum class PasteRoute { xtest, uinput, portal, none };
[[nodiscard]] PasteRoute systemPasteRoute(const KeysEnvironment& environment);

// XTest on X11; on Wayland a uinput keyboard where /dev/uinput is writable, else the
// desktop's RemoteDesktop portal.
[[nodiscard]] std::unique_ptr<KeystrokePoster> makeSystemKeystrokePoster();
[[nodiscard]] std::unique_ptr<KeystrokePoster>
makeSystemKeystrokePoster(const KeysEnvironment& environment);

} // namespace orivox::platform
