#include "platform/keys/X11KeySource.h"

#include "platform/keys/KeyTranslation.h"
#include "platform/keys/SyntheticKeystrokes.h"

#include <QHash>
#include <QList>
#include <QSocketNotifier>

// X headers last: their macros (None, Bool, KeyPress…) clash with Qt's names.
#include "platform/keys/X11Display.h"

#include <X11/extensions/XInput2.h>

namespace orivox::platform::keys {

struct X11KeySource::Impl {
    DisplayHandle display;
    int xiOpcode = 0;
    Sink sink;
    std::unique_ptr<QSocketNotifier> notifier;
    // Slave device id → whether it is an XTest device (the only source of our own keys).
    QHash<int, bool> xtestDevices;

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
                XFreeEventData(display.get(), cookie);
                if (keycode < x11KeycodeOffset) {
                    continue;
                }
                const auto code = quint16(keycode - x11KeycodeOffset);
                if (isXTestDevice(source) && SyntheticKeystrokes::shared().consume(code, press)) {
                    continue;
                }
                sink(code, press ? (repeat ? KeyTransition::repeat : KeyTransition::press)
                                 : KeyTransition::release);
            } else {
                XFreeEventData(display.get(), cookie);
            }
        }
    }
};

std::unique_ptr<X11KeySource> X11KeySource::open(const QByteArray& displayName, Sink sink) {
    DisplayHandle display = openX11Display(displayName);
    if (!display) {
        return nullptr;
    }
    const std::optional<int> opcode = xinput21Opcode(display.get());
    if (!opcode) {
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

    auto impl = std::make_unique<Impl>();
    impl->xiOpcode = *opcode;
    impl->sink = std::move(sink);
    impl->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display.get()),
                                                       QSocketNotifier::Read);
    impl->display = std::move(display);
    Impl* raw = impl.get();
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(),
                     [raw] { raw->drain(); });
    return std::unique_ptr<X11KeySource>(new X11KeySource(std::move(impl)));
}

X11KeySource::X11KeySource(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

X11KeySource::~X11KeySource() {
    // The notifier must go before the connection whose socket it watches.
    m_impl->notifier.reset();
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
    QMetaObject::invokeMethod(impl->notifier.get(), [impl] { impl->drain(); },
                              Qt::QueuedConnection);
    return result;
}

} // namespace orivox::platform::keys
