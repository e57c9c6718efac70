// Whether Fn can reach Orivox: folders of input devices made by the test stand in for
// /dev/input. A real keyboard that reports Fn needs /dev/uinput (skipped without it).
#include "platform/keys/EvdevKeySource.h"
#include "platform/keys/FnObservability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/capability.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <memory>
#include <thread>

using namespace orivox::platform;

namespace {

KeysEnvironment inFolder(const QString& folder) {
    KeysEnvironment environment;
    environment.displayServer = DisplayServer::x11;
    environment.inputDevicesDirectory = folder;
    return environment;
}

// Runs `work` on a thread that has lost the power to read files it has no permission for
// (root's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), as an ordinary user has; capabilities
// belong to a thread, so the test's own thread keeps them.
template <typename Work> bool withoutReadOverride(Work work) {
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            data[cap / 32].effective &= ~(1u << (cap % 32));
        }
        dropped = ::syscall(SYS_capset, &header, data) == 0;
        if (dropped) {
            work();
        }
    });
    thread.join();
    return dropped;
}

struct VirtualKeyboard {
    libevdev* evdev = nullptr;
    libevdev_uinput* uinput = nullptr;

    VirtualKeyboard(const char* name, std::initializer_list<unsigned> keys) {
        evdev = libevdev_new();
        libevdev_set_name(evdev, name);
        libevdev_enable_event_type(evdev, EV_KEY);
        for (const unsigned key : keys) {
            libevdev_enable_event_code(evdev, EV_KEY, key, nullptr);
        }
        if (libevdev_uinput_create_from_device(evdev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput) != 0) {
            uinput = nullptr;
        }
    }
    ~VirtualKeyboard() {
        if (uinput) {
            libevdev_uinput_destroy(uinput);
        }
        libevdev_free(evdev);
    }
    [[nodiscard]] QString node() const {
        const char* path = uinput ? libevdev_uinput_get_devnode(uinput) : nullptr;
        return path ? QString::fromLocal8Bit(path) : QString();
    }
};

} // namespace

class TestFnObservability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A machine with no input devices at all, or only nodes that are no input devices
    // (named pipes stand in for them: like device nodes they are no regular files).
    void nothingToReadReportsNoFn_data() {
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("empty folder") << QStringList{};
        QTest::newRow("nodes that are no input devices") << QStringList{"event0", "event1"};
        QTest::newRow("other names") << QStringList{"mouse0", "js0"};
    }

    void nothingToReadReportsNoFn() {
        QFETCH(QStringList, nodes);
        QTemporaryDir folder;
        for (const QString& name : nodes) {
            QVERIFY(::mkfifo(QFile::encodeName(folder.filePath(name)).constData(), 0600) == 0);
        }
        const FnObservability reach = fnObservability(inFolder(folder.path()));
        QCOMPARE(reach, (FnObservability{false, false}));
        QVERIFY(!fnObservable(inFolder(folder.path())));
    }

    void missingFolderReportsNoFn() {
        QCOMPARE(fnObservability(inFolder(QStringLiteral("/nonexistent/input"))),
                 (FnObservability{false, false}));
    }

    // Nodes this user may not read: Fn is not seen, and the line can say that joining the
    // group may help.
    void unreadableDevicesAreTold() {
        QTemporaryDir folder;
        const QString node = folder.filePath(QStringLiteral("event3"));
        QVERIFY(::mkfifo(QFile::encodeName(node).constData(), 0) == 0);
        FnObservability reach;
        if (::geteuid() == 0) {
            QVERIFY(withoutReadOverride([&] { reach = fnObservability(inFolder(folder.path())); }));
        } else {
            reach = fnObservability(inFolder(folder.path()));
        }
        QCOMPARE(reach, (FnObservability{false, true}));
    }

    // Real evdev keyboards, made through uinput: one that reports Fn makes it observable,
    // one without it and our own virtual keyboard do not.
    void keyboardsThatReportFn() {
        if (::access("/dev/uinput", W_OK) != 0) {
            QSKIP("needs a writable /dev/uinput to make keyboards");
        }
        const VirtualKeyboard withFn("Orivox test keyboard with Fn", {KEY_A, KEY_FN});
        const VirtualKeyboard withoutFn("Orivox test keyboard", {KEY_A, KEY_LEFTCTRL});
        const VirtualKeyboard own(orivox::platform::keys::ownVirtualKeyboardName, {KEY_A, KEY_FN});
        QVERIFY(!withFn.node().isEmpty() && !withoutFn.node().isEmpty() && !own.node().isEmpty());

        QTemporaryDir folder;
        QVERIFY(QFile::link(withoutFn.node(), folder.filePath(QStringLiteral("event0"))));
        QVERIFY(QFile::link(own.node(), folder.filePath(QStringLiteral("event1"))));
        QCOMPARE(fnObservability(inFolder(folder.path())), (FnObservability{false, false}));
        QVERIFY(QFile::link(withFn.node(), folder.filePath(QStringLiteral("event2"))));
        QCOMPARE(fnObservability(inFolder(folder.path())), (FnObservability{true, false}));
    }
};

QTEST_GUILESS_MAIN(TestFnObservability)
#include "tst_fn_observability.moc"
