#include "platform/keys/PosterBackends.h"

#include "platform/KeyEvent.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/SyntheticKeystrokes.h"
#include "platform/keys/X11KeySource.h"

#include <QList>
#include <QSet>

#include "platform/keys/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orivox::platform::keys {

namespace {

using KeySet = QSet<int>;

// Which keys each kind of keyboard holds: XTest's own virtual keyboard (other clients
// such as xdotool type through it), and the real ones. The server keeps key state per
// device; what applications see is the sum.
struct SlaveKeyState {
    KeySet xtest;
    KeySet physical;
};

SlaveKeyState querySlaveKeys(Display* display) {
    SlaveKeyState state;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard) {
            continue;
        }
        XDevice* device = XOpenDevice(display, devices[i].id);
        if (!device) {
            continue;
        }
        const bool xtest = devices[i].name && QByteArray(devices[i].name).contains("XTEST");
        if (XDeviceState* deviceState = XQueryDeviceState(display, device)) {
            auto* data = deviceState->data;
            for (int c = 0; c < deviceState->num_classes; ++c) {
                if (data->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<const XKeyState*>(data);
                    for (int keycode = 0; keycode < keys->num_keys && keycode < 256; ++keycode) {
                        if (keys->keys[keycode / 8] & (1 << (keycode % 8))) {
                            (xtest ? state.xtest : state.physical).insert(keycode);
                        }
                    }
                }
                data = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(data) + data->length);
            }
            XFreeDeviceState(deviceState);
        }
        XCloseDevice(display, device);
    }
    if (devices) {
        XFreeDeviceList(devices);
    }
    return state;
}

// Keys bound to a modifier that changes what a key means to the target. Lock (Caps
// Lock) is a lock: lifting its key would not unlock it.
KeySet modifierKeycodes(Display* display) {
    KeySet result;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) {
        return result;
    }
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex) {
            continue;
        }
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (const ::KeyCode code = map->modifiermap[modifier * map->max_keypermod + k]) {
                result.insert(code);
            }
        }
    }
    XFreeModifiermap(map);
    return result;
}

std::optional<WindowClass> frontWindowClassOn(Display* display);

class XTestKeystrokePoster final : public KeystrokePoster {
public:
    explicit XTestKeystrokePoster(QByteArray displayName) : m_displayName(std::move(displayName)) {}

    // On the connection the paste goes through: a new one per paste costs a millisecond.
    std::optional<WindowClass> frontWindowClass() override {
        Display* display = connection();
        if (!display) {
            return std::nullopt;
        }
        return frontWindowClassOn(display);
    }

    bool post(const Keystroke& keystroke) override {
        Display* display = connection();
        if (!display) {
            return false;
        }
        const int key = keycodeFor(display, keystroke.keyCode);
        if (key == 0) {
            return false;
        }
        // Our own grab of the shortcut would otherwise take these keys: it is active while
        // the user still holds the shortcut (a confirming press pastes at once), and the
        // shortcut may be this very chord.
        const X11KeySource::GrabPause pause;
        QList<int> chordModifiers;
        for (const auto& [flag, keysym] : modifierKeysyms) {
            if (keystroke.modifierFlags & flag) {
                const int code = XKeysymToKeycode(display, keysym);
                if (code == 0) {
                    return false;
                }
                chordModifiers.append(code);
            }
        }

        // Hold the server from the look at the held keys to the put-back: another XTest
        // client (xdotool, a remote-desktop server) shares XTest's device with us, so its
        // release landing between our lift and our put-back would be dropped and the
        // put-back would leave its key stuck down. Its requests wait until we let go and
        // then act on the state we leave. The clipboard's owner is already known to the
        // server (the pasteboard waits for that), so the target's paste request, held
        // back with everything else, finds the new contents.
        XGrabServer(display);

        // Lift the modifiers still down, so the target sees exactly the chord. The server
        // takes a release only from the device that has the key down, so XTest first
        // takes a key it does not hold over, then lets it go.
        const SlaveKeyState before = querySlaveKeys(display);
        char down[32] = {};
        XQueryKeymap(display, down);
        QList<int> lifted;
        for (int code : modifierKeycodes(display)) {
            if (down[code / 8] & (1 << (code % 8))) {
                if (!before.xtest.contains(code)) {
                    fake(display, code, true);
                }
                fake(display, code, false);
                lifted.append(code);
            }
        }

        for (int code : chordModifiers) {
            fake(display, code, true);
        }
        fake(display, key, true);
        fake(display, key, false);
        for (auto it = chordModifiers.crbegin(); it != chordModifiers.crend(); ++it) {
            fake(display, *it, false);
        }

        // Put back what is still held, so a user who keeps holding a modifier keeps it:
        // keys another XTest client holds, and keys a real keyboard still has down. A key
        // the user let go of meanwhile stays up, so nothing is left stuck.
        if (!lifted.isEmpty()) {
            const SlaveKeyState after = querySlaveKeys(display);
            for (int code : lifted) {
                if (before.xtest.contains(code) || after.physical.contains(code)) {
                    fake(display, code, true);
                }
            }
        }
        XUngrabServer(display);
        XSync(display, False);
        return true;
    }

private:
    static constexpr std::pair<quint64, KeySym> modifierKeysyms[] = {
        {ModifierFlag::control, XK_Control_L},
        {ModifierFlag::shift, XK_Shift_L},
        {ModifierFlag::option, XK_Alt_L},
        {ModifierFlag::command, XK_Super_L},
    };

    Display* connection() {
        if (!m_display) {
            m_display = openX11Display(m_displayName);
            int event = 0, error = 0, major = 0, minor = 0;
            if (m_display &&
                !XTestQueryExtension(m_display.get(), &event, &error, &major, &minor)) {
                m_display.reset();
            }
        }
        return m_display.get();
    }

    // Applications match shortcuts by the symbol a key produces, so V and Insert are
    // found by symbol in the current layout; other keys and layouts without them go by
    // position.
    static int keycodeFor(Display* display, quint16 virtualKey) {
        KeySym keysym = NoSymbol;
        if (virtualKey == 0x09) {
            keysym = XK_v;
        } else if (virtualKey == 0x72) {
            keysym = XK_Insert;
        }
        if (keysym != NoSymbol) {
            if (const int code = XKeysymToKeycode(display, keysym)) {
                return code;
            }
        }
        const auto evdev = evdevCode(virtualKey);
        if (!evdev || !fitsX11Keycode(*evdev)) {
            return 0;
        }
        return *evdev + x11KeycodeOffset;
    }

    static void fake(Display* display, int keycode, bool press) {
        SyntheticKeystrokes::shared().expect(quint16(keycode - x11KeycodeOffset), press);
        XTestFakeKeyEvent(display, unsigned(keycode), press ? True : False, CurrentTime);
    }

    QByteArray m_displayName;
    DisplayHandle m_display;
};

std::optional<WindowClass> classOf(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return std::nullopt;
    }
    WindowClass result{QString::fromLocal8Bit(hint.res_name),
                       QString::fromLocal8Bit(hint.res_class)};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

std::optional<WindowClass> frontWindowClassOn(Display* d) {
    // The window manager's notion of the active window names the client window itself;
    // without a window manager, start from the focus and walk up to a window with a class.
    Window window = 0;
    const Atom activeAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
    if (activeAtom != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), activeAtom, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            if (type == XA_WINDOW && format == 32 && items == 1) {
                window = *reinterpret_cast<Window*>(data);
            }
            XFree(data);
        }
    }
    if (window == 0) {
        int revert = 0;
        XGetInputFocus(d, &window, &revert);
        if (window == PointerRoot) {
            window = 0;
        }
    }
    while (window != 0 && window != DefaultRootWindow(d)) {
        if (auto windowClass = classOf(d, window)) {
            return windowClass;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, window, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    return std::nullopt;
}

} // namespace

std::optional<WindowClass> x11FrontWindowClass(const QByteArray& displayName) {
    DisplayHandle display = openX11Display(displayName);
    if (!display) {
        return std::nullopt;
    }
    return frontWindowClassOn(display.get());
}

std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster(QByteArray display) {
    return std::make_unique<XTestKeystrokePoster>(std::move(display));
}

} // namespace orivox::platform::keys
