#include "platform/keys/PortalShortcutSource.h"

#include "platform/KeyEvent.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeysLog.h"
#include "platform/keys/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QList>
#include <QPair>

#include <linux/input-event-codes.h>

#include <array>
#include <utility>

namespace {
// One entry of the a(sa{sv}) shortcut lists the portal takes and gives.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
} // namespace

namespace orivox::platform::keys {

namespace {

constexpr auto shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int listPatienceMs = 3000;

// clang-format off
constexpr std::array<std::pair<quint16, const char*>, 69> keysymNames{{
    {KEY_A, "a"}, {KEY_B, "b"}, {KEY_C, "c"}, {KEY_D, "d"}, {KEY_E, "e"}, {KEY_F, "f"},
    {KEY_G, "g"}, {KEY_H, "h"}, {KEY_I, "i"}, {KEY_J, "j"}, {KEY_K, "k"}, {KEY_L, "l"},
    {KEY_M, "m"}, {KEY_N, "n"}, {KEY_O, "o"}, {KEY_P, "p"}, {KEY_Q, "q"}, {KEY_R, "r"},
    {KEY_S, "s"}, {KEY_T, "t"}, {KEY_U, "u"}, {KEY_V, "v"}, {KEY_W, "w"}, {KEY_X, "x"},
    {KEY_Y, "y"}, {KEY_Z, "z"},
    {KEY_0, "0"}, {KEY_1, "1"}, {KEY_2, "2"}, {KEY_3, "3"}, {KEY_4, "4"}, {KEY_5, "5"},
    {KEY_6, "6"}, {KEY_7, "7"}, {KEY_8, "8"}, {KEY_9, "9"},
    {KEY_SPACE, "space"}, {KEY_ENTER, "Return"}, {KEY_TAB, "Tab"}, {KEY_BACKSPACE, "BackSpace"},
    {KEY_F1, "F1"}, {KEY_F2, "F2"}, {KEY_F3, "F3"}, {KEY_F4, "F4"}, {KEY_F5, "F5"},
    {KEY_F6, "F6"}, {KEY_F7, "F7"}, {KEY_F8, "F8"}, {KEY_F9, "F9"}, {KEY_F10, "F10"},
    {KEY_F11, "F11"}, {KEY_F12, "F12"},
    {KEY_INSERT, "Insert"}, {KEY_DELETE, "Delete"}, {KEY_HOME, "Home"}, {KEY_END, "End"},
    {KEY_PAGEUP, "Prior"}, {KEY_PAGEDOWN, "Next"}, {KEY_LEFT, "Left"}, {KEY_RIGHT, "Right"},
    {KEY_UP, "Up"}, {KEY_DOWN, "Down"},
    {KEY_MINUS, "minus"}, {KEY_EQUAL, "equal"}, {KEY_COMMA, "comma"}, {KEY_DOT, "period"},
    {KEY_SLASH, "slash"}, {KEY_SEMICOLON, "semicolon"}, {KEY_GRAVE, "grave"},
}};
// clang-format on

QList<PortalShortcut> shortcutList(const QVariant& value) {
    QList<PortalShortcut> list;
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> list;
    }
    return list;
}

} // namespace

QString PortalShortcutSource::xdgTrigger(const KeyCombination& combination) {
    if (combination.modifierFlags & ModifierFlag::function) {
        return {}; // Fn never reaches the compositor
    }
    const std::optional<quint16> evdev = evdevCode(combination.keyCode);
    const auto* named = evdev
                            ? std::find_if(keysymNames.begin(), keysymNames.end(),
                                           [&](const auto& entry) { return entry.first == *evdev; })
                            : keysymNames.end();
    if (named == keysymNames.end()) {
        return {};
    }
    QStringList parts;
    if (combination.modifierFlags & ModifierFlag::control) {
        parts << QStringLiteral("CTRL");
    }
    if (combination.modifierFlags & ModifierFlag::option) {
        parts << QStringLiteral("ALT");
    }
    if (combination.modifierFlags & ModifierFlag::shift) {
        parts << QStringLiteral("SHIFT");
    }
    if (combination.modifierFlags & ModifierFlag::command) {
        parts << QStringLiteral("LOGO");
    }
    parts << QString::fromLatin1(named->second);
    return parts.join(QLatin1Char('+'));
}

PortalShortcutSource::PortalShortcutSource(QDBusConnection bus, Sink sink,
                                           std::function<void()> stateChanged)
    : m_bus(std::move(bus)), m_sink(std::move(sink)), m_stateChanged(std::move(stateChanged)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    const QString service = QString::fromLatin1(portalService);
    const QString path = QString::fromLatin1(portalPath);
    const QString interface = QString::fromLatin1(shortcutsInterface);
    // Taken as whole messages: the session and the id are all that matter, and a desktop
    // that adds arguments still reaches us.
    m_bus.connect(service, path, interface, QStringLiteral("Activated"), this,
                  SLOT(activated(QDBusMessage)));
    m_bus.connect(service, path, interface, QStringLiteral("Deactivated"), this,
                  SLOT(deactivated(QDBusMessage)));
    m_listPatience.setSingleShot(true);
    connect(&m_listPatience, &QTimer::timeout, this, [this] {
        // No answer: the session holds what CreateSession proposed (Plasma 5.27).
        m_trigger = xdgTrigger(*m_proposed);
        setState(State::bound);
    });
}

PortalShortcutSource::~PortalShortcutSource() {
    closeSession();
}

void PortalShortcutSource::bind(std::optional<KeyCombination> combination) {
    m_wanted = combination;
    if (!combination) {
        if (m_down) {
            m_down = false;
            m_sink(false);
        }
        if (!m_proposed) {
            setState(State::failed,
                     QStringLiteral("the shortcut has no key for the desktop to bind; record one "
                                    "such as Ctrl+Alt+Space"));
        }
        return;
    }
    if (m_proposed == combination && (m_opening || m_state != State::failed)) {
        return;
    }
    if (xdgTrigger(*combination).isEmpty()) {
        closeSession();
        m_proposed = combination;
        setState(State::failed,
                 QStringLiteral("the desktop can't bind this shortcut; record one with a key, "
                                "such as Ctrl+Alt+Space"));
        return;
    }
    closeSession();
    m_proposed = combination;
    open();
}

void PortalShortcutSource::closeSession() {
    ++m_generation; // answers to the old session's requests are dropped
    m_listPatience.stop();
    m_opening = false;
    if (m_sessionPath.isEmpty()) {
        return;
    }
    m_bus.asyncCall(QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), m_sessionPath,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_sessionPath.clear();
}

QVariant PortalShortcutSource::shortcutsArgument() const {
    const QList<PortalShortcut> shortcuts{
        {QString::fromLatin1(shortcutId),
         {{QStringLiteral("description"), QStringLiteral("Dictate with Orivox")},
          {QStringLiteral("preferred_trigger"), xdgTrigger(*m_proposed)}}}};
    return QVariant::fromValue(shortcuts);
}

void PortalShortcutSource::open() {
    m_opening = true;
    setState(State::starting);
    const int generation = m_generation;
    const QVariantMap options{
        {QStringLiteral("session_handle_token"), QString::fromLatin1(sessionToken)},
        {QStringLiteral("shortcuts"), shortcutsArgument()}};
    qCDebug(lcKeys).noquote() << "GlobalShortcuts: opening a session proposing"
                              << xdgTrigger(*m_proposed);
    requestPortal(
        m_bus, QString::fromLatin1(shortcutsInterface), QStringLiteral("CreateSession"), {options},
        this, [this, generation](const PortalResponse& response) {
            if (generation != m_generation) {
                return;
            }
            m_opening = false;
            if (!response.ok()) {
                setState(State::failed,
                         response.error.isEmpty()
                             ? QStringLiteral("the desktop refused a shortcut session")
                             : QStringLiteral("the desktop offers no global shortcuts (%1)")
                                   .arg(response.error));
                return;
            }
            const QVariant handle = response.results.value(QStringLiteral("session_handle"));
            m_sessionPath = handle.canConvert<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
            if (m_sessionPath.isEmpty()) {
                m_sessionPath = portalSessionPath(m_bus, QString::fromLatin1(sessionToken));
            }
            listBound();
        });
}

void PortalShortcutSource::listBound() {
    const int generation = m_generation;
    m_listPatience.start(listPatienceMs);
    requestPortal(m_bus, QString::fromLatin1(shortcutsInterface), QStringLiteral("ListShortcuts"),
                  {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariantMap{}}, this,
                  [this, generation](const PortalResponse& response) {
                      if (generation != m_generation || !m_listPatience.isActive()) {
                          return;
                      }
                      m_listPatience.stop();
                      if (response.ok() &&
                          takeBound(response.results.value(QStringLiteral("shortcuts")))) {
                          setState(State::bound);
                          return;
                      }
                      bindThroughDialog();
                  });
}

void PortalShortcutSource::bindThroughDialog() {
    const int generation = m_generation;
    requestPortal(
        m_bus, QString::fromLatin1(shortcutsInterface), QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), shortcutsArgument(), QString(),
         QVariantMap{}},
        this, [this, generation](const PortalResponse& response) {
            if (generation != m_generation) {
                return;
            }
            if (response.ok() && takeBound(response.results.value(QStringLiteral("shortcuts")))) {
                setState(State::bound);
            } else if (response.code == 1) {
                setState(State::failed, QStringLiteral("the shortcut was declined in the desktop's "
                                                       "dialog"));
            } else {
                setState(State::failed, QStringLiteral("the desktop bound no shortcut for Orivox"));
            }
        });
}

bool PortalShortcutSource::takeBound(const QVariant& shortcuts) {
    for (const PortalShortcut& shortcut : shortcutList(shortcuts)) {
        if (shortcut.id == QLatin1String(shortcutId)) {
            const QString described =
                shortcut.properties.value(QStringLiteral("trigger_description")).toString();
            m_trigger = described.isEmpty() ? xdgTrigger(*m_proposed) : described;
            return true;
        }
    }
    return false;
}

void PortalShortcutSource::setState(State state, QString problem) {
    if (state == m_state && problem == m_problem) {
        return;
    }
    m_state = state;
    m_problem = std::move(problem);
    if (m_stateChanged) {
        m_stateChanged();
    }
}

bool PortalShortcutSource::isOurs(const QDBusMessage& signal) const {
    const QVariantList arguments = signal.arguments();
    return arguments.size() >= 2 &&
           arguments.at(0).value<QDBusObjectPath>().path() == m_sessionPath &&
           !m_sessionPath.isEmpty() && arguments.at(1).toString() == QLatin1String(shortcutId);
}

void PortalShortcutSource::activated(const QDBusMessage& signal) {
    // Key repeat sends Activated again while the chord is held.
    if (!isOurs(signal) || m_down || !m_wanted) {
        return;
    }
    m_down = true;
    m_sink(true);
}

void PortalShortcutSource::deactivated(const QDBusMessage& signal) {
    if (!isOurs(signal) || !m_down) {
        return;
    }
    m_down = false;
    m_sink(false);
}

} // namespace orivox::platform::keys
