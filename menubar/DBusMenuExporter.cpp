/*
 * Turns method calls on the menu object into replies built by hand, and changed entries into D-Bus
 * signals. A call passes the sender's allowance first, is then sorted by interface and member, and
 * is answered from m_entries, the list the last setEntries left. Both replies and change signals
 * take their values from properties(), so a panel sees one form of an item whichever way it learns
 * of it. The small structs and their stream operators give Qt the wire form of the compound
 * arguments, and have to be registered before a message carries one.
 */
#include "DBusMenuExporter.h"

#include "TrayBusCalls.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace orivox::menubar {

namespace {

// dbusmenu's (ia{sv}): an item's properties; (ias): the names of those it lost; (isvu): one
// event of EventGroup.
struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};
struct ItemRemovedProperties {
    int id = 0;
    QStringList names;
};
// Only id and eventId are used further on; data and timestamp are here because the wire structure
// has four fields, and they are read in this order.
struct ItemEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// The order of the fields written here is the wire signature: an int and a string-to-variant map
// between beginStructure and endStructure make (ia{sv}). Swapping them would change the type
// panels receive.
QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}
// The exporter only sends this type, but qDBusRegisterMetaType requires both operators, so the
// reading one must exist and mirror the writing one.
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const ItemRemovedProperties& item) {
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemRemovedProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}
// Events are only received here. Qt still needs this operator, as it finds a type's D-Bus
// signature by writing a default value of it.
QDBusArgument& operator<<(QDBusArgument& argument, const ItemEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace orivox::menubar

// The macro specialises a Qt template and so has to stand outside the orivox namespaces, which is
// why they are closed above and opened again below. It must also come before the first use of the
// types as metatypes in registerTypes().
Q_DECLARE_METATYPE(orivox::menubar::ItemProperties)
Q_DECLARE_METATYPE(orivox::menubar::ItemRemovedProperties)
Q_DECLARE_METATYPE(orivox::menubar::ItemEvent)

namespace orivox::menubar {

namespace {

void registerTypes() {
    // A function-local static is initialised once, even when several threads arrive together, so
    // every further exporter skips the registration.
    static const bool registered = [] {
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<QList<ItemProperties>>();
        qDBusRegisterMetaType<ItemRemovedProperties>();
        qDBusRegisterMetaType<QList<ItemRemovedProperties>>();
        qDBusRegisterMetaType<ItemEvent>();
        qDBusRegisterMetaType<QList<ItemEvent>>();
        return true;
    }();
    Q_UNUSED(registered);
}

const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// dbusmenu marks the mnemonic with "_" where Qt uses "&".
QString dbusLabel(const QString& text) {
    // Example: "&Open a_b && c" becomes "_Open a__b & c". The single & marks the mnemonic, the
    // doubled one is a literal ampersand, and a literal underscore is doubled so that a panel does
    // not take it for a mnemonic.
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                // Skips the second & of the pair, which would otherwise be read again as a
                // mnemonic mark.
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

// dbusmenu's shortcut: one list of key names a chord, modifiers first.
QVariant shortcutValue(const QKeySequence& sequence) {
    // A default-constructed QDBusArgument is open for writing. The result is an array of string
    // arrays: Ctrl+, gives one chord holding "Control" and ",", and Alt+Space gives one holding
    // "Alt" and "Space".
    QDBusArgument chords;
    // The element type is given up front, so an empty array would still have a complete signature.
    chords.beginArray(QMetaType::fromType<QStringList>());
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination chord = sequence[i];
        const Qt::KeyboardModifiers modifiers = chord.keyboardModifiers();
        QStringList keys;
        if (modifiers & Qt::MetaModifier) {
            keys << QStringLiteral("Super");
        }
        if (modifiers & Qt::ControlModifier) {
            keys << QStringLiteral("Control");
        }
        if (modifiers & Qt::AltModifier) {
            keys << QStringLiteral("Alt");
        }
        if (modifiers & Qt::ShiftModifier) {
            keys << QStringLiteral("Shift");
        }
        // The key is converted without its modifiers, which are already in the list; otherwise the
        // text would read "Ctrl+O" instead of "O". PortableText keeps the name independent of the
        // user's language.
        const QString key = QKeySequence(chord.key()).toString(QKeySequence::PortableText);
        keys << (key == u"+"   ? QStringLiteral("plus")
                 : key == u"-" ? QStringLiteral("minus")
                               : key);
        chords << keys;
    }
    chords.endArray();
    return QVariant::fromValue(chords);
}

// Holds the interface element alone, without the node element around it, which the Introspect
// reply adds. Nothing ties these signatures to the code: a change to a reply or to a stream
// operator must be repeated here by hand.
const char introspection[] = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
    <method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
    <method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/></method>
    <method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/><arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
    <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
    <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
    <method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps" direction="out"/><arg type="a(ias)" name="removedProps" direction="out"/></signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision" direction="out"/><arg type="i" name="parent" direction="out"/></signal>
    <signal name="ItemActivationRequested"><arg type="i" name="id" direction="out"/><arg type="u" name="timestamp" direction="out"/></signal>
  </interface>
)xml";

QList<int> intList(const QVariant& value) {
    // An integer array from the bus may arrive still packed in a QDBusArgument, which has to be
    // unpacked by qdbus_cast; a value that is already a list is taken as it is.
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QList<int>>(value.value<QDBusArgument>());
    }
    return value.value<QList<int>>();
}

} // namespace

QVariantMap DBusMenuExporter::properties(const TrayMenuEntry& entry, const QStringList& only) {
    QVariantMap all;
    // Id 0 is the root, which has no label of its own. Callers pass a default-constructed
    // TrayMenuEntry for it, so they rely on that entry's id being 0.
    if (entry.id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (entry.separator) {
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        all.insert(QStringLiteral("label"), dbusLabel(entry.label));
        if (entry.checkable) {
            all.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            all.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
        }
        if (!entry.shortcut.isEmpty()) {
            all.insert(QStringLiteral("shortcut"), shortcutValue(entry.shortcut));
        }
        if (!entry.iconPng.isEmpty()) {
            all.insert(QStringLiteral("icon-data"), entry.iconPng);
        }
    }
    // Only what differs from dbusmenu's defaults (enabled, visible).
    if (!entry.enabled) {
        all.insert(QStringLiteral("enabled"), false);
    }
    if (!entry.visible) {
        all.insert(QStringLiteral("visible"), false);
    }
    if (only.isEmpty()) {
        return all;
    }
    // Names without a value are left out rather than filled with a default: asking an enabled item
    // for "label" and "enabled" returns the label alone.
    QVariantMap some;
    for (const QString& name : only) {
        if (const auto it = all.constFind(name); it != all.constEnd()) {
            some.insert(name, it.value());
        }
    }
    return some;
}

// The allowance is kept by reference, so it must outlive the exporter.
DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, CallAllowance& allowance, QObject* parent)
    : QDBusVirtualObject(parent), m_bus(std::move(bus)), m_allowance(allowance) {
    registerTypes();
}

void DBusMenuExporter::emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

void DBusMenuExporter::setEntries(const QList<TrayMenuEntry>& entries) {
    // The new list is in place before any signal goes out, so a panel that reads the menu in
    // response gets the new entries.
    const QList<TrayMenuEntry> before = std::exchange(m_entries, entries);
    bool sameItems = before.size() == entries.size();
    for (qsizetype i = 0; sameItems && i < entries.size(); ++i) {
        // Compared position by position, so a mere change of order counts as a new layout, and so
        // does an item that turns into a separator. Labels, check marks and the like do not.
        sameItems = before.at(i).id == entries.at(i).id &&
                    before.at(i).separator == entries.at(i).separator;
    }
    if (!sameItems) {
        // The revision is raised before it is sent, and GetLayout replies with the same number. It
        // starts at 1, so the first change of layout announces 2. The 0 is the root, meaning the
        // whole menu is to be read again.
        emitSignal(QStringLiteral("LayoutUpdated"), {++m_revision, 0});
        return;
    }
    QList<ItemProperties> updated;
    QList<ItemRemovedProperties> removed;
    // Both lists have the same length and the same ids from here on, which is what makes indexing
    // them together valid.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (before.at(i) == entries.at(i)) {
            continue;
        }
        const QVariantMap now = properties(entries.at(i));
        const QVariantMap then = properties(before.at(i));
        updated.append({entries.at(i).id, now});
        QStringList dropped;
        for (auto it = then.constBegin(); it != then.constEnd(); ++it) {
            // A property back at its default is absent from the new map, so it must be named as
            // removed. When a disabled item becomes enabled, "enabled" is in the old map only;
            // without this a panel would go on showing it greyed out.
            if (!now.contains(it.key())) {
                dropped.append(it.key());
            }
        }
        if (!dropped.isEmpty()) {
            removed.append({entries.at(i).id, dropped});
        }
    }
    // Checking this list alone is enough: an item enters the removed list only after it was added
    // to this one.
    if (!updated.isEmpty()) {
        emitSignal(QStringLiteral("ItemsPropertiesUpdated"),
                   {QVariant::fromValue(updated), QVariant::fromValue(removed)});
    }
}

// The pointer leads into m_entries and is valid only until the next setEntries. The root is not
// looked up here, so callers deal with id 0 first.
const TrayMenuEntry* DBusMenuExporter::entry(int id) const {
    for (const TrayMenuEntry& e : m_entries) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

QVariant DBusMenuExporter::layout(int parent, int depth, const QStringList& only) const {
    // (ia{sv}av): the item, its properties and its children, each child in a variant.
    const auto item = [&only](const TrayMenuEntry& e, const QList<TrayMenuEntry>* children) {
        QDBusArgument node;
        node.beginStructure();
        node << e.id << properties(e, only);
        node.beginArray(QMetaType::fromType<QDBusVariant>());
        if (children) {
            for (const TrayMenuEntry& child : *children) {
                QDBusArgument leaf;
                leaf.beginStructure();
                leaf << child.id << properties(child, only);
                // A leaf still needs its empty child array, because the structure has three fields
                // at every level.
                leaf.beginArray(QMetaType::fromType<QDBusVariant>());
                leaf.endArray();
                leaf.endStructure();
                node << QDBusVariant(QVariant::fromValue(leaf));
            }
        }
        node.endArray();
        node.endStructure();
        return QVariant::fromValue(node);
    };
    // The menu is one level deep, so depth matters only as zero or not: -1 and 5 both give the
    // root with all its items, 0 gives the root alone.
    if (parent == 0) {
        return item(TrayMenuEntry{}, depth == 0 ? nullptr : &m_entries);
    }
    const TrayMenuEntry* e = entry(parent);
    // An unknown id gives an invalid QVariant, which handleMessage turns into an error reply.
    return e ? item(*e, nullptr) : QVariant();
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    // Panels announce the menu by AboutToShow or by this event, so both lead to the same signal.
    // The event itself is still passed on below.
    if (id == 0 && eventId == u"opened") {
        Q_EMIT aboutToShow();
    }
    Q_EMIT event(id, eventId);
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
    // Returning false tells Qt the message was not handled here; true means it needs no further
    // dispatch.
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    if (!withinAllowance(m_allowance, connection, message)) {
        // A call over the allowance counts as handled, so it is dropped before any reply is built
        // or signal emitted.
        return true;
    }
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (message.interface() == propertiesInterface) {
        const auto value = [](const QString& name) -> QVariant {
            if (name == u"Version") {
                // Unsigned, because the interface declares Version as "u"; a plain 3 would travel
                // as "i".
                return 3u;
            }
            if (name == u"TextDirection") {
                return QStringLiteral("ltr");
            }
            if (name == u"Status") {
                return QStringLiteral("normal");
            }
            if (name == u"IconThemePath") {
                // An empty list is still a valid QVariant, so Get answers it with an empty array
                // and not with UnknownProperty.
                return QStringList();
            }
            return {};
        };
        if (member == u"Get" && arguments.value(0).toString() == interface) {
            const QVariant v = value(arguments.value(1).toString());
            if (v.isValid()) {
                answer(connection, message, {QVariant::fromValue(QDBusVariant(v))});
            } else {
                answerError(connection, message,
                            QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                            QStringLiteral("No such property"));
            }
        } else if (member == u"GetAll") {
            QVariantMap all;
            for (const char* name : {"Version", "TextDirection", "Status", "IconThemePath"}) {
                all.insert(QLatin1String(name), value(QLatin1String(name)));
            }
            answer(connection, message, {all});
        } else {
            answerError(connection, message, unknownMethod, QStringLiteral("No such method"));
        }
        return true;
    }
    if (message.interface() == introspectableInterface && member == u"Introspect") {
        answer(connection, message,
               {QStringLiteral("<node>\n") + introspect(path) + QStringLiteral("</node>\n")});
        return true;
    }
    // D-Bus lets a caller leave out the interface, in which case the member name alone decides
    // below.
    if (!message.interface().isEmpty() && message.interface() != interface) {
        answerError(connection, message, unknownMethod, QStringLiteral("No such method"));
        return true;
    }
    // The argument count is part of each match, since at() needs the index to exist. A known
    // method with the wrong number of arguments ends in the last branch as an unknown method.
    if (member == u"GetLayout" && arguments.size() == 3) {
        const QVariant tree = layout(arguments.at(0).toInt(), arguments.at(1).toInt(),
                                     arguments.at(2).toStringList());
        if (tree.isValid()) {
            answer(connection, message, {m_revision, tree});
        } else {
            answerError(connection, message, invalidArgs, QStringLiteral("No such item"));
        }
    } else if (member == u"GetGroupProperties" && arguments.size() == 2) {
        const QList<int> ids = intList(arguments.at(0));
        const QStringList only = arguments.at(1).toStringList();
        QList<ItemProperties> found;
        // Walks the entries and not the ids, so the reply follows menu order, an id asked for
        // twice appears once, and an unknown one is left out. An empty id list selects every item,
        // but the root only comes when 0 is named.
        for (const TrayMenuEntry& e : m_entries) {
            if (ids.isEmpty() || ids.contains(e.id)) {
                found.append({e.id, properties(e, only)});
            }
        }
        if (ids.contains(0)) {
            found.prepend({0, properties(TrayMenuEntry{}, only)});
        }
        answer(connection, message, {QVariant::fromValue(found)});
    } else if (member == u"GetProperty" && arguments.size() == 2) {
        const int id = arguments.at(0).toInt();
        const TrayMenuEntry* e = id == 0 ? nullptr : entry(id);
        // An unknown id gives an empty map, so a missing item and a missing property share the
        // error below.
        const QVariantMap all = id == 0 ? properties(TrayMenuEntry{})
                                : e     ? properties(*e)
                                        : QVariantMap();
        const auto it = all.constFind(arguments.at(1).toString());
        if (it != all.constEnd()) {
            answer(connection, message, {QVariant::fromValue(QDBusVariant(it.value()))});
        } else {
            answerError(connection, message, invalidArgs, QStringLiteral("No such property"));
        }
    } else if (member == u"Event" && arguments.size() == 4) {
        const int id = arguments.at(0).toInt();
        // The root is accepted although it is not in m_entries, since panels send "opened" and
        // "closed" for it.
        if (id != 0 && !entry(id)) {
            answerError(connection, message, invalidArgs, QStringLiteral("No such item"));
        } else {
            handleEvent(id, arguments.at(1).toString());
            answer(connection, message);
        }
    } else if (member == u"AboutToShow" && arguments.size() == 1) {
        if (arguments.at(0).toInt() == 0) {
            Q_EMIT aboutToShow();
        }
        // The entries are current: the main thread hands over every change as it happens.
        answer(connection, message, {false});
    } else if (member == u"EventGroup" && arguments.size() == 1) {
        const auto events = qdbus_cast<QList<ItemEvent>>(arguments.at(0).value<QDBusArgument>());
        QList<int> unknown;
        bool first = true;
        for (const ItemEvent& e : events) {
            // Each event of a group is a call of its own to the allowance: a group of
            // thousands of clicks is no way around it.
            if (!std::exchange(first, false) && !m_allowance.take(message.service())) {
                break;
            }
            if (e.id != 0 && !entry(e.id)) {
                unknown.append(e.id);
            } else {
                handleEvent(e.id, e.eventId);
            }
        }
        answer(connection, message, {QVariant::fromValue(unknown)});
    } else if (member == u"AboutToShowGroup" && arguments.size() == 1) {
        const QList<int> ids = intList(arguments.at(0));
        QList<int> unknown;
        for (const int id : ids) {
            if (id == 0) {
                Q_EMIT aboutToShow();
            } else if (!entry(id)) {
                unknown.append(id);
            }
        }
        // The first list names menus to be read again and is empty for the same reason AboutToShow
        // answers false; the second holds the ids not found.
        answer(connection, message,
               {QVariant::fromValue(QList<int>()), QVariant::fromValue(unknown)});
    } else {
        answerError(connection, message, unknownMethod, QStringLiteral("No such method"));
    }
    return true;
}

QString DBusMenuExporter::introspect(const QString&) const {
    return QString::fromLatin1(introspection);
}

} // namespace orivox::menubar
