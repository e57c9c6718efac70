#pragma once

#include "CallAllowance.h"
#include "TrayState.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QVariant>

namespace orivox::menubar {

// The tray item as a desktop panel sees it: org.kde.StatusNotifierItem at
// /StatusNotifierItem, its properties read through org.freedesktop.DBus.Properties. It
// answers from the last TrayItemState the main thread gave it; each icon's pixmaps are
// marshalled once, the first time that icon is shown, and every later read sends the same
// bytes. Every call counts against its sender's allowance. Lives on the tray's bus thread.
class StatusNotifierItem : public QDBusVirtualObject {
    Q_OBJECT

public:
    static inline const QString path = QStringLiteral("/StatusNotifierItem");
    static inline const QString interface = QStringLiteral("org.kde.StatusNotifierItem");

    StatusNotifierItem(QDBusConnection bus, CallAllowance& allowance, QString menuPath,
                       QObject* parent = nullptr);

    // Takes a new state, and tells the panels what changed (NewIcon, NewToolTip, NewTitle).
    void setState(const TrayItemState& state);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    [[nodiscard]] QString introspect(const QString& path) const override;

Q_SIGNALS:
    // A left click on the icon (Activate).
    void activated();

private:
    [[nodiscard]] QVariant property(const QString& name) const;
    [[nodiscard]] QVariantMap allProperties() const;
    void emitSignal(const QString& name, const QVariantList& arguments = {});

    QDBusConnection m_bus;
    CallAllowance& m_allowance;
    QString m_menuPath;
    TrayItemState m_state;
    QHash<int, QVariant> m_marshalledIcons;
    QVariant m_icon;
    QVariant m_toolTip;
    QVariant m_noPixmaps;
};

// An icon as StatusNotifierItem's a(iiay): each image's width, height and ARGB32 pixels in
// network byte order, marshalled.
[[nodiscard]] QVariant marshalPixmaps(const QList<QImage>& images);

} // namespace orivox::menubar
