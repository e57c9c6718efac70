/*
 * Serves the tray item to panels over D-Bus as an org.kde.StatusNotifierItem. setState() stores
 * the icon, title and tooltip, marshals the compound values ahead of time and then signals what
 * changed. handleMessage() answers the panels' calls, reading the stored values through
 * property(). No lock guards that state, so setState() belongs on the thread that answers the
 * calls.
 */
#include "StatusNotifierItem.h"

#include "MenuBarLog.h"
#include "TrayBusCalls.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtEndian>

namespace orivox::menubar {

namespace {

// One image of an a(iiay) icon.
struct Pixmap {
    int width = 0;
    int height = 0;
    // Four bytes a pixel in the order A, R, G, B, rows top to bottom without padding: a 22 x 22
    // image takes 1936 bytes.
    QByteArray pixels;
};

// The field order is the wire signature (iiay); the reading operator has to keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType() needs both operators, so this one has to exist although the item itself
// only sends pixmaps.
const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace orivox::menubar

// The macro specialises a Qt template and must stand at global scope, which is why the namespaces
// close above it and open again below.
Q_DECLARE_METATYPE(orivox::menubar::Pixmap)

namespace orivox::menubar {

namespace {

void registerTypes() {
    // The static's initialiser runs once, on the first call, so callers may call this freely.
    // Streaming a list of pixmaps needs the element's signature, which QtDBus knows only after
    // Pixmap is registered.
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<QList<Pixmap>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QList<Pixmap> toPixmaps(const QList<QImage>& images) {
    QList<Pixmap> pixmaps;
    for (const QImage& source : images) {
        // Undoes premultiplied alpha where the source has it, and guarantees one 32-bit 0xAARRGGBB
        // value per pixel for the loop below.
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        Pixmap pixmap{image.width(), image.height(), {}};
        pixmap.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<uchar*>(pixmap.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4) {
                // Fixes the byte order whatever the host's: 0x80FF0000, a half-transparent red,
                // goes out as 80 FF 00 00, where a little-endian machine holds it in memory as 00
                // 00 FF 80.
                qToBigEndian(line[x], out);
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// QtDBus sends a variant that holds a QDBusArgument as the data built up in it, so a value
// marshalled once can be kept and sent again.
QVariant marshalled(const QDBusArgument& argument) {
    return QVariant::fromValue(argument);
}

// Kept in step by hand with property(), allProperties() and handleMessage(): a property added here
// needs a value of the same type in the first and its name in the second, and a method needs its
// branch in the third.
const char introspection[] = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

} // namespace

// Registers the types itself, so it works before any StatusNotifierItem has been made.
QVariant marshalPixmaps(const QList<QImage>& images) {
    registerTypes();
    QDBusArgument argument;
    argument << toPixmaps(images);
    return marshalled(argument);
}

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, CallAllowance& allowance,
                                       QString menuPath, QObject* parent)
    : QDBusVirtualObject(parent), m_bus(std::move(bus)), m_allowance(allowance),
      m_menuPath(std::move(menuPath)) {
    registerTypes();
    // An empty list still carries the signature a(iiay), so a panel that asks for an icon the item
    // does not have gets a well-typed value instead of an error.
    m_noPixmaps = marshalPixmaps({});
    m_icon = m_noPixmaps;
    // Builds m_toolTip, so that a panel reading it before the first real state gets a complete
    // structure.
    setState({});
}

void StatusNotifierItem::setState(const TrayItemState& state) {
    // The first state is what the item shows when a panel first reads it: news to nobody.
    const bool first = m_state.iconKey < 0;
    // The comparisons need the old state, so they come before m_state is overwritten.
    const bool iconChanged = state.iconKey != m_state.iconKey;
    const bool titleChanged = state.title != m_state.title;
    const bool toolTipChanged = state.toolTip != m_state.toolTip;
    m_state = state;
    // Each icon is marshalled once per key and then reused: states with the keys 0, 1, 0 marshal
    // two icons, not three. The key alone decides, so a key must stand for the same images as long
    // as the item lives; new pixmaps under a known key are not picked up.
    auto icon = m_marshalledIcons.constFind(state.iconKey);
    if (icon == m_marshalledIcons.constEnd()) {
        icon = m_marshalledIcons.insert(state.iconKey, marshalPixmaps(state.pixmaps));
    }
    m_icon = icon.value();
    // (icon name, icon pixmaps, title, text): the text alone; the icon is the item's own.
    QDBusArgument toolTip;
    toolTip.beginStructure();
    // The empty list is typed so that the structure comes out as (sa(iiay)ss), the signature the
    // introspection gives.
    toolTip << QString() << QList<Pixmap>() << state.toolTip << QString();
    toolTip.endStructure();
    m_toolTip = marshalled(toolTip);
    if (first) {
        return;
    }
    // These signals carry no values: a panel that hears one reads the property again. They
    // therefore go out last, once the new values are stored.
    if (iconChanged) {
        emitSignal(QStringLiteral("NewIcon"));
    }
    if (toolTipChanged) {
        emitSignal(QStringLiteral("NewToolTip"));
    }
    if (titleChanged) {
        emitSignal(QStringLiteral("NewTitle"));
    }
}

void StatusNotifierItem::emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

// The C++ type of each return decides the type on the wire: 0 goes out as i, false as b, a QString
// as s, and the menu's path needs QDBusObjectPath to go out as o. An unknown name gives an invalid
// variant, which Get turns into an error.
QVariant StatusNotifierItem::property(const QString& name) const {
    if (name == u"Category") {
        return QStringLiteral("ApplicationStatus");
    }
    if (name == u"Id") {
        return QStringLiteral("orivox");
    }
    if (name == u"Title") {
        return m_state.title;
    }
    if (name == u"Status") {
        return QStringLiteral("Active");
    }
    if (name == u"WindowId") {
        return 0;
    }
    if (name == u"IconThemePath" || name == u"OverlayIconName" || name == u"AttentionIconName" ||
        name == u"AttentionMovieName") {
        return QString();
    }
    if (name == u"Menu") {
        return QVariant::fromValue(QDBusObjectPath(m_menuPath));
    }
    if (name == u"ItemIsMenu") {
        // False tells panels that the item is more than a menu: a left click may call Activate.
        return false;
    }
    if (name == u"IconName") {
        return m_state.iconName;
    }
    if (name == u"IconPixmap") {
        return m_icon;
    }
    if (name == u"OverlayIconPixmap" || name == u"AttentionIconPixmap") {
        return m_noPixmaps;
    }
    if (name == u"ToolTip") {
        return m_toolTip;
    }
    return {};
}

// Built from its own list of names: a property missing from it would still answer Get but be
// absent from GetAll.
QVariantMap StatusNotifierItem::allProperties() const {
    QVariantMap all;
    for (const char* name :
         {"Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "Menu", "ItemIsMenu",
          "IconName", "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
          "AttentionIconPixmap", "AttentionMovieName", "ToolTip"}) {
        const QString key = QLatin1String(name);
        all.insert(key, property(key));
    }
    return all;
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    // Checked before the call is looked at, so calls that would end in an error pass through it
    // too. Returning true for a refused call keeps QtDBus from treating it as unhandled and
    // answering with an error of its own.
    if (!withinAllowance(m_allowance, connection, message)) {
        return true;
    }
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (message.interface() == propertiesInterface) {
        const QString asked = arguments.value(0).toString();
        // The properties calls carry the interface name first. An empty one is accepted for GetAll
        // alone: GetAll("") lists the properties, while Get("", "Title") is an UnknownInterface
        // error. value() yields an invalid variant when an argument is missing, so a short call
        // reads nothing out of range.
        if (asked != interface && !(member == u"GetAll" && asked.isEmpty())) {
            answerError(connection, message,
                        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                        QStringLiteral("No such interface"));
        } else if (member == u"Get") {
            const QVariant value = property(arguments.value(1).toString());
            if (value.isValid()) {
                // Get has to reply with type v, hence the QDBusVariant; a bare value would go out
                // as its own type. GetAll needs no wrapping, as a QVariantMap is marshalled as
                // a{sv}.
                answer(connection, message, {QVariant::fromValue(QDBusVariant(value))});
            } else {
                answerError(connection, message,
                            QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                            QStringLiteral("No such property"));
            }
        } else if (member == u"GetAll") {
            answer(connection, message, {allProperties()});
        } else if (member == u"Set") {
            answerError(connection, message,
                        QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                        QStringLiteral("The tray item's properties are read-only"));
        } else {
            answerError(connection, message,
                        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                        QStringLiteral("No such method"));
        }
        return true;
    }
    if (message.interface() == introspectableInterface && member == u"Introspect") {
        // introspect() returns the interface element alone, so the node around it is added here.
        answer(connection, message,
               {QStringLiteral("<node>\n") + introspect(path) + QStringLiteral("</node>\n")});
        return true;
    }
    // D-Bus lets a caller leave the interface out; such a call is matched by its member name
    // alone.
    if (message.interface().isEmpty() || message.interface() == interface) {
        if (member == u"Activate") {
            // Directly connected slots run before the answer goes out, so a slow one keeps the
            // panel waiting. The click's coordinates are not used.
            Q_EMIT activated();
            answer(connection, message);
            return true;
        }
        // The menu is the panel's to show (it reads it over dbusmenu); a middle click and the
        // wheel mean nothing to Orivox.
        if (member == u"ContextMenu" || member == u"SecondaryActivate" || member == u"Scroll" ||
            member == u"ProvideXdgActivationToken") {
            answer(connection, message);
            return true;
        }
    }
    // Whatever matched nothing above ends here, such as Activate sent under another interface's
    // name, so the caller gets an error at once and does not wait for a timeout.
    answerError(connection, message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("No such method"));
    return true;
}

QString StatusNotifierItem::introspect(const QString&) const {
    return QString::fromLatin1(introspection);
}

} // namespace orivox::menubar
