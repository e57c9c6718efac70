// Another client on the session bus floods the tray item of the real orivox (settings window
// open): clicks on "Orivox Enabled" through dbusmenu, then GetAll on the StatusNotifierItem.
// Two kinds of client, one after the other: one that keeps a window of calls in flight and
// waits for their answers, and one that sends every call at once and never reads a reply
// (plain libdbus, so no library reads for it behind its back).
//
// Meanwhile a probe measures the MAIN thread of orivox: every 20 ms it connects to the
// instance socket, sends one line that means nothing and waits until orivox drops the
// connection. Accepting and reading that socket happens on the main thread only, so the wait
// is how long the main thread keeps an ordinary request waiting. Printed beside the same
// probe at rest in the same run, with the ratio; the process's own memory (RssAnon) before,
// right after each flood and once it settled, and the settled/before ratio. Run under
// scripts/with-test-env:
//
//   build/bench/bench_tray_flood [runs] [clicks] [getAlls] [in flight of the waiting client]
//                              [ms to settle after each flood]

#include "tests/app/E2EHarness.h"
#include "tests/menubar/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orivox::e2e;
using orivox::test::StatusNotifierHost;

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Calls the waiting client keeps under way at once.
int inFlight = 64;

// QTest::qWait sleeps 10 ms between event passes, which would add up to 10 ms to every
// wait measured here: wait on the event loop itself.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // so the time is looked at while nothing else happens
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
void waitMs(int ms) {
    QElapsedTimer clock;
    clock.start();
    (void)waitUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

double rssAnonMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

struct Stats {
    double min = 0;
    double median = 0;
    double max = 0;
};
Stats stats(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values.front(), values.at(values.size() / 2), values.back()};
}

// Every 20 ms, one at a time: connects to orivox's instance socket, sends a line it does not
// know and waits for orivox to drop the connection, which only its main thread does.
class Probe : public QObject {
public:
    explicit Probe(QString socketPath) : m_path(std::move(socketPath)) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Probe::ask);
    }
    void start() {
        m_waits.clear();
        m_timer.start();
    }
    std::vector<double> stop() {
        m_timer.stop();
        (void)waitUntil([&] { return !m_socket; }, 60000);
        return m_waits;
    }

private:
    void ask() {
        if (m_socket) {
            return; // the last one is still waiting: it counts its whole wait
        }
        m_socket = new QLocalSocket(this);
        m_clock.start();
        connect(m_socket, &QLocalSocket::connected, m_socket,
                [socket = m_socket] { socket->write("bench-probe\n"); });
        const auto done = [this] {
            m_waits.push_back(double(m_clock.nsecsElapsed()) / 1e6);
            m_socket->deleteLater();
            m_socket = nullptr;
        };
        connect(m_socket, &QLocalSocket::disconnected, this, done);
        connect(m_socket, &QLocalSocket::errorOccurred, this, [this, done] {
            if (m_socket && m_socket->state() != QLocalSocket::ConnectedState) {
                std::fprintf(stderr, "probe: %s\n", qPrintable(m_socket->errorString()));
                done();
            }
        });
        m_socket->connectToServer(m_path);
    }

    QString m_path;
    QTimer m_timer;
    QLocalSocket* m_socket = nullptr;
    QElapsedTimer m_clock;
    std::vector<double> m_waits;
};

struct Answers {
    int answered = 0; // a reply or an error came back
    int refused = 0;  // of those, errors
};

// Sends `count` calls made by `make`, keeping `inFlight` of them under way; returns once
// every answer came back.
Answers flood(QDBusConnection& bus, int count, const std::function<QDBusMessage()>& make) {
    int sent = 0;
    int answered = 0;
    int failed = 0;
    std::function<void()> sendOne = [&] {
        if (sent >= count) {
            return;
        }
        ++sent;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(make(), 60000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&, watcher] {
            ++answered;
            failed += watcher->isError() ? 1 : 0;
            watcher->deleteLater();
            sendOne();
        });
    };
    for (int i = 0; i < std::max(1, inFlight); ++i) {
        sendOne();
    }
    (void)waitUntil([&] { return answered >= count; }, 600000);
    return {answered, failed};
}

// A client that writes every call onto its socket and never reads: the bus keeps what is
// sent back to it. Plain libdbus; a private connection, closed at the end.
class DeafClient {
public:
    DeafClient() {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        dbus_error_free(&error);
        if (m_connection) {
            dbus_connection_set_exit_on_disconnect(m_connection, false);
        }
    }
    ~DeafClient() {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    [[nodiscard]] bool isConnected() const { return m_connection != nullptr; }

    // Queues `count` calls, then writes them all out.
    void send(int count, const std::function<DBusMessage*()>& make) {
        for (int i = 0; i < count; ++i) {
            DBusMessage* call = make();
            dbus_connection_send(m_connection, call, nullptr);
            dbus_message_unref(call);
        }
        dbus_connection_flush(m_connection);
    }

private:
    DBusConnection* m_connection = nullptr;
};

// CPU time orivox has used so far, in ms (utime + stime).
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / 100.0;
}

// Waits until orivox is done with what was sent: under 10 ms of CPU in half a second.
void waitForQuiet(qint64 pid, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    double last = cpuMs(pid);
    while (clock.elapsed() < timeoutMs) {
        waitMs(500);
        const double now = cpuMs(pid);
        if (now - last < 10) {
            return;
        }
        last = now;
    }
}

std::optional<int> enabledItemId(const StatusNotifierHost& host) {
    const auto menu = host.menu();
    const auto* node = menu ? menu->child(QStringLiteral("Orivox Enabled")) : nullptr;
    return node ? std::optional<int>(node->id) : std::nullopt;
}

// What one flood did: the probe's waits during it, how long it took, memory right after
// and once settled.
struct Round {
    double anonPeak = 0;
    double panelWaitSeconds = 0;
    Stats clickWaits;
    Stats getAllWaits;
    double clickSeconds = 0;
    double getAllSeconds = 0;
    double anonAfter = 0;
    double anonSettled = 0;
    Answers clicks;
    Answers getAlls;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int clicks = argc > 2 ? std::max(2, atoi(argv[2])) : 10000;
    const int getAlls = argc > 3 ? std::max(1, atoi(argv[3])) : 50000;
    inFlight = argc > 4 ? std::max(1, atoi(argv[4])) : inFlight;
    const int settleMs = argc > 5 ? std::max(0, atoi(argv[5])) : 5000;
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "no keyring (run under scripts/with-test-env)\n");
        return 1;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        std::fprintf(stderr, "no XDG_RUNTIME_DIR (run under scripts/with-test-env)\n");
        return 1;
    }
    const QString socketPath = runtime + QStringLiteral("/app.orivox.Orivox.socket");

    std::vector<double> restMax, restMedian, anonBefore;
    std::vector<Round> waiting, deaf;
    for (int run = 0; run < runs; ++run) {
        StatusNotifierHost host;
        if (!host.start()) {
            std::fprintf(stderr, "another StatusNotifierWatcher owns the name\n");
            return 1;
        }
        Server server(speakingScript(scriptedTranscript),
                      Desktop::scratch() + QStringLiteral("/tray-flood-%1").arg(run));
        if (!server.start()) {
            return 1;
        }
        Desktop::writeSettings(server.url(), {});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        App orivox(environment);
        if (!orivox.start() || !host.waitForItem(5000) ||
            !orivox.child().waitStderr(QRegularExpression(QStringLiteral("^settings-window ")),
                                       10000)) {
            std::fprintf(stderr, "orivox, its tray item or its settings window did not come\n");
            return 1;
        }
        const std::optional<int> enabled = enabledItemId(host);
        if (!enabled) {
            std::fprintf(stderr, "no Orivox Enabled item\n");
            return 1;
        }
        const qint64 pid = orivox.child().pid();
        waitMs(2000);
        const QString service = host.itemService();
        const QString itemPath = host.itemPath();
        const QString menuPath =
            host.property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();

        Probe probe(socketPath);
        // RssAnon every 50 ms during a flood, for its peak.
        double peak = 0;
        QTimer sampler;
        sampler.setInterval(50);
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { peak = std::max(peak, rssAnonMiB(pid)); });
        probe.start();
        waitMs(3000);
        const Stats rest = stats(probe.stop());
        restMax.push_back(rest.max);
        restMedian.push_back(rest.median);
        anonBefore.push_back(rssAnonMiB(pid));

        // The waiting client.
        {
            Round round;
            peak = 0;
            sampler.start();
            QDBusConnection flooder =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
            probe.start();
            QElapsedTimer clock;
            clock.start();
            round.clicks = flood(flooder, clicks, [&] {
                QDBusMessage event = QDBusMessage::createMethodCall(
                    service, menuPath, menuInterface, QStringLiteral("Event"));
                event.setArguments({*enabled, QStringLiteral("clicked"),
                                    QVariant::fromValue(QDBusVariant(0)), uint(0)});
                return event;
            });
            round.clickSeconds = double(clock.elapsed()) / 1000.0;
            round.clickWaits = stats(probe.stop());

            probe.start();
            clock.restart();
            round.getAlls = flood(flooder, getAlls, [&] {
                QDBusMessage getAll = QDBusMessage::createMethodCall(
                    service, itemPath, propertiesInterface, QStringLiteral("GetAll"));
                getAll.setArguments({itemInterface});
                return getAll;
            });
            round.getAllSeconds = double(clock.elapsed()) / 1000.0;
            round.getAllWaits = stats(probe.stop());
            round.anonAfter = rssAnonMiB(pid);
            sampler.stop();
            round.anonPeak = peak;
            QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
            waitMs(settleMs);
            round.anonSettled = rssAnonMiB(pid);
            waiting.push_back(round);
        }

        // The client that sends everything at once and never reads.
        {
            Round round;
            peak = 0;
            sampler.start();
            DeafClient flooder;
            if (!flooder.isConnected()) {
                std::fprintf(stderr, "libdbus could not connect to the session bus\n");
                return 1;
            }
            const QByteArray serviceName = service.toUtf8();
            const QByteArray menuObject = menuPath.toUtf8();
            const QByteArray itemObject = itemPath.toUtf8();
            probe.start();
            QElapsedTimer clock;
            clock.start();
            flooder.send(clicks, [&] {
                DBusMessage* call =
                    dbus_message_new_method_call(serviceName.constData(), menuObject.constData(),
                                                 "com.canonical.dbusmenu", "Event");
                const dbus_int32_t id = *enabled;
                const char* kind = "clicked";
                const dbus_uint32_t time = 0;
                const dbus_int32_t zero = 0;
                DBusMessageIter args;
                DBusMessageIter data;
                dbus_message_iter_init_append(call, &args);
                dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &id);
                dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &kind);
                dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "i", &data);
                dbus_message_iter_append_basic(&data, DBUS_TYPE_INT32, &zero);
                dbus_message_iter_close_container(&args, &data);
                dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &time);
                return call;
            });
            waitForQuiet(pid, 120000);
            round.clickSeconds = double(clock.elapsed()) / 1000.0;
            round.clickWaits = stats(probe.stop());

            probe.start();
            clock.restart();
            flooder.send(getAlls, [&] {
                DBusMessage* call =
                    dbus_message_new_method_call(serviceName.constData(), itemObject.constData(),
                                                 "org.freedesktop.DBus.Properties", "GetAll");
                const char* interface = "org.kde.StatusNotifierItem";
                dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
                return call;
            });
            waitForQuiet(pid, 300000);
            round.getAllSeconds = double(clock.elapsed()) / 1000.0;
            round.getAllWaits = stats(probe.stop());
            round.anonAfter = rssAnonMiB(pid);
            sampler.stop();
            round.anonPeak = peak;
            waitMs(settleMs);
            round.anonSettled = rssAnonMiB(pid);
            // How long the panel, another client, then still waits to read the menu: the
            // bus daemon delivers calls to orivox in the order they came, the flood's first.
            QElapsedTimer panel;
            panel.start();
            while (!enabledItemId(host) && panel.elapsed() < 120000) {
            }
            round.panelWaitSeconds = double(panel.elapsed()) / 1000.0;
            deaf.push_back(round);
        }
        // Still whole: the panel reads the menu.
        const bool menuReads = enabledItemId(host).has_value();

        const auto print = [&](const char* who, const Round& r) {
            std::printf("  %s: %d clicks in %.1f s, probe median %.2f max %.2f ms; %d GetAll in "
                        "%.1f s, probe median %.2f max %.2f ms; RssAnon peak %.1f, after %.1f, "
                        "settled %.1f MiB\n",
                        who, clicks, r.clickSeconds, r.clickWaits.median, r.clickWaits.max, getAlls,
                        r.getAllSeconds, r.getAllWaits.median, r.getAllWaits.max, r.anonPeak,
                        r.anonAfter, r.anonSettled);
            if (r.panelWaitSeconds > 0) {
                std::printf("    the panel read the menu %.1f s after the flood settled\n",
                            r.panelWaitSeconds);
            }
            if (r.clicks.answered + r.getAlls.answered > 0) {
                std::printf("    answered %d clicks (%d refused), %d GetAll (%d refused)\n",
                            r.clicks.answered, r.clicks.refused, r.getAlls.answered,
                            r.getAlls.refused);
            }
        };
        std::printf("run %d: probe at rest median %.2f max %.2f ms, RssAnon %.1f MiB; menu "
                    "afterwards: %s\n",
                    run + 1, rest.median, rest.max, anonBefore.back(),
                    menuReads ? "read" : "NOT READ");
        print("waiting client", waiting.back());
        print("deaf client", deaf.back());
        std::fflush(stdout);
        if (orivox.child().terminate() != 0) {
            std::fprintf(stderr, "orivox did not end cleanly\n");
        }
    }

    const auto line = [](const std::string& what, const std::vector<double>& values,
                         const char* unit) {
        const Stats s = stats(values);
        std::printf("%-44s min %8.2f  median %8.2f  max %8.2f %s\n", what.c_str(), s.min, s.median,
                    s.max, unit);
    };
    const auto pick = [](const std::vector<Round>& rounds, auto field) {
        std::vector<double> values;
        for (const Round& r : rounds) {
            values.push_back(field(r));
        }
        return values;
    };
    std::printf("\n%d runs\n", runs);
    line("probe wait at rest, max", restMax, "ms");
    line("probe wait at rest, median", restMedian, "ms");
    line("RssAnon before", anonBefore, "MiB");
    for (const auto& [name, rounds] : {std::pair{"waiting", &waiting}, std::pair{"deaf", &deaf}}) {
        const std::string who(name);
        line(who + ": probe during clicks, max",
             pick(*rounds, [](auto& r) { return r.clickWaits.max; }), "ms");
        line(who + ": probe during clicks, median",
             pick(*rounds, [](auto& r) { return r.clickWaits.median; }), "ms");
        line(who + ": probe during GetAll, max",
             pick(*rounds, [](auto& r) { return r.getAllWaits.max; }), "ms");
        line(who + ": probe during GetAll, median",
             pick(*rounds, [](auto& r) { return r.getAllWaits.median; }), "ms");
        line(who + ": clicks flood", pick(*rounds, [](auto& r) { return r.clickSeconds; }), "s");
        line(who + ": GetAll flood", pick(*rounds, [](auto& r) { return r.getAllSeconds; }), "s");
        line(who + ": RssAnon peak", pick(*rounds, [](auto& r) { return r.anonPeak; }), "MiB");
        line(who + ": RssAnon right after", pick(*rounds, [](auto& r) { return r.anonAfter; }),
             "MiB");
        line(who + ": RssAnon settled", pick(*rounds, [](auto& r) { return r.anonSettled; }),
             "MiB");
        std::vector<double> waitRatio, memoryRatio;
        for (std::size_t i = 0; i < rounds->size(); ++i) {
            const Round& r = rounds->at(i);
            waitRatio.push_back(std::max(r.clickWaits.max, r.getAllWaits.max) /
                                std::max(restMax[i], 0.001));
            memoryRatio.push_back(r.anonSettled / std::max(anonBefore[i], 0.001));
        }
        line(who + ": worst flood wait / rest wait", waitRatio, "x");
        line(who + ": settled / before memory", memoryRatio, "x");
    }
    return 0;
}
