/*
 * Splits the tray item between two threads. TrayBusWorker owns the bus connection, the exported
 * item and menu, and the registration with the panel's watcher, while TrayBus is the handle the
 * rest of the program holds. State travels to the worker as queued calls that carry copies, and
 * clicks and menu events travel back as signals delivered on TrayBus's thread. TrayBus's
 * constructor and destructor instead wait for the worker's start() and stop(), so the bus objects
 * are created, used and deleted on the bus thread alone.
 */
#include "TrayBus.h"

#include "CallAllowance.h"
#include "DBusMenuExporter.h"
#include "MenuBarLog.h"
#include "StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <dbus/dbus.h>
#include <malloc.h>

#include <memory>

namespace orivox::menubar {

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString connectionName = QStringLiteral("orivox-tray");
// About ten icons' worth of answers not yet written.
constexpr long maxBackedUpBytes = 256 * 1024;
} // namespace

// Asks libdbus itself, through the raw connection QtDBus wraps, how many bytes are still unsent.
// The limit is exclusive: 262144 bytes waiting is not yet backed up, one more is. Without a
// connection nothing counts as waiting.
bool answersBackedUp(const QDBusConnection& bus) {
    auto* connection = static_cast<DBusConnection*>(bus.internalPointer());
    return connection && dbus_connection_get_outgoing_size(connection) > maxBackedUpBytes;
}

// The bus side: lives on TrayBus's thread, and so do its bus objects, which is where QtDBus
// delivers their calls.
class TrayBusWorker : public QObject {
    Q_OBJECT

public:
    explicit TrayBusWorker(QString serviceName) : m_serviceName(std::move(serviceName)) {}

    // Connects, exports the objects and registers with a watcher, if one is there; false when
    // the bus cannot be reached.
    bool start() {
        // If this fails, m_item and m_menu stay null, so later setItem() and setMenu() calls do
        // nothing and stop() has only the connection to drop.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName));
        if (!m_bus->isConnected()) {
            qCWarning(lcTray).noquote()
                << "no session bus for the tray item:" << m_bus->lastError().message();
            return false;
        }
        m_allowance = std::make_unique<CallAllowance>(CallAllowance::Limits{});
        // A flood turned away leaves its calls' and answers' memory free in the heap, in the
        // middle where glibc keeps it: given back once the flood has stopped for a second.
        // Looked at only while one goes on, so at rest it adds no wake-up.
        m_floodWatch.setInterval(1000);
        // Each tick stores the new count and compares it with the previous one. If 40 calls were
        // refused at the start and 90 by the first tick, the timer runs on; still 90 at the next
        // tick means a quiet second, and the heap is trimmed.
        connect(&m_floodWatch, &QTimer::timeout, this, [this] {
            const quint64 refused = m_allowance->refused();
            if (refused != std::exchange(m_refusedSeen, refused)) {
                return;
            }
            m_floodWatch.stop();
            ::malloc_trim(0);
            qCDebug(lcTray) << "a flood of calls ended; heap trimmed";
        });
        m_allowance->onRefused = [this] {
            if (!m_floodWatch.isActive()) {
                m_refusedSeen = m_allowance->refused();
                m_floodWatch.start();
            }
        };
        m_item = new StatusNotifierItem(*m_bus, *m_allowance, DBusMenuExporter::path, this);
        m_menu = new DBusMenuExporter(*m_bus, *m_allowance, this);
        connect(m_item, &StatusNotifierItem::activated, this, &TrayBusWorker::activated);
        connect(m_menu, &DBusMenuExporter::event, this, &TrayBusWorker::menuEvent);
        connect(m_menu, &DBusMenuExporter::aboutToShow, this, &TrayBusWorker::menuAboutToShow);
        // Both objects go on the bus before the name is claimed and the watcher told, because a
        // panel may read the item's properties as soon as it hears of it.
        if (!m_bus->registerVirtualObject(StatusNotifierItem::path, m_item) ||
            !m_bus->registerVirtualObject(DBusMenuExporter::path, m_menu)) {
            qCWarning(lcTray) << "cannot export the tray item on the session bus";
            return false;
        }
        // Losing the name is not fatal: the connection's unique name reaches the same objects.
        // TrayBus therefore reads serviceName() only after start() has run.
        if (!m_bus->registerService(m_serviceName)) {
            qCDebug(lcTray) << "cannot own" << m_serviceName << "- registering by unique name";
            m_serviceName = m_bus->baseService();
        }
        // Set up before the presence check below, so that a watcher starting between the two is
        // not missed; at worst the item registers with it twice.
        m_watcher = new QDBusServiceWatcher(watcherService, *m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        // A watcher that starts (or a new one that takes the name over) knows no items yet.
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // An empty owner means the watcher has gone. When one watcher replaces another
                    // directly, presence stays true and TrayBus signals nothing, yet the item
                    // still registers with the newcomer.
                    setWatcherPresent(!owner.isEmpty());
                    if (!owner.isEmpty()) {
                        registerWithWatcher();
                    }
                });
        const bool present = m_bus->interface()->isServiceRegistered(watcherService);
        setWatcherPresent(present);
        if (present) {
            registerWithWatcher();
        }
        return true;
    }

    // Undoes start() on the same thread, and does nothing if there is no connection. The item and
    // menu must be deleted here: left to the QObject destructor as children, they would outlive
    // m_allowance, which they refer to. The local QDBusConnection copies go before
    // disconnectFromBus() because Qt keeps a connection open while copies of it remain.
    void stop() {
        if (!m_bus) {
            return;
        }
        delete m_watcher;
        m_watcher = nullptr;
        m_bus->unregisterObject(StatusNotifierItem::path);
        m_bus->unregisterObject(DBusMenuExporter::path);
        m_bus->unregisterService(m_serviceName);
        delete m_item;
        delete m_menu;
        m_item = nullptr;
        m_menu = nullptr;
        m_bus.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void setItem(const TrayItemState& state) {
        if (m_item) {
            m_item->setState(state);
        }
    }
    void setMenu(const QList<TrayMenuEntry>& entries) {
        if (m_menu) {
            m_menu->setEntries(entries);
        }
    }

    [[nodiscard]] QString serviceName() const { return m_serviceName; }

    // Called on the bus thread, possibly from within start(), so it has to be set before start()
    // runs.
    std::function<void(bool)> onWatcher;

Q_SIGNALS:
    void activated();
    void menuEvent(int id, const QString& eventId);
    void menuAboutToShow();

private:
    void setWatcherPresent(bool present) {
        if (onWatcher) {
            onWatcher(present);
        }
    }

    void registerWithWatcher() {
        QDBusMessage call =
            QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                           QStringLiteral("RegisterStatusNotifierItem"));
        call.setArguments({m_serviceName});
        // Asynchronous, so a slow panel cannot hold up the bus thread. The pending watcher deletes
        // itself through deleteLater() because it is still emitting when the lambda runs.
        auto* pending = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [pending] {
            if (pending->isError()) {
                qCWarning(lcTray).noquote()
                    << "the panel's StatusNotifierWatcher did not take the tray item:"
                    << pending->error().message();
            } else {
                qCDebug(lcTray) << "tray item registered with the StatusNotifierWatcher";
            }
            pending->deleteLater();
        });
    }

    QString m_serviceName;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<CallAllowance> m_allowance;
    StatusNotifierItem* m_item = nullptr;
    DBusMenuExporter* m_menu = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    // Has the worker as parent so that moveToThread() takes it along; a timer can only be started
    // from the thread it lives on.
    QTimer m_floodWatch{this};
    quint64 m_refusedSeen = 0;
};

TrayBus::TrayBus(QObject* parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("orivox-tray-bus"));
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    // With process id 4242 the name ends in "-4242-1".
    m_worker = new TrayBusWorker(
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
    // Runs on the bus thread. The exchange lets only real changes through: an initial "absent"
    // matches the starting value and emits nothing. The queued emit means that a watcher found
    // during construction is announced later, from the event loop, when callers have had a chance
    // to connect.
    m_worker->onWatcher = [this](bool present) {
        if (m_watcherPresent.exchange(present) != present) {
            QMetaObject::invokeMethod(
                this, [this, present] { Q_EMIT watcherPresenceChanged(present); },
                Qt::QueuedConnection);
        }
    };
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &TrayBusWorker::activated, this, &TrayBus::activated);
    connect(m_worker, &TrayBusWorker::menuEvent, this, &TrayBus::menuEvent);
    connect(m_worker, &TrayBusWorker::menuAboutToShow, this, &TrayBus::menuAboutToShow);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            // Written from the bus thread without a lock, which works because the constructor is
            // blocked until this lambda returns and neither field is written again.
            m_exported = m_worker->start();
            m_serviceName = m_worker->serviceName();
        },
        Qt::BlockingQueuedConnection);
}

// Order matters: stop() needs the thread's event loop still running, and the worker may be deleted
// from here only once wait() has seen the thread end. Updates queued earlier are handled before
// stop().
TrayBus::~TrayBus() {
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void TrayBus::setItem(const TrayItemState& state) {
    // Captures the state by value, so the caller may change or drop its own at once; queued calls
    // arrive in the order they were made.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, state] { worker->setItem(state); }, Qt::QueuedConnection);
}

void TrayBus::setMenu(const QList<TrayMenuEntry>& entries) {
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, entries] { worker->setMenu(entries); }, Qt::QueuedConnection);
}

} // namespace orivox::menubar

#include "TrayBus.moc"
