/*
 * Reads key events straight from the kernel's event nodes in one folder and hands the wanted ones
 * to a sink. scan() opens each new node, and openDevice() keeps only those that report a wanted
 * key and gives each a socket notifier. When that fires, read() drains the device, and deliver()
 * decodes and filters each record before calling the sink. A folder watch repeats the scan for
 * devices plugged in later. The notifiers and the watch need a running event loop.
 */
#include "platform/keys/EvdevKeySource.h"

#include "platform/keys/KeysLog.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orivox::platform::keys {

namespace {

// Mouse, gamepad and similar buttons share the EV_KEY type with keys and are told apart by code
// alone: BTN_LEFT (0x110) falls in the first range, while KEY_A (30) falls in none.
bool isButton(quint16 code) {
    return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
           (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

struct Device {
    QString path;
    int fd = -1;
    libevdev* evdev = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // The descriptor is closed last, after the notifier has stopped watching it; libevdev_free()
    // does not close it. The checks let a device that openDevice() gave up on halfway be destroyed
    // too.
    ~Device() {
        // May run inside the notifier's own signal (an unplugged device), so it goes later.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (evdev) {
            libevdev_free(evdev);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

// A record of type EV_KEY with code 30 and value 1 becomes (30, press). Other event types, buttons
// and values beyond 2 give none.
std::optional<std::pair<quint16, KeyTransition>> decodeKeyRecord(const input_event& record) {
    if (record.type != EV_KEY || record.code > KEY_MAX || isButton(record.code)) {
        return std::nullopt;
    }
    switch (record.value) {
    case 0: return std::pair{quint16(record.code), KeyTransition::release};
    case 1: return std::pair{quint16(record.code), KeyTransition::press};
    case 2: return std::pair{quint16(record.code), KeyTransition::repeat};
    default: return std::nullopt;
    }
}

struct EvdevKeySource::Impl {
    QString directory;
    KeyFilter wanted;
    Sink sink;
    QFileSystemWatcher watcher;
    QHash<QString, std::shared_ptr<Device>> devices;

    void scan() {
        const QDir dir(directory);
        // Device nodes are neither regular files nor folders, so QDir lists them only with the
        // System filter.
        const QStringList names = dir.entryList({QStringLiteral("event*")}, QDir::System);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            // Only devices being read are in the table, so a node that was skipped earlier is
            // tried again at each scan, for instance once its permissions have changed.
            if (!devices.contains(path)) {
                openDevice(path);
            }
        }
    }

    bool reportsWantedKeys(const libevdev* evdev) const {
        if (!libevdev_has_event_type(evdev, EV_KEY)) {
            return false;
        }
        for (unsigned code = 1; code <= KEY_MAX; ++code) {
            if (!isButton(quint16(code)) && wanted(quint16(code)) &&
                libevdev_has_event_code(evdev, EV_KEY, code)) {
                return true;
            }
        }
        return false;
    }

    void openDevice(const QString& path) {
        auto device = std::make_shared<Device>();
        device->path = path;
        // Nodes this user may not read are skipped: that is the permission boundary.
        device->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (device->fd < 0) {
            qCDebug(lcKeys).noquote()
                << "evdev: skipping" << path << "- cannot open it:" << std::strerror(errno);
            return;
        }
        if (const int rc = libevdev_new_from_fd(device->fd, &device->evdev); rc < 0) {
            device->evdev = nullptr;
            qCDebug(lcKeys).noquote()
                << "evdev: skipping" << path << "- not an input device:" << std::strerror(-rc);
            return;
        }
        const char* name = libevdev_get_name(device->evdev);
        const QString label =
            QStringLiteral("%1 (%2)").arg(path, QString::fromUtf8(name ? name : ""));
        // Reading it would bring the keys sent through it back in as if the user had pressed them.
        if (name && std::strcmp(name, ownVirtualKeyboardName) == 0) {
            qCDebug(lcKeys).noquote() << "evdev: skipping" << label << "- our own virtual keyboard";
            return;
        }
        if (!reportsWantedKeys(device->evdev)) {
            qCDebug(lcKeys).noquote()
                << "evdev: skipping" << label << "- it reports none of the keys wanted"
                << "from evdev (on X11: Fn)";
            return;
        }
        qCDebug(lcKeys).noquote() << "evdev: reading" << label;
        device->notifier = std::make_unique<QSocketNotifier>(device->fd, QSocketNotifier::Read);
        // The device owns the notifier and the notifier's connection owns the lambda, so a shared
        // pointer captured there would keep the device alive forever. The lock held during read()
        // keeps it alive while read() takes it out of the table.
        std::weak_ptr<Device> weak = device;
        QObject::connect(device->notifier.get(), &QSocketNotifier::activated,
                         device->notifier.get(), [this, weak] {
                             if (auto d = weak.lock()) {
                                 read(d);
                             }
                         });
        // Reached only with evdev and notifier set, which reportsKey() relies on when it uses each
        // entry's evdev unchecked.
        devices.insert(path, std::move(device));
    }

    void deliver(const input_event& record) {
        if (auto key = decodeKeyRecord(record); key && wanted(key->first)) {
            sink(key->first, key->second);
        }
    }

    void read(const std::shared_ptr<Device>& device) {
        input_event record{};
        int flag = LIBEVDEV_READ_FLAG_NORMAL;
        for (;;) {
            const int rc = libevdev_next_event(device->evdev, flag, &record);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                deliver(record);
            } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The kernel dropped events; libevdev replays the difference to catch up.
                flag = LIBEVDEV_READ_FLAG_SYNC;
                // The first record with this status is the SYN_DROPPED marker, which deliver()
                // ignores as it is not a key. Those that follow are the replayed changes, such as
                // the release of a key whose event was lost.
                deliver(record);
            } else if (rc == -EAGAIN) {
                // In sync mode -EAGAIN means only that the replay is over, so reading goes on in
                // normal mode for events still queued. In normal mode it means that the device is
                // drained. A drop thus runs: normal, sync, -EAGAIN, normal, -EAGAIN, return.
                if (flag == LIBEVDEV_READ_FLAG_SYNC) {
                    flag = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                return;
            } else {
                // Unplugged (ENODEV) or unreadable: let it go; a new node is picked up by
                // the folder watch.
                qCDebug(lcKeys).noquote()
                    << "evdev: closing" << device->path << "-" << std::strerror(-rc);
                // Frees the path for a later scan, so that a device plugged in again under the
                // same name is opened afresh.
                devices.remove(device->path);
                return;
            }
        }
    }
};

EvdevKeySource::EvdevKeySource(QString directory, KeyFilter wanted, Sink sink)
    : m_impl(std::make_unique<Impl>()) {
    // All three are set before scan(), which lists the folder and calls the filter for each node
    // it can open.
    m_impl->directory = std::move(directory);
    m_impl->wanted = std::move(wanted);
    m_impl->sink = std::move(sink);
    m_impl->scan();
    if (QDir(m_impl->directory).exists()) {
        m_impl->watcher.addPath(m_impl->directory);
        Impl* impl = m_impl.get();
        // The lambda may hold a bare pointer because the watcher, a member of Impl, is the context
        // of both the connection and the timer: neither runs once Impl is gone.
        QObject::connect(&m_impl->watcher, &QFileSystemWatcher::directoryChanged, &m_impl->watcher,
                         [impl] {
                             impl->scan();
                             // udev gives a new node its group and mode a moment later.
                             QTimer::singleShot(1000, &impl->watcher, [impl] { impl->scan(); });
                         });
    }
}

EvdevKeySource::~EvdevKeySource() = default;

int EvdevKeySource::openDeviceCount() const {
    return int(m_impl->devices.size());
}

// Tells whether an open device is able to send the key, not whether it is held down. A key found
// only on skipped devices gives false.
bool EvdevKeySource::reportsKey(quint16 evdevCode) const {
    return std::any_of(m_impl->devices.cbegin(), m_impl->devices.cend(),
                       [evdevCode](const std::shared_ptr<Device>& device) {
                           return libevdev_has_event_code(device->evdev, EV_KEY, evdevCode) == 1;
                       });
}

} // namespace orivox::platform::keys
