/*
 * Probes the event devices of the configured input folder for the Fn key. fnObservability lists
 * the folder and passes each path to inspect, which opens the device, asks libevdev and closes it
 * again. The answers are folded into flags that only go from false to true, so the order of the
 * devices does not matter.
 */
#include "platform/keys/FnObservability.h"

#include "platform/keys/EvdevKeySource.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orivox::platform {

namespace {

enum class DeviceReach { reportsFn, readable, unreadable, other };

DeviceReach inspect(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A device unplugged between listing and opening fails with ENOENT, counts as other and
        // sets no flag.
        return errno == EACCES || errno == EPERM ? DeviceReach::unreadable : DeviceReach::other;
    }
    libevdev* evdev = nullptr;
    DeviceReach reach = DeviceReach::other;
    if (libevdev_new_from_fd(fd, &evdev) == 0) {
        const char* name = libevdev_get_name(evdev);
        // Our own virtual keyboard (Wayland's paste) never carries a user's key press.
        const bool own = name && std::strcmp(name, keys::ownVirtualKeyboardName) == 0;
        reach = !own && libevdev_has_event_code(evdev, EV_KEY, KEY_FN) ? DeviceReach::reportsFn
                                                                       : DeviceReach::readable;
        // libevdev_free leaves the descriptor open, so it is closed separately, also when libevdev
        // refused the device.
        libevdev_free(evdev);
    }
    ::close(fd);
    return reach;
}

} // namespace

FnObservability fnObservability(const KeysEnvironment& environment) {
    FnObservability result;
    const QDir dir(environment.inputDevicesDirectory);
    // Device nodes are not regular files; QDir lists them only with QDir::System. A missing folder
    // gives an empty list and leaves all flags false.
    const QStringList names = dir.entryList({QStringLiteral("event*")}, QDir::System);
    for (const QString& name : names) {
        switch (inspect(dir.filePath(name))) {
        case DeviceReach::reportsFn:
            result.observable = true;
            result.anyReadable = true;
            break;
        case DeviceReach::readable: result.anyReadable = true; break;
        case DeviceReach::unreadable: result.devicesUnreadable = true; break;
        case DeviceReach::other: break;
        }
    }
    return result;
}

bool fnObservable(const KeysEnvironment& environment) {
    return fnObservability(environment).observable;
}

} // namespace orivox::platform
