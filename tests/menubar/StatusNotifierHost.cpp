/*
 * Plays the tray panel for a test over the session bus. The host claims the watcher's name and
 * exports a private watcher object; when a client registers an item there, a callback hands the
 * item's service and path to the host, which subscribes to its signals. The property, icon, menu
 * and click methods then make blocking calls to that remembered item, so they need a registration
 * first. Menu layouts are unpacked recursively into MenuNode trees, whose accessors read the raw
 * property maps.
 */
#include "StatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

namespace orivox::test {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
// Applies to each blocking call, not to a whole operation. menu() makes up to three (Menu
// property, AboutToShow, GetLayout), so it can take 15 seconds against an item that never answers.
constexpr int callTimeoutMs = 5000;

// sessionBus() hands out one shared connection, so what one method registers or connects another
// can undo.
QDBusConnection bus() {
    return QDBusConnection::sessionBus();
}

// A (ia{sv}av) layout item.
MenuNode readNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id;
    argument >> node.properties;
    argument.beginArray();
    // Each child arrives wrapped in a variant that holds the same structure again, so it is
    // unwrapped and read by the same function. A leaf has an empty array, which ends the
    // recursion.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.append(readNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

} // namespace

// The watcher's side of the StatusNotifierItem protocol: items and hosts register here.
// Exported with its slots, signals and properties, so that Qt's introspecting
// QDBusInterface can read IsStatusNotifierHostRegistered.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Called with service and path apart, after the item is in m_items.
    std::function<void(const QString&, const QString&)> onItem;

    [[nodiscard]] QStringList registeredItems() const { return m_items; }
    void forget() { m_items.clear(); }
    // Constant, because the host lives in this same process; RegisterStatusNotifierHost therefore
    // has nothing to record.
    [[nodiscard]] bool isHostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // Either a bus name (the object is at /StatusNotifierItem) or an object path on the
        // caller's own connection.
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            // message() comes from QDBusContext and is only meaningful while a D-Bus call is being
            // handled. A caller ":1.7" that passes "/a/b" gives service ":1.7" and path "/a/b".
            service = message().service();
            path = serviceOrPath;
        }
        // The path starts with a slash, so plain joining gives ":1.7/a/b". Repeated registrations
        // are kept as separate entries, which lets a test count them.
        m_items.append(service + path);
        Q_EMIT StatusNotifierItemRegistered(service + path);
        if (onItem) {
            onItem(service, path);
        }
    }
    void RegisterStatusNotifierHost(const QString& service) { Q_UNUSED(service); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

// A missing property reads as an invalid variant and so as an empty string; the same holds for the
// type in isSeparator().
QString MenuNode::label() const {
    return properties.value(QStringLiteral("label")).toString();
}

bool MenuNode::isSeparator() const {
    return properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
}

// The second argument to value() supplies the default: an item is enabled unless the property says
// otherwise.
bool MenuNode::isEnabled() const {
    return properties.value(QStringLiteral("enabled"), true).toBool();
}

bool MenuNode::isVisible() const {
    return properties.value(QStringLiteral("visible"), true).toBool();
}

QString MenuNode::toggleType() const {
    return properties.value(QStringLiteral("toggle-type")).toString();
}

// Keeps "no toggle-state sent" apart from a state of 0, which a plain int could not do.
std::optional<int> MenuNode::toggleState() const {
    const QVariant state = properties.value(QStringLiteral("toggle-state"));
    return state.isValid() ? std::optional<int>(state.toInt()) : std::nullopt;
}

// The value is an array of string arrays, one inner array per chord: [["Control", "O"]] becomes
// {"Control+O"}.
QStringList MenuNode::shortcut() const {
    const QVariant value = properties.value(QStringLiteral("shortcut"));
    if (!value.isValid()) {
        return {};
    }
    QStringList chords;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QStringList keys;
        argument >> keys;
        chords.append(keys.join(QLatin1Char('+')));
    }
    argument.endArray();
    return chords;
}

QImage MenuNode::iconData() const {
    return QImage::fromData(properties.value(QStringLiteral("icon-data")).toByteArray(), "PNG");
}

// Looks at direct children only. The pointer goes into this node's list, so it must not outlive
// the node or a change to its children.
const MenuNode* MenuNode::child(const QString& text) const {
    for (const MenuNode& node : children) {
        if (node.label() == text) {
            return &node;
        }
    }
    return nullptr;
}

QStringList MenuNode::outline() const {
    QStringList lines;
    for (const MenuNode& node : children) {
        lines.append(node.isSeparator() ? QStringLiteral("---") : node.label());
    }
    return lines;
}

StatusNotifierHost::StatusNotifierHost(QObject* parent)
    : QObject(parent), m_watcher(std::make_unique<StatusNotifierWatcher>()) {
    // Capturing this is fine because the host owns the watcher, and so the callback.
    m_watcher->onItem = [this](const QString& service, const QString& path) {
        onItemRegistered(service, path);
    };
}

StatusNotifierHost::~StatusNotifierHost() {
    // Runs while m_watcher still exists, so the object leaves the bus before it is destroyed.
    stop();
}

bool StatusNotifierHost::start() {
    if (m_claimed) {
        return true;
    }
    // The object is exported before the name is claimed, so a client that reacts to the name
    // appearing finds the object already there.
    if (!bus().registerObject(watcherPath, m_watcher.get(),
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties)) {
        return false;
    }
    if (!bus().registerService(watcherService)) {
        // Undoes the export, so that a failed start leaves nothing behind and can be tried again.
        bus().unregisterObject(watcherPath);
        return false;
    }
    m_claimed = true;
    return true;
}

void StatusNotifierHost::stop() {
    if (!m_claimed) {
        return;
    }
    bus().unregisterService(watcherService);
    bus().unregisterObject(watcherPath);
    m_claimed = false;
}

void StatusNotifierHost::onItemRegistered(const QString& service, const QString& path) {
    // The last registration wins: signals of the previous item must stop, or they would be counted
    // for the new one.
    if (!m_service.isEmpty()) {
        bus().disconnect(m_service, m_path, itemInterface, QStringLiteral("NewIcon"), this,
                         SLOT(onNewIcon()));
        bus().disconnect(m_service, QString(), menuInterface,
                         QStringLiteral("ItemsPropertiesUpdated"), this,
                         SLOT(onMenuPropertiesUpdated(QDBusMessage)));
    }
    m_service = service;
    m_path = path;
    m_newIcons = 0;
    m_updated.clear();
    bus().connect(m_service, m_path, itemInterface, QStringLiteral("NewIcon"), this,
                  SLOT(onNewIcon()));
    // The empty path matches the signal from any object of the service, so the menu's path need
    // not be known yet.
    bus().connect(m_service, QString(), menuInterface, QStringLiteral("ItemsPropertiesUpdated"),
                  this, SLOT(onMenuPropertiesUpdated(QDBusMessage)));
}

void StatusNotifierHost::onMenuPropertiesUpdated(const QDBusMessage& message) {
    // a(ia{sv}) updated, a(ias) removed: the first is what a panel applies.
    if (message.arguments().isEmpty()) {
        return;
    }
    // Must be const: on a non-const QDBusArgument, beginStructure() picks the overload for writing
    // instead of reading.
    const auto updated = message.arguments().constFirst().value<QDBusArgument>();
    updated.beginArray();
    while (!updated.atEnd()) {
        int id = 0;
        QVariantMap properties;
        updated.beginStructure();
        updated >> id >> properties;
        updated.endStructure();
        // Replaces the whole map held for this id, so properties from an earlier signal are not
        // merged in.
        m_updated.insert(id, properties);
    }
    updated.endArray();
}

std::optional<QVariantMap> StatusNotifierHost::updatedProperties(int id) const {
    const auto it = m_updated.constFind(id);
    return it != m_updated.constEnd() ? std::optional<QVariantMap>(it.value()) : std::nullopt;
}

void StatusNotifierHost::onNewIcon() {
    // Counted before the signal goes out, so a slot that reads newIconCount() sees this one
    // included.
    ++m_newIcons;
    Q_EMIT newIcon();
}

bool StatusNotifierHost::waitForItem(int timeoutMs) {
    // qWaitFor keeps processing events, which is what lets the registration call arrive during the
    // wait.
    return QTest::qWaitFor([this] { return !m_service.isEmpty(); }, timeoutMs);
}

QString StatusNotifierHost::itemService() const {
    return m_service;
}

QString StatusNotifierHost::itemPath() const {
    return m_path;
}

// An empty m_service makes waitForItem() wait anew. The watcher's name stays claimed, so the next
// process can register at once.
void StatusNotifierHost::forgetItems() {
    if (!m_service.isEmpty()) {
        bus().disconnect(m_service, m_path, itemInterface, QStringLiteral("NewIcon"), this,
                         SLOT(onNewIcon()));
    }
    m_service.clear();
    m_path.clear();
    m_newIcons = 0;
    m_updated.clear();
    m_watcher->forget();
}

QStringList StatusNotifierHost::registrations() const {
    return m_watcher->registeredItems();
}

QVariant StatusNotifierHost::property(const QString& name) const {
    if (m_service.isEmpty()) {
        return {};
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({itemInterface, name});
    const QDBusMessage reply = bus().call(get, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Get wraps its result in a variant, which is taken off here so callers see the plain value.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QImage> StatusNotifierHost::iconPixmaps() const {
    const QVariant value = property(QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    QList<QImage> images;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // Four bytes a pixel: a 16 by 16 image must bring exactly 1024. The widening cast keeps
        // large sizes from overflowing int. The structure is already closed, so skipping leaves
        // the reader at the next image.
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4) {
            continue;
        }
        // ARGB32 in network byte order, not premultiplied.
        QImage image(width, height, QImage::Format_ARGB32);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, p += 4) {
                // The bytes come as A, R, G, B while qRgba takes alpha last: FF 10 20 30 becomes
                // red 10, green 20, blue 30, alpha FF.
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        }
        images.append(image);
    }
    argument.endArray();
    return images;
}

QImage StatusNotifierHost::iconPixmap(int size) const {
    const QList<QImage> all = iconPixmaps();
    for (const QImage& image : all) {
        if (image.width() == size && image.height() == size) {
            return image;
        }
    }
    return {};
}

QString StatusNotifierHost::menuPath() const {
    // An unreadable property converts to an empty path, which callers take to mean there is no
    // menu.
    return property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::optional<MenuNode> StatusNotifierHost::menu() const {
    const QString path = menuPath();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(m_service, path, menuInterface,
                                                              QStringLiteral("AboutToShow"));
    aboutToShow.setArguments({0});
    // The reply is ignored; the layout is fetched afresh in either case.
    bus().call(aboutToShow, QDBus::Block, callTimeoutMs);

    QDBusMessage getLayout =
        QDBusMessage::createMethodCall(m_service, path, menuInterface, QStringLiteral("GetLayout"));
    // From the root (0), at every depth (-1), with all properties (empty list).
    getLayout.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = bus().call(getLayout, QDBus::Block, callTimeoutMs);
    // The two values are the layout's revision and the layout itself; only the second is used.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return std::nullopt;
    }
    return readNode(reply.arguments().at(1).value<QDBusArgument>());
}

bool StatusNotifierHost::click(int id) const {
    const QString path = menuPath();
    if (path.isEmpty()) {
        return false;
    }
    QDBusMessage event =
        QDBusMessage::createMethodCall(m_service, path, menuInterface, QStringLiteral("Event"));
    // The types set the D-Bus signature: the data must travel as a variant and the timestamp as
    // unsigned, hence the explicit wrappers.
    event.setArguments(
        {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), uint(0)});
    const QDBusMessage reply = bus().call(event, QDBus::Block, callTimeoutMs);
    // True means the item answered without an error, not that the action has had its effect.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierHost::click(const QString& label) const {
    // Kept in a local because node points into it.
    const std::optional<MenuNode> root = menu();
    const MenuNode* node = root ? root->child(label) : nullptr;
    return node && click(node->id);
}

} // namespace orivox::test

#include "StatusNotifierHost.moc"
