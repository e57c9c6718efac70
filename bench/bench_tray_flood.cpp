// Another client on the session bus floods the tray item of the real orivox (settings window
// open): clicks on "Orivox Enabled" through dbusmenu, then GetAll on the StatusNotifierItem,
// as fast as replies come back (a window of calls in flight). Meanwhile a probe on a
// connection of its own asks the item for one property every 20 ms: how long the main
// thread, which answers both, keeps it waiting. Printed beside the same probe at rest in the
// same run, with the ratio; the process's own memory (RssAnon) before, right after each
// flood and once it settled. Run under scripts/with-test-env:
//
//   build/bench/bench_tray_flood [runs] [clicks] [getAlls] [in flight, 0: all at once]
//                              [ms to settle after the floods]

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
#include <QTest>
#include <QTimer>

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
// Calls under way at once; 0 sends them all without waiting (a client that never reads).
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

// Asks the item for its Status every 20 ms, one call at a time, and keeps each wait.
class Probe : public QObject {
public:
    Probe(QString service, QString path)
        : m_bus(
              QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"))),
          m_service(std::move(service)), m_path(std::move(path)) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &Probe::ask);
    }
    void start() {
        m_waits.clear();
        m_timer.start();
    }
    std::vector<double> stop() {
        m_timer.stop();
        (void)waitUntil([&] { return !m_pending; }, 30000);
        return m_waits;
    }

private:
    void ask() {
        if (m_pending) {
            return; // the last one is still waiting: it counts its whole wait
        }
        QDBusMessage get = QDBusMessage::createMethodCall(m_service, m_path, propertiesInterface,
                                                          QStringLiteral("Get"));
        get.setArguments({itemInterface, QStringLiteral("Status")});
        m_pending = true;
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 60000), this);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, clock] {
            m_waits.push_back(double(clock->nsecsElapsed()) / 1e6);
            m_pending = false;
            watcher->deleteLater();
        });
    }

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QTimer m_timer;
    bool m_pending = false;
    std::vector<double> m_waits;
};

// Sends `count` calls made by `make`, keeping `inFlight` of them under way; returns once
// every reply came back (false when one failed).
bool flood(QDBusConnection& bus, int count, const std::function<QDBusMessage()>& make) {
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
    for (int i = 0; i < (inFlight > 0 ? inFlight : count); ++i) {
        sendOne();
    }
    (void)waitUntil([&] { return answered >= count; }, 600000);
    return answered >= count && failed == 0;
}

std::optional<int> enabledItemId(const StatusNotifierHost& host) {
    const auto menu = host.menu();
    const auto* node = menu ? menu->child(QStringLiteral("Orivox Enabled")) : nullptr;
    return node ? std::optional<int>(node->id) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int clicks = argc > 2 ? std::max(2, atoi(argv[2])) : 10000;
    const int getAlls = argc > 3 ? std::max(1, atoi(argv[3])) : 50000;
    inFlight = argc > 4 ? std::max(0, atoi(argv[4])) : inFlight;
    const int settleMs = argc > 5 ? std::max(0, atoi(argv[5])) : 5000;
    if (!Desktop::storeKey(fakeDeepgramKey)) {
        std::fprintf(stderr, "no keyring (run under scripts/with-test-env)\n");
        return 1;
    }

    std::vector<double> restMax, restMedian, clickMax, clickMedian, clickSeconds, getAllMax,
        getAllMedian, getAllSeconds, anonBefore, anonClicks, anonGetAll, anonSettled;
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
        const QString menuPath =
            host.property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();

        Probe probe(host.itemService(), host.itemPath());
        probe.start();
        waitMs(3000);
        const Stats rest = stats(probe.stop());
        anonBefore.push_back(rssAnonMiB(pid));

        QDBusConnection flooder =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
        probe.start();
        QElapsedTimer clock;
        clock.start();
        const bool clicked = flood(flooder, clicks, [&] {
            QDBusMessage event = QDBusMessage::createMethodCall(
                host.itemService(), menuPath, menuInterface, QStringLiteral("Event"));
            event.setArguments({*enabled, QStringLiteral("clicked"),
                                QVariant::fromValue(QDBusVariant(0)), uint(0)});
            return event;
        });
        clickSeconds.push_back(double(clock.elapsed()) / 1000.0);
        const Stats clickWaits = stats(probe.stop());
        anonClicks.push_back(rssAnonMiB(pid));

        probe.start();
        clock.restart();
        const bool got = flood(flooder, getAlls, [&] {
            QDBusMessage getAll = QDBusMessage::createMethodCall(
                host.itemService(), host.itemPath(), propertiesInterface, QStringLiteral("GetAll"));
            getAll.setArguments({itemInterface});
            return getAll;
        });
        getAllSeconds.push_back(double(clock.elapsed()) / 1000.0);
        const Stats getAllWaits = stats(probe.stop());
        anonGetAll.push_back(rssAnonMiB(pid));
        std::fprintf(stderr, "flood over\n");
        waitMs(settleMs);
        anonSettled.push_back(rssAnonMiB(pid));
        QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));

        restMax.push_back(rest.max);
        restMedian.push_back(rest.median);
        clickMax.push_back(clickWaits.max);
        clickMedian.push_back(clickWaits.median);
        getAllMax.push_back(getAllWaits.max);
        getAllMedian.push_back(getAllWaits.median);
        std::printf("run %d: probe at rest median %.2f max %.2f ms; %d clicks in %.1f s (%s), "
                    "probe median %.2f max %.2f ms; %d GetAll in %.1f s (%s), probe median "
                    "%.2f max %.2f ms; RssAnon %.1f -> %.1f -> %.1f -> settled %.1f MiB\n",
                    run + 1, rest.median, rest.max, clicks, clickSeconds.back(),
                    clicked ? "all answered" : "SOME FAILED", clickWaits.median, clickWaits.max,
                    getAlls, getAllSeconds.back(), got ? "all answered" : "SOME FAILED",
                    getAllWaits.median, getAllWaits.max, anonBefore.back(), anonClicks.back(),
                    anonGetAll.back(), anonSettled.back());
        std::fflush(stdout);
        if (orivox.child().terminate() != 0) {
            std::fprintf(stderr, "orivox did not end cleanly\n");
        }
    }

    const auto line = [](const char* what, const std::vector<double>& values, const char* unit) {
        const Stats s = stats(values);
        std::printf("%-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, s.min, s.median, s.max,
                    unit);
    };
    std::printf("\n%d runs\n", runs);
    line("probe wait at rest, max", restMax, "ms");
    line("probe wait during clicks, max", clickMax, "ms");
    line("probe wait during clicks, median", clickMedian, "ms");
    line("probe wait during GetAll, max", getAllMax, "ms");
    line("probe wait during GetAll, median", getAllMedian, "ms");
    line("clicks flood", clickSeconds, "s");
    line("GetAll flood", getAllSeconds, "s");
    line("RssAnon before", anonBefore, "MiB");
    line("RssAnon after clicks", anonClicks, "MiB");
    line("RssAnon after GetAll", anonGetAll, "MiB");
    line("RssAnon settled", anonSettled, "MiB");
    std::vector<double> waitRatio, memoryRatio;
    for (std::size_t i = 0; i < restMax.size(); ++i) {
        waitRatio.push_back(std::max(clickMax[i], getAllMax[i]) / std::max(restMax[i], 0.001));
        memoryRatio.push_back(anonSettled[i] / std::max(anonBefore[i], 0.001));
    }
    line("worst flood wait / rest wait", waitRatio, "x");
    line("settled / before memory", memoryRatio, "x");
    return 0;
}
