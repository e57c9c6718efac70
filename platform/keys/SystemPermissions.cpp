/*
 * Answers whether this session lets Orivox read the shortcut and post a paste, returning a status
 * that is either granted or carries advice to show the user. The free functions look afresh at
 * each call: they open the X display or the device nodes, or ask for the Fn result, and then let
 * go again. SystemPermissions serves callers that ask often: on X11 it answers through a kept
 * X11Probe, while its Wayland and Fn checks go through the same free functions. The Wayland path
 * first tries the device nodes and falls back on PortalOffer, a process-wide record filled by
 * asynchronous D-Bus replies. Its first use should therefore come from a thread that runs an event
 * loop.
 */
#include "platform/keys/SystemPermissions.h"
#include "platform/keys/FnObservability.h"

#include "platform/audio/MicrophoneProbe.h"

#include "platform/keys/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <atomic>

#include <QCoreApplication>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "platform/keys/X11Display.h"

#include <X11/extensions/XTest.h>

namespace orivox::platform {

namespace {

// An empty name is replaced in the message, so the user reads "(DISPLAY is not set)" instead of a
// gap.
PermissionStatus unreachableDisplay(const QByteArray& displayName) {
    return {false, QStringLiteral("Orivox cannot reach the X display %1. Start it from "
                                  "your desktop session, where DISPLAY is set.")
                       .arg(displayName.isEmpty() ? QStringLiteral("(DISPLAY is not set)")
                                                  : QString::fromLocal8Bit(displayName))};
}

// Both extensions are queried before deciding, so that one message can name everything missing.
// With XTest absent and XInput present, `missing` becomes "XTest"; with neither, it names the two
// together.
PermissionStatus probeX11Extensions(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
    const bool xinput = keys::xinput21Opcode(display).has_value();
    if (!xtest || !xinput) {
        const QString missing = !xtest && !xinput ? QStringLiteral("XTest and XInput 2.1")
                                : !xtest          ? QStringLiteral("XTest")
                                                  : QStringLiteral("XInput 2.1");
        return {false, QStringLiteral("The X server lacks the %1 extension, which Orivox needs "
                                      "to see the shortcut and to paste. Enable it in the X "
                                      "server's configuration.")
                           .arg(missing)};
    }
    return {true, {}};
}

// The connection lives only for this call, so a display that has become reachable since the last
// call is noticed.
PermissionStatus probeX11(const QByteArray& displayName) {
    const keys::DisplayHandle display = keys::openX11Display(displayName);
    if (!display) {
        return unreachableDisplay(displayName);
    }
    return probeX11Extensions(display.get());
}

// The X11 check for a caller that asks often (every paste, the settings window's poll): one
// connection of its own, opened at the first call and kept. A running server's extensions
// do not change, so they are asked once per connection; a display that could not be
// reached is tried again at the next call.
class X11Probe {
public:
    explicit X11Probe(QByteArray displayName) : m_displayName(std::move(displayName)) {}

    // The lock covers opening and querying as well as reading the answer, so two threads calling
    // at once cannot both open a connection or use the same one together.
    PermissionStatus probe() {
        const std::scoped_lock lock(m_mutex);
        // Filled only after a connection was made. A granted status and a missing extension are
        // both kept from then on, while an unreachable display leaves it empty and the next call
        // tries again.
        if (m_answer) {
            return *m_answer;
        }
        if (!m_display) {
            m_display = keys::openX11Display(m_displayName);
            if (!m_display) {
                return unreachableDisplay(m_displayName);
            }
        }
        m_answer = probeX11Extensions(m_display.get());
        return *m_answer;
    }

private:
    QByteArray m_displayName;
    std::mutex m_mutex;
    keys::DisplayHandle m_display;
    std::optional<PermissionStatus> m_answer;
};

// Tries a real open instead of reading permission bits, so group membership and access lists count
// just as they will for the reader. One node that opens is enough: if event0 is refused and event1
// opens, the result is true. A missing or empty folder gives no names and so false.
bool anyReadableInputDevice(const QString& directory) {
    const QDir dir(directory);
    // Device nodes are neither regular files nor folders, so QDir lists them only with the System
    // filter.
    const QStringList names = dir.entryList({QStringLiteral("event*")}, QDir::System);
    for (const QString& name : names) {
        const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Opening the node and closing it again creates no virtual keyboard; that takes further requests
// on the descriptor.
bool uinputWritable(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Which portals the desktop offers, asked once without waiting (the answer comes on the
// main thread a moment later); until it comes they count as offered, and the shortcut and
// paste paths say for themselves if they are not.
class PortalOffer {
public:
    PortalOffer() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The replies are delivered through Qt's event loop, so without an application object, or
        // without a session bus, nothing could ever replace `unknown`. Both portals are then
        // marked as not offered at once.
        if (!bus.isConnected() || !qobject_cast<QCoreApplication*>(QCoreApplication::instance())) {
            m_shortcuts = m_remoteDesktop = no;
            return;
        }
        ask(bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), m_shortcuts);
        ask(bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), m_remoteDesktop);
    }

    [[nodiscard]] bool shortcuts() const { return m_shortcuts != no; }
    [[nodiscard]] bool remoteDesktop() const { return m_remoteDesktop != no; }

private:
    // The order matters to nobody, but `unknown` has to stay distinct from `no`: the getters test
    // for `no` alone, which is what makes a pending answer count as offered.
    enum : int { unknown, yes, no };

    // Reads the interface's `version` property as a cheap test of presence. `answer` is captured
    // by reference and written after this function has returned, so it must be a member of this
    // object and not a local of the caller.
    void ask(QDBusConnection& bus, const QString& interface, std::atomic<int>& answer) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(keys::portalService), QString::fromLatin1(keys::portalPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call.setArguments({interface, QStringLiteral("version")});
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                         [&answer](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             // An error reply, a timeout and a reply that is not a variant all
                             // count as `no`. The version number itself is not looked at.
                             answer = QDBusPendingReply<QDBusVariant>(*w).isError() ? no : yes;
                         });
    }

    QObject m_context;
    std::atomic<int> m_shortcuts{unknown};
    std::atomic<int> m_remoteDesktop{unknown};
};

// Built at the first call, which also sends the two questions. The object belongs to the thread
// that makes this call, and the replies arrive there.
PortalOffer& portalOffer() {
    static PortalOffer offer;
    return offer;
}

// Direct device access is tried first, and when both nodes work the portals are not consulted.
// Otherwise each half may be covered by its own portal. Only pasting decides the result:
// unreadable keyboards with a writable uinput node still give a granted status.
PermissionStatus probeWayland(const KeysEnvironment& environment) {
    const bool devices = anyReadableInputDevice(environment.inputDevicesDirectory);
    const bool uinput = uinputWritable(environment.uinputPath);
    if (devices && uinput) {
        return {true, {}};
    }
    // With `portals` false the right side stops early, so this line does not cause PortalOffer to
    // be created.
    const bool canSee = devices || (environment.portals && portalOffer().shortcuts());
    const bool canPaste = uinput || (environment.portals && portalOffer().remoteDesktop());
    // Seeing the shortcut is the key source's to report (the log, the home screen); a
    // desktop without either can still start a dictation through `orivox --toggle`, and
    // then the paste is what counts.
    if (canPaste) {
        return {true, {}};
    }
    // Reached only when pasting is impossible. The keyboard advice is added in front when the
    // shortcut cannot be seen either, so the user can fix both in one go.
    QStringList parts;
    if (!canSee) {
        parts.append(
            QStringLiteral("Orivox cannot read the keyboards in %1, so it cannot see "
                           "the shortcut in other applications. Add yourself to the "
                           "\"input\" group (sudo usermod -aG input $USER), then log "
                           "out and back in. Or bind `orivox --toggle` to a key in your desktop's "
                           "keyboard settings.")
                .arg(environment.inputDevicesDirectory));
    }
    if (!canPaste) {
        parts.append(QStringLiteral("Orivox cannot write to %1, so it cannot paste. Load the "
                                    "uinput module and let the \"input\" group use it with a "
                                    "udev rule: KERNEL==\"uinput\", GROUP=\"input\", "
                                    "MODE=\"0660\".")
                         .arg(environment.uinputPath));
    }
    return {false, parts.join(QLatin1Char(' '))};
}

class SystemPermissions final : public Permissions {
public:
    // The X11 probe is cheap to construct on Wayland too, since it opens nothing before its first
    // probe().
    explicit SystemPermissions(KeysEnvironment environment)
        : m_environment(std::move(environment)), m_x11(m_environment.x11Display) {
        if (m_environment.displayServer == DisplayServer::wayland && m_environment.portals) {
            portalOffer(); // asked now, from the thread that answers it
        }
    }

    PermissionStatus microphone() override { return m_microphone.probe(); }
    PermissionStatus accessibility() override {
        // X11 uses the kept connection. The other cases are probed anew, so a changed group or
        // udev rule shows at the next call.
        if (m_environment.displayServer == DisplayServer::x11) {
            return m_x11.probe();
        }
        return probeAccessibility(m_environment);
    }
    PermissionStatus functionKey() override { return probeFunctionKey(m_environment); }

private:
    // Must stay declared before m_x11, which is initialized from its `x11Display`; members are
    // initialized in order of declaration, and the constructor's parameter has been moved from by
    // then.
    KeysEnvironment m_environment;
    MicrophoneProbe m_microphone;
    X11Probe m_x11;
};

} // namespace

// The one-shot form: nothing is kept between calls except the portal answers, which are shared by
// the whole process.
PermissionStatus probeAccessibility(const KeysEnvironment& environment) {
    switch (environment.displayServer) {
    case DisplayServer::x11: return probeX11(environment.x11Display);
    case DisplayServer::wayland: return probeWayland(environment);
    case DisplayServer::none: break;
    }
    return {false, QStringLiteral("No desktop session found: neither DISPLAY nor "
                                  "WAYLAND_DISPLAY is set. Start Orivox from your desktop.")};
}

PermissionStatus probeFunctionKey(const KeysEnvironment& environment) {
    // The display server plays no part here: Fn is looked for in the input devices on X11 as well
    // as on Wayland.
    const FnObservability devices = fnObservability(environment);
    // Tested before `observable`, because with no readable keyboard nothing is known about Fn and
    // the useful advice is about access, not about choosing another shortcut.
    if (!devices.anyReadable) {
        return {false,
                QStringLiteral("The shortcut uses Fn, which the window system never reports: "
                               "Orivox sees it only in the keyboards in %1, and it cannot read "
                               "them. Add yourself to the \"input\" group (sudo usermod -aG "
                               "input $USER), then log out and back in. Or record a shortcut "
                               "without Fn.")
                    .arg(environment.inputDevicesDirectory)};
    }
    // At this point some device could be read, so more rights are not what the message suggests;
    // it asks for a different shortcut.
    if (!devices.observable) {
        return {false, QStringLiteral("The shortcut uses Fn, but none of the keyboards Orivox can "
                                      "read reports an Fn key (many keyboards handle Fn "
                                      "themselves and never send it). Record a shortcut without "
                                      "Fn.")};
    }
    return {true, {}};
}

std::unique_ptr<Permissions> makeSystemPermissions() {
    return makeSystemPermissions(KeysEnvironment::fromProcess());
}

// The environment is copied into the object, so the caller's may go away. Later changes to the
// process's variables do not reach it.
std::unique_ptr<Permissions> makeSystemPermissions(const KeysEnvironment& environment) {
    return std::make_unique<SystemPermissions>(environment);
}

} // namespace orivox::platform
