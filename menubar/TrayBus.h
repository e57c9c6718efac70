#pragma once

#include "TrayState.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace orivox::menubar {

class TrayBusWorker;

// Orivox's tray item on the session bus (StatusNotifierItem + dbusmenu), on a bus
// connection of its own whose objects live on a thread of their own: whatever another
// client sends them, and however fast, is answered there from the last state the main
// thread handed over, within each sender's allowance (CallAllowance). The main thread only
// hears of what a user does: a left click, a menu item picked, the menu about to show; and
// of a StatusNotifierWatcher (the panel's side) coming or going. The item registers with
// every watcher that appears. Main thread side; create after the QCoreApplication.
class TrayBus : public QObject {
    Q_OBJECT

public:
    explicit TrayBus(QObject* parent = nullptr);
    ~TrayBus() override;

    // Whether the bus could be reached and the item is exported.
    [[nodiscard]] bool isExported() const { return m_exported; }
    // Whether a StatusNotifierWatcher is on the bus now (the item is registered with it).
    [[nodiscard]] bool watcherPresent() const { return m_watcherPresent.load(); }
    // The item's name on the bus.
    [[nodiscard]] QString serviceName() const { return m_serviceName; }

    void setItem(const TrayItemState& state);
    void setMenu(const QList<TrayMenuEntry>& entries);

Q_SIGNALS:
    void activated();
    void menuEvent(int id, const QString& eventId);
    void menuAboutToShow();
    void watcherPresenceChanged(bool present);

private:
    QThread m_thread;
    TrayBusWorker* m_worker = nullptr;
    QString m_serviceName;
    bool m_exported = false;
    std::atomic<bool> m_watcherPresent{false};
};

} // namespace orivox::menubar
