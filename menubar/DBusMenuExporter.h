#pragma once

#include "CallAllowance.h"
#include "TrayState.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>

namespace orivox::menubar {

// The tray's menu as a desktop panel reads it: com.canonical.dbusmenu at /MenuBar, a flat
// menu of TrayMenuEntry items under the root (id 0). It answers from the entries the main
// thread gave it and tells panels of changes (ItemsPropertiesUpdated; LayoutUpdated when
// items come or go). A click (Event "clicked") and a panel about to show the menu are passed
// on as signals, queued to the main thread by the connection; every call counts against
// its sender's allowance, so a flood of clicks reaches the main thread as a trickle. Lives
// on the tray's bus thread.
class DBusMenuExporter : public QDBusVirtualObject {
    Q_OBJECT

public:
    static inline const QString path = QStringLiteral("/MenuBar");
    static inline const QString interface = QStringLiteral("com.canonical.dbusmenu");

    DBusMenuExporter(QDBusConnection bus, CallAllowance& allowance, QObject* parent = nullptr);

    void setEntries(const QList<TrayMenuEntry>& entries);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    [[nodiscard]] QString introspect(const QString& path) const override;

    // dbusmenu's properties of an entry; with `only` non-empty, just those.
    [[nodiscard]] static QVariantMap properties(const TrayMenuEntry& entry,
                                                const QStringList& only = {});

Q_SIGNALS:
    // A panel's event on an item: "clicked", "hovered", "opened", "closed".
    void event(int id, const QString& eventId);
    // A panel is about to show the menu (AboutToShow of the root, or "opened").
    void aboutToShow();

private:
    [[nodiscard]] const TrayMenuEntry* entry(int id) const;
    [[nodiscard]] QVariant layout(int parent, int depth, const QStringList& only) const;
    void handleEvent(int id, const QString& eventId);
    void emitSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    CallAllowance& m_allowance;
    QList<TrayMenuEntry> m_entries;
    uint m_revision = 1;
};

} // namespace orivox::menubar
