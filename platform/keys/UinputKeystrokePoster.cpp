#include "platform/keys/EvdevKeySource.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeysLog.h"
#include "platform/keys/PosterBackends.h"

#include "platform/KeyEvent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include "platform/keys/X11Display.h"

#include <X11/keysym.h>

namespace orivox::platform::keys {

namespace {

// Keys the virtual keyboard can press: what the paste chords need.
constexpr unsigned postableKeys[] = {KEY_V,         KEY_INSERT,  KEY_LEFTCTRL,
                                     KEY_LEFTSHIFT, KEY_LEFTALT, KEY_LEFTMETA};
// The letter V may sit on any key of the layout in use (Dvorak: the one US keyboards have
// for period), so the device can press every key a letter can be on.
constexpr unsigned firstLetterKey = KEY_1;
constexpr unsigned lastLetterKey = KEY_SLASH;

// A compositor starts listening to a new input device a moment after it appears; keys
// pressed before that are lost.
constexpr qint64 deviceSettleMs = 300;

class UinputKeystrokePoster final : public KeystrokePoster {
public:
    UinputKeystrokePoster(QString path, QByteArray display)
        : m_path(std::move(path)), m_display(std::move(display)) {
        createDevice();
    }

    ~UinputKeystrokePoster() override {
        if (m_device) {
            libevdev_uinput_destroy(m_device);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    std::optional<WindowClass> frontWindowClass() override {
        // Wayland does not say which application is in front; XWayland knows only when
        // an X client has the focus, and then its answer is as good as on X11.
        return std::nullopt;
    }
    bool knowsEveryFrontWindow() const override { return false; }

    bool post(const Keystroke& keystroke) override {
        if (!m_device && !createDevice()) {
            return false;
        }
        auto key = evdevCode(keystroke.keyCode);
        if (!key || !std::count(std::begin(postableKeys), std::end(postableKeys), *key)) {
            return false;
        }
        if (*key == KEY_V) {
            key = keyForLetterV();
        }
        if (const qint64 age = m_age.elapsed(); age < deviceSettleMs) {
            QThread::msleep(quint64(deviceSettleMs - age));
        }
        QList<unsigned> modifiers;
        if (keystroke.modifierFlags & ModifierFlag::control) {
            modifiers.append(KEY_LEFTCTRL);
        }
        if (keystroke.modifierFlags & ModifierFlag::shift) {
            modifiers.append(KEY_LEFTSHIFT);
        }
        if (keystroke.modifierFlags & ModifierFlag::option) {
            modifiers.append(KEY_LEFTALT);
        }
        if (keystroke.modifierFlags & ModifierFlag::command) {
            modifiers.append(KEY_LEFTMETA);
        }
        bool ok = true;
        for (unsigned code : modifiers) {
            ok = send(code, 1) && ok;
        }
        ok = send(*key, 1) && ok;
        ok = send(*key, 0) && ok;
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) {
            ok = send(*it, 0) && ok;
        }
        return ok;
    }

private:
    bool createDevice() {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            qCDebug(lcKeys).noquote()
                << "uinput: cannot open" << m_path << "for writing:" << std::strerror(errno);
            return false;
        }
        libevdev* description = libevdev_new();
        libevdev_set_name(description, ownVirtualKeyboardName);
        libevdev_enable_event_type(description, EV_KEY);
        for (unsigned code : postableKeys) {
            libevdev_enable_event_code(description, EV_KEY, code, nullptr);
        }
        for (unsigned code = firstLetterKey; code <= lastLetterKey; ++code) {
            libevdev_enable_event_code(description, EV_KEY, code, nullptr);
        }
        const int rc = libevdev_uinput_create_from_device(description, m_fd, &m_device);
        libevdev_free(description);
        if (rc < 0) {
            qCDebug(lcKeys).noquote() << "uinput: cannot create a virtual keyboard through"
                                      << m_path << ":" << std::strerror(-rc);
            m_device = nullptr;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        qCDebug(lcKeys).noquote() << "uinput: virtual keyboard" << ownVirtualKeyboardName
                                  << "created through" << m_path;
        m_age.start();
        return true;
    }

    bool send(unsigned code, int value) {
        return libevdev_uinput_write_event(m_device, EV_KEY, code, value) == 0 &&
               libevdev_uinput_write_event(m_device, EV_SYN, SYN_REPORT, 0) == 0;
    }

    // Where the layout in use has V: XWayland's keymap follows the compositor's. The key
    // of a US keyboard where there is no display to ask.
    quint16 keyForLetterV() {
        if (!m_x11) {
            m_x11 = openX11Display(m_display);
        }
        if (m_x11) {
            const int keycode = XKeysymToKeycode(m_x11.get(), XK_v);
            if (keycode >= int(firstLetterKey) + x11KeycodeOffset &&
                keycode <= int(lastLetterKey) + x11KeycodeOffset) {
                return quint16(keycode - x11KeycodeOffset);
            }
        }
        return KEY_V;
    }

    QString m_path;
    QByteArray m_display;
    DisplayHandle m_x11;
    int m_fd = -1;
    libevdev_uinput* m_device = nullptr;
    QElapsedTimer m_age;
};

} // namespace

std::unique_ptr<KeystrokePoster> makeUinputKeystrokePoster(QString path, QByteArray display) {
    return std::make_unique<UinputKeystrokePoster>(std::move(path), std::move(display));
}

} // namespace orivox::platform::keys
