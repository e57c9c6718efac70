#include "platform/keys/X11KeySource.h"

#include "platform/KeyEvent.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeysLog.h"
#include "platform/keys/SyntheticKeystrokes.h"

#include <QHash>
#include <QList>
#include <QSocketNotifier>

#include <linux/input-event-codes.h>

#include <array>

// X headers last: their macros (None, Bool, KeyPress…) clash with Qt's names.
#include "platform/keys/X11Display.h"

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace orivox::platform::keys {

namespace {

QByteArray displayLabel(const QByteArray& name) {
    return name.isEmpty() ? qgetenv("DISPLAY") : name;
}

// The masks (ShiftMask, Mod1Mask, …) that the keys at these positions are bound to in
// the server's modifier map. Positions, as the key sources report keys: both Alt keys are
// option, whatever symbol the layout gives them.
QList<unsigned> masksOfKeys(const XModifierKeymap* map, const std::array<int, 2>& evdevCodes) {
    QList<unsigned> masks;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const int keycode = map->modifiermap[modifier * map->max_keypermod + k];
            for (int evdev : evdevCodes) {
                if (keycode != 0 && keycode == evdev + x11KeycodeOffset &&
                    !masks.contains(1u << modifier)) {
                    masks.append(1u << modifier);
                }
            }
        }
    }
    return masks;
}

// Every modifier state in which the server should hand us the key: the shortcut's
// modifiers, as any key bound to each of them sets it, with Caps Lock and Num Lock each on
// or off (locks are part of the state a grab compares). None when a modifier of the
// shortcut has no key bound to it.
std::optional<QList<unsigned>> grabMasks(Display* display, quint64 modifierFlags) {
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) {
        return std::nullopt;
    }
    const std::pair<quint64, std::array<int, 2>> modifierKeys[] = {
        {ModifierFlag::shift, {KEY_LEFTSHIFT, KEY_RIGHTSHIFT}},
        {ModifierFlag::control, {KEY_LEFTCTRL, KEY_RIGHTCTRL}},
        {ModifierFlag::option, {KEY_LEFTALT, KEY_RIGHTALT}},
        {ModifierFlag::command, {KEY_LEFTMETA, KEY_RIGHTMETA}},
    };
    QList<unsigned> states{0};
    for (const auto& [flag, keys] : modifierKeys) {
        if (!(modifierFlags & flag)) {
            continue;
        }
        const QList<unsigned> masks = masksOfKeys(map, keys);
        if (masks.isEmpty()) {
            XFreeModifiermap(map);
            return std::nullopt;
        }
        QList<unsigned> next;
        for (unsigned state : states) {
            for (unsigned mask : masks) {
                if (!next.contains(state | mask)) {
                    next.append(state | mask);
                }
            }
        }
        states = next;
    }
    unsigned numLock = 0;
    if (const int numLockKeycode = XKeysymToKeycode(display, XK_Num_Lock)) {
        for (int modifier = 0; modifier < 8 && numLock == 0; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[modifier * map->max_keypermod + k] == numLockKeycode) {
                    numLock = 1u << modifier;
                    break;
                }
            }
        }
    }
    XFreeModifiermap(map);

    QList<unsigned> result;
    for (unsigned state : states) {
        for (unsigned lock : {0u, unsigned(LockMask), numLock, unsigned(LockMask) | numLock}) {
            if (!result.contains(state | lock)) {
                result.append(state | lock);
            }
        }
    }
    return result;
}

} // namespace

struct X11KeySource::Impl {
    QByteArray displayName;
    DisplayHandle display;
    int xiOpcode = 0;
    Sink sink;
    std::unique_ptr<QSocketNotifier> notifier;
    // Slave device id → whether it is an XTest device (the only source of our own keys).
    QHash<int, bool> xtestDevices;

    // The grab's own connection, opened with the first grab.
    DisplayHandle grabDisplay;
    std::unique_ptr<QSocketNotifier> grabNotifier;
    // What is taken, and comes back after a pause.
    std::optional<KeyCombination> grabbed;
    int grabKeycode = 0; // 0 while nothing is grabbed (or paused)
    QList<unsigned> grabStates;
    // Between a press that activated the grab and the release of that key: the server
    // then sends every key to the grab, none to the focused window.
    bool grabActive = false;
    // Presses that reached the grab (keycode, server time), until their raw event is seen.
    QList<std::pair<int, unsigned long>> grabPresses;

    static QList<Impl*>& live() {
        static QList<Impl*> sources;
        return sources;
    }
    static int& pauseDepth() {
        static int depth = 0;
        return depth;
    }

    bool isXTestDevice(int deviceId) {
        auto it = xtestDevices.constFind(deviceId);
        if (it != xtestDevices.cend()) {
            return *it;
        }
        int count = 0;
        bool xtest = false;
        if (XIDeviceInfo* info = XIQueryDevice(display.get(), deviceId, &count)) {
            xtest = count > 0 && info[0].name && QByteArray(info[0].name).contains("XTEST");
            XIFreeDeviceInfo(info);
        }
        xtestDevices.insert(deviceId, xtest);
        return xtest;
    }

    void drain() {
        // Xlib may already hold events read during another request, so empty its queue
        // rather than trusting the socket alone.
        while (XPending(display.get()) > 0) {
            XEvent event;
            XNextEvent(display.get(), &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode ||
                !XGetEventData(display.get(), cookie)) {
                continue;
            }
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                const bool press = cookie->evtype == XI_RawKeyPress;
                const int keycode = raw->detail;
                const int source = raw->sourceid;
                const bool repeat = press && (raw->flags & XIKeyRepeat);
                const unsigned long time = raw->time;
                XFreeEventData(display.get(), cookie);
                if (keycode < x11KeycodeOffset) {
                    continue;
                }
                const auto code = quint16(keycode - x11KeycodeOffset);
                if (isXTestDevice(source) && SyntheticKeystrokes::shared().consume(code, press)) {
                    continue;
                }
                const bool grabbedHere = attribute(keycode, press && !repeat, time);
                sink(code,
                     press ? (repeat ? KeyTransition::repeat : KeyTransition::press)
                           : KeyTransition::release,
                     grabbedHere);
            } else {
                XFreeEventData(display.get(), cookie);
            }
        }
    }

    // Whether this raw transition went to our grab rather than to a window.
    bool attribute(int keycode, bool newPress, unsigned long time) {
        if (grabKeycode == 0 || keycode != grabKeycode) {
            return grabActive;
        }
        if (newPress && !grabActive) {
            // The server hands the grab the press only when the modifiers matched and no
            // other client had the keyboard; the grab connection says which.
            grabActive = tookPress(keycode, time);
            return grabActive;
        }
        if (!newPress && grabActive) {
            // Letting go of the key ends the grab; this release still went to it.
            grabActive = false;
            return true;
        }
        return grabActive;
    }

    void drainGrab() {
        while (XPending(grabDisplay.get()) > 0) {
            XEvent event;
            XNextEvent(grabDisplay.get(), &event);
            if (event.type == KeyPress && int(event.xkey.keycode) == grabKeycode) {
                grabPresses.append({int(event.xkey.keycode), event.xkey.time});
                if (grabPresses.size() > 16) {
                    grabPresses.removeFirst();
                }
            }
        }
    }

    bool tookPress(int keycode, unsigned long time) {
        auto take = [&] {
            for (qsizetype i = 0; i < grabPresses.size(); ++i) {
                if (grabPresses[i] == std::pair{keycode, time}) {
                    grabPresses.remove(0, i + 1);
                    return true;
                }
            }
            return false;
        };
        if (take()) {
            return true;
        }
        // The server made the grabbed event together with the raw one, before it answers
        // any later request: after one round trip it is here if it exists at all.
        XSync(grabDisplay.get(), False);
        drainGrab();
        return take();
    }

    bool openGrabConnection() {
        if (grabDisplay) {
            return true;
        }
        grabDisplay = openX11Display(displayName);
        if (!grabDisplay) {
            return false;
        }
        grabNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(grabDisplay.get()),
                                                         QSocketNotifier::Read);
        QObject::connect(grabNotifier.get(), &QSocketNotifier::activated, grabNotifier.get(),
                         [this] { drainGrab(); });
        return true;
    }

    // Grabs grabKeycode in every grabStates on every root; false (and nothing held) on
    // any error.
    bool takeKeys(QList<int>* errors) {
        Display* d = grabDisplay.get();
        *errors = requestErrors(d, [&] {
            for (int screen = 0; screen < ScreenCount(d); ++screen) {
                for (unsigned state : grabStates) {
                    XGrabKey(d, grabKeycode, state, RootWindow(d, screen), False, GrabModeAsync,
                             GrabModeAsync);
                }
            }
        });
        if (!errors->isEmpty()) {
            releaseKeys();
            return false;
        }
        return true;
    }

    void releaseKeys() {
        Display* d = grabDisplay.get();
        for (int screen = 0; screen < ScreenCount(d); ++screen) {
            for (unsigned state : grabStates) {
                XUngrabKey(d, grabKeycode, state, RootWindow(d, screen));
            }
        }
        // An active grab outlives the passive one that started it.
        XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        grabActive = false;
    }

    static QString failure(const QList<int>& errors) {
        if (errors.contains(BadAccess)) {
            return QStringLiteral("another X client holds it (BadAccess)");
        }
        return QStringLiteral("X error %1").arg(errors.value(0));
    }

    bool setGrab(std::optional<KeyCombination> combination) {
        if (grabbed && grabKeycode != 0) {
            releaseKeys();
            qCDebug(lcKeys).noquote() << "X11: gave back" << describe(*grabbed);
        }
        grabbed.reset();
        grabKeycode = 0;
        grabStates.clear();
        if (!combination) {
            return true;
        }
        const QString what = describe(*combination);
        if (combination->modifierFlags & ModifierFlag::function) {
            qCDebug(lcKeys).noquote()
                << "X11: not grabbing" << what << "- X never sees Fn; it also reaches the"
                << "window in front";
            return false;
        }
        const std::optional<quint16> evdev = evdevCode(combination->keyCode);
        if (!evdev || !fitsX11Keycode(*evdev)) {
            qCDebug(lcKeys).noquote() << "X11: not grabbing" << what << "- no X keycode";
            return false;
        }
        if (!openGrabConnection()) {
            qCDebug(lcKeys).noquote() << "X11: not grabbing" << what << "- cannot connect to"
                                      << displayLabel(displayName);
            return false;
        }
        const auto states = grabMasks(grabDisplay.get(), combination->modifierFlags);
        if (!states) {
            qCDebug(lcKeys).noquote()
                << "X11: not grabbing" << what << "- a modifier has no key bound to it";
            return false;
        }
        grabKeycode = *evdev + x11KeycodeOffset;
        grabStates = *states;
        grabbed = combination;
        if (pauseDepth() > 0) {
            return true; // taken when the pause ends
        }
        return take();
    }

    bool take() {
        QList<int> errors;
        if (!takeKeys(&errors)) {
            qCWarning(lcKeys).noquote() << "X11: cannot take" << describe(*grabbed)
                                        << "from other applications:" << failure(errors)
                                        << "- it also reaches the window in front";
            grabbed.reset();
            grabKeycode = 0;
            grabStates.clear();
            return false;
        }
        qCDebug(lcKeys).noquote() << "X11: took" << describe(*grabbed)
                                  << "from other applications (X keycode" << grabKeycode << "in"
                                  << grabStates.size() << "modifier states)";
        return true;
    }

    void pause() {
        if (grabbed && grabKeycode != 0) {
            releaseKeys();
        }
    }

    void resume() {
        if (grabbed && grabKeycode != 0) {
            QList<int> errors;
            if (!takeKeys(&errors)) {
                qCWarning(lcKeys).noquote() << "X11: cannot take" << describe(*grabbed)
                                            << "back after a keystroke:" << failure(errors);
                grabbed.reset();
                grabKeycode = 0;
                grabStates.clear();
            }
        }
    }
};

std::unique_ptr<X11KeySource> X11KeySource::open(const QByteArray& displayName, Sink sink) {
    DisplayHandle display = openX11Display(displayName);
    if (!display) {
        qCDebug(lcKeys).noquote() << "X11: cannot connect to display" << displayLabel(displayName);
        return nullptr;
    }
    int version = 0;
    const std::optional<int> opcode = xinput21Opcode(display.get(), &version);
    if (!opcode) {
        qCDebug(lcKeys).noquote() << "X11: display" << displayLabel(displayName)
                                  << "has no XInput 2.1 or later; keys typed in other"
                                  << "applications are not seen";
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
    XSync(display.get(), False);
    qCDebug(lcKeys).noquote() << QStringLiteral("X11: reading XInput %1.%2 raw key events on")
                                     .arg(version / 10)
                                     .arg(version % 10)
                              << displayLabel(displayName);

    auto impl = std::make_unique<Impl>();
    impl->displayName = displayName;
    impl->xiOpcode = *opcode;
    impl->sink = std::move(sink);
    impl->notifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(display.get()), QSocketNotifier::Read);
    impl->display = std::move(display);
    Impl* raw = impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(),
                     [raw] { raw->drain(); });
    Impl::live().append(raw);
    return std::unique_ptr<X11KeySource>(new X11KeySource(std::move(impl)));
}

X11KeySource::X11KeySource(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

X11KeySource::~X11KeySource() {
    Impl::live().removeOne(m_impl.get());
    // The notifiers must go before the connections whose sockets they watch. Closing the
    // grab connection gives its grabs back.
    m_impl->notifier.reset();
    m_impl->grabNotifier.reset();
}

QList<quint16> X11KeySource::keysDown() const {
    char keys[32] = {};
    XQueryKeymap(m_impl->display.get(), keys);
    QList<quint16> result;
    for (int keycode = x11KeycodeOffset; keycode < 256; ++keycode) {
        if (keys[keycode / 8] & (1 << (keycode % 8))) {
            result.append(quint16(keycode - x11KeycodeOffset));
        }
    }
    // The reply may have brought events along that the socket will not announce again.
    Impl* impl = m_impl.get();
    QMetaObject::invokeMethod(
        impl->notifier.get(), [impl] { impl->drain(); }, Qt::QueuedConnection);
    return result;
}

bool X11KeySource::setGrab(std::optional<KeyCombination> combination) {
    return m_impl->setGrab(combination);
}

X11KeySource::GrabPause::GrabPause() {
    if (Impl::pauseDepth()++ == 0) {
        for (Impl* source : Impl::live()) {
            source->pause();
        }
    }
}

X11KeySource::GrabPause::~GrabPause() {
    if (--Impl::pauseDepth() == 0) {
        for (Impl* source : Impl::live()) {
            source->resume();
        }
    }
}

} // namespace orivox::platform::keys
