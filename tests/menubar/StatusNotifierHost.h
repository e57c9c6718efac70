#pragma once

// Stands in for the desktop's panel on the test desktop's session bus: it owns
// org.kde.StatusNotifierWatcher with a host registered, so Qt's tray icon registers itself
// as a StatusNotifierItem, and it reads that item as a panel would: its properties (icon,
// title), its menu through com.canonical.dbusmenu, and clicks on menu items. Link
// orivox_test_tray_host; needs a session bus (scripts/with-test-env has one).

#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace orivox::test {

// One item of a dbusmenu layout and the items under it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    [[nodiscard]] QString label() const;
    [[nodiscard]] bool isSeparator() const;
    // dbusmenu's defaults apply when the property is absent.
    [[nodiscard]] bool isEnabled() const;
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] QString toggleType() const;
    [[nodiscard]] std::optional<int> toggleState() const;
    // The key chords, each as its keys joined by "+": {"Control+O"}.
    [[nodiscard]] QStringList shortcut() const;
    // The PNG the item carries as its icon, decoded; null when it has none.
    [[nodiscard]] QImage iconData() const;
    // The first child with this label, or nullptr.
    [[nodiscard]] const MenuNode* child(const QString& label) const;
    // What a panel would show, one line a child: "Open Orivox", "---", …
    [[nodiscard]] QStringList outline() const;
};

class StatusNotifierWatcher;

class StatusNotifierHost : public QObject {
    Q_OBJECT

public:
    explicit StatusNotifierHost(QObject* parent = nullptr);
    ~StatusNotifierHost() override;

    // Claims the watcher's name on the session bus; false when another process holds it.
    [[nodiscard]] bool start();
    // Lets the name go, as a panel that quits does.
    void stop();

    // Waits until an item has registered (or was already), up to `timeoutMs`.
    [[nodiscard]] bool waitForItem(int timeoutMs);
    // The item last registered: its bus name and object path.
    [[nodiscard]] QString itemService() const;
    [[nodiscard]] QString itemPath() const;
    // Forgets the items registered so far (before the next process registers its own).
    void forgetItems();
    // Each registration since the start or forgetItems(), as "service/path".
    [[nodiscard]] QStringList registrations() const;

    // A property of the item (org.kde.StatusNotifierItem); invalid when it cannot be read.
    [[nodiscard]] QVariant property(const QString& name) const;
    // IconPixmap, each image at its own size (ARGB32, not premultiplied).
    [[nodiscard]] QList<QImage> iconPixmaps() const;
    // The IconPixmap image of that size, or a null image.
    [[nodiscard]] QImage iconPixmap(int size) const;
    // The item's NewIcon signals seen since the item registered.
    [[nodiscard]] int newIconCount() const { return m_newIcons; }
    // The properties dbusmenu's ItemsPropertiesUpdated last gave for item `id`, as a panel
    // that keeps its copy of the menu up to date reads them; none when it named none.
    [[nodiscard]] std::optional<QVariantMap> updatedProperties(int id) const;

    // The item's menu, as a panel reads it before showing it (AboutToShow, GetLayout);
    // none when it cannot be read.
    [[nodiscard]] std::optional<MenuNode> menu() const;
    // Clicks the menu item with this id, as a panel does when the user picks it.
    [[nodiscard]] bool click(int id) const;
    // Clicks the top-level item with this label; false when there is none.
    [[nodiscard]] bool click(const QString& label) const;

Q_SIGNALS:
    void newIcon();

private Q_SLOTS:
    void onNewIcon();
    void onMenuPropertiesUpdated(const QDBusMessage& message);

private:
    void onItemRegistered(const QString& service, const QString& path);
    [[nodiscard]] QString menuPath() const;

    std::unique_ptr<StatusNotifierWatcher> m_watcher;
    bool m_claimed = false;
    QString m_service;
    QString m_path;
    int m_newIcons = 0;
    QMap<int, QVariantMap> m_updated;
};

} // namespace orivox::test
