/*
 * Gets one chord bound by the desktop and passes its press and release to the sink. bind starts a
 * chain of asynchronous steps: checkHolder asks kglobalaccel who has the chord, open creates the
 * session, listBound reads what the session holds, and bindThroughDialog runs only where that list
 * lacks our shortcut. Each step captures m_generation and its answer is dropped if closeSession
 * has raised the number since, so a new chord can interrupt the chain anywhere. Outcomes go
 * through setState; the Activated and Deactivated signals arrive separately and are matched
 * against m_sessionPath.
 */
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
// Writes the fields in the order of the (sa{sv}) signature: id, then properties. The reading
// operator below must keep the same order.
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
// How long listBound waits for an answer before the session is taken to hold the proposed chord.
constexpr int listPatienceMs = 3000;

// The keys a portal can be asked to bind: the name in its shortcuts format (xkb keysym
// names) and Qt's key, which kglobalaccel files bindings under.
struct BindableKey {
    // The Linux input code, which bindableKey searches by.
    quint16 evdev;
    const char* keysym;
    int qtKey;
};
// clang-format off
constexpr std::array<BindableKey, 69> bindableKeys{{
    {KEY_A, "a", Qt::Key_A}, {KEY_B, "b", Qt::Key_B}, {KEY_C, "c", Qt::Key_C},
    {KEY_D, "d", Qt::Key_D}, {KEY_E, "e", Qt::Key_E}, {KEY_F, "f", Qt::Key_F},
    {KEY_G, "g", Qt::Key_G}, {KEY_H, "h", Qt::Key_H}, {KEY_I, "i", Qt::Key_I},
    {KEY_J, "j", Qt::Key_J}, {KEY_K, "k", Qt::Key_K}, {KEY_L, "l", Qt::Key_L},
    {KEY_M, "m", Qt::Key_M}, {KEY_N, "n", Qt::Key_N}, {KEY_O, "o", Qt::Key_O},
    {KEY_P, "p", Qt::Key_P}, {KEY_Q, "q", Qt::Key_Q}, {KEY_R, "r", Qt::Key_R},
    {KEY_S, "s", Qt::Key_S}, {KEY_T, "t", Qt::Key_T}, {KEY_U, "u", Qt::Key_U},
    {KEY_V, "v", Qt::Key_V}, {KEY_W, "w", Qt::Key_W}, {KEY_X, "x", Qt::Key_X},
    {KEY_Y, "y", Qt::Key_Y}, {KEY_Z, "z", Qt::Key_Z},
    {KEY_0, "0", Qt::Key_0}, {KEY_1, "1", Qt::Key_1}, {KEY_2, "2", Qt::Key_2},
    {KEY_3, "3", Qt::Key_3}, {KEY_4, "4", Qt::Key_4}, {KEY_5, "5", Qt::Key_5},
    {KEY_6, "6", Qt::Key_6}, {KEY_7, "7", Qt::Key_7}, {KEY_8, "8", Qt::Key_8},
    {KEY_9, "9", Qt::Key_9},
    {KEY_SPACE, "space", Qt::Key_Space}, {KEY_ENTER, "Return", Qt::Key_Return},
    {KEY_TAB, "Tab", Qt::Key_Tab}, {KEY_BACKSPACE, "BackSpace", Qt::Key_Backspace},
    {KEY_F1, "F1", Qt::Key_F1}, {KEY_F2, "F2", Qt::Key_F2}, {KEY_F3, "F3", Qt::Key_F3},
    {KEY_F4, "F4", Qt::Key_F4}, {KEY_F5, "F5", Qt::Key_F5}, {KEY_F6, "F6", Qt::Key_F6},
    {KEY_F7, "F7", Qt::Key_F7}, {KEY_F8, "F8", Qt::Key_F8}, {KEY_F9, "F9", Qt::Key_F9},
    {KEY_F10, "F10", Qt::Key_F10}, {KEY_F11, "F11", Qt::Key_F11}, {KEY_F12, "F12", Qt::Key_F12},
    {KEY_INSERT, "Insert", Qt::Key_Insert}, {KEY_DELETE, "Delete", Qt::Key_Delete},
    {KEY_HOME, "Home", Qt::Key_Home}, {KEY_END, "End", Qt::Key_End},
    {KEY_PAGEUP, "Prior", Qt::Key_PageUp}, {KEY_PAGEDOWN, "Next", Qt::Key_PageDown},
    {KEY_LEFT, "Left", Qt::Key_Left}, {KEY_RIGHT, "Right", Qt::Key_Right},
    {KEY_UP, "Up", Qt::Key_Up}, {KEY_DOWN, "Down", Qt::Key_Down},
    {KEY_MINUS, "minus", Qt::Key_Minus}, {KEY_EQUAL, "equal", Qt::Key_Equal},
    {KEY_COMMA, "comma", Qt::Key_Comma}, {KEY_DOT, "period", Qt::Key_Period},
    {KEY_SLASH, "slash", Qt::Key_Slash}, {KEY_SEMICOLON, "semicolon", Qt::Key_Semicolon},
    {KEY_GRAVE, "grave", Qt::Key_QuoteLeft},
}};
// clang-format on

const BindableKey* bindableKey(const KeyCombination& combination) {
    // Null means the chord can't be proposed at all. Both xdgTrigger and qtKeyCombination start
    // here, so they accept exactly the same chords.
    if (combination.modifierFlags & ModifierFlag::function) {
        return nullptr; // Fn never reaches the compositor
    }
    // A key code without an evdev code takes the same way out as one missing from the table: the
    // end iterator, and so null.
    const std::optional<quint16> evdev = evdevCode(combination.keyCode);
    const auto* found = evdev ? std::find_if(bindableKeys.begin(), bindableKeys.end(),
                                             [&](const auto& key) { return key.evdev == *evdev; })
                              : bindableKeys.end();
    return found == bindableKeys.end() ? nullptr : found;
}

// KDE's shortcut daemon, which the KDE portal binds through. Plasma 5.27's portal reports a
// preferred trigger that another action already holds as bound although kglobalaccel left
// Orivox's action without a key, and from then on keeps that empty binding whatever a
// later session proposes: so a chord is proposed there only once nobody holds it.
constexpr auto kglobalaccelService = "org.kde.kglobalaccel";
constexpr auto kglobalaccelPath = "/kglobalaccel";
constexpr auto kglobalaccelInterface = "org.kde.KGlobalAccel";

// A reply without the entry, or with a value of another kind, gives an empty list, which takeBound
// treats as our shortcut not being there.
QList<PortalShortcut> shortcutList(const QVariant& value) {
    QList<PortalShortcut> list;
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> list;
    }
    return list;
}

} // namespace

// Modifiers come in a fixed order with the key last, so a chord has one spelling only. Shift and
// command with Page Up give "SHIFT+LOGO+Prior": the key goes by its keysym name, not by its label.
// A chord without modifiers is the bare key name.
QString PortalShortcutSource::xdgTrigger(const KeyCombination& combination) {
    const BindableKey* key = bindableKey(combination);
    if (!key) {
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
    parts << QString::fromLatin1(key->keysym);
    return parts.join(QLatin1Char('+'));
}

// Qt keeps modifiers in bits above the key code, so OR joins them without loss. Control and option
// with A: 0x41 | 0x04000000 | 0x08000000 = 0x0C000041.
int PortalShortcutSource::qtKeyCombination(const KeyCombination& combination) {
    const BindableKey* key = bindableKey(combination);
    if (!key) {
        return 0;
    }
    int qt = key->qtKey;
    if (combination.modifierFlags & ModifierFlag::control) {
        qt |= Qt::ControlModifier;
    }
    if (combination.modifierFlags & ModifierFlag::option) {
        qt |= Qt::AltModifier;
    }
    if (combination.modifierFlags & ModifierFlag::shift) {
        qt |= Qt::ShiftModifier;
    }
    if (combination.modifierFlags & ModifierFlag::command) {
        qt |= Qt::MetaModifier;
    }
    return qt;
}

PortalShortcutSource::PortalShortcutSource(QDBusConnection bus, Sink sink,
                                           std::function<void()> stateChanged)
    : m_bus(std::move(bus)), m_sink(std::move(sink)), m_stateChanged(std::move(stateChanged)) {
    // Both types must be registered before a shortcut list can be sent: without this QtDBus has no
    // way to marshal the QVariant that shortcutsArgument builds.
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
    // m_proposed is set whenever this fires: the timer starts only in listBound, which bind leads
    // to after setting it, and closeSession stops the timer.
    connect(&m_listPatience, &QTimer::timeout, this, [this] {
        // No answer: the session holds what CreateSession proposed (Plasma 5.27).
        m_trigger = xdgTrigger(*m_proposed);
        setState(State::bound);
    });
}

PortalShortcutSource::~PortalShortcutSource() {
    closeSession();
}

// Every call drops the old holder first, so heldBy() can't outlive the chord it was about. What
// follows has four cases: no chord, the chord already proposed, a chord the portal has no name
// for, and a new chord to open a session for.
void PortalShortcutSource::bind(std::optional<KeyCombination> combination) {
    m_wanted = combination;
    m_heldBy.clear();
    if (!combination) {
        // The chord is being held while reporting stops. The sink is told of a release now, since
        // the real one will find m_down false and be ignored.
        if (m_down) {
            m_down = false;
            m_sink(false);
        }
        // With an earlier proposal the session and its state stay as they are, so that binding the
        // same chord again costs no new session.
        if (!m_proposed) {
            setState(State::failed,
                     QStringLiteral("the shortcut has no key for the desktop to bind; record one "
                                    "such as Ctrl+Alt+Space"));
        }
        return;
    }
    // Nothing to do while this chord is being opened or is bound. After a failure the same chord
    // falls through and is tried afresh, for instance once its other holder has let it go.
    if (m_proposed == combination && (m_opening || m_state != State::failed)) {
        return;
    }
    // The old session has to go here too, or the desktop would keep reporting the previous chord.
    // m_proposed takes the new one although it can't be bound.
    if (xdgTrigger(*combination).isEmpty()) {
        closeSession();
        m_proposed = combination;
        setState(State::failed,
                 QStringLiteral("the desktop can't bind this shortcut; record one with a key, "
                                "such as Ctrl+Alt+Space"));
        return;
    }
    // Closing comes before the new proposal, since it raises m_generation: answers still on their
    // way about the old chord are then told apart from those about this one.
    closeSession();
    m_proposed = combination;
    checkHolder();
}

void PortalShortcutSource::checkHolder() {
    m_opening = true;
    setState(State::starting);
    // Copied now and compared when the answer comes; the two differ if bind has moved on to
    // another chord in between.
    const int generation = m_generation;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kglobalaccelService), QString::fromLatin1(kglobalaccelPath),
        QString::fromLatin1(kglobalaccelInterface), QStringLiteral("getGlobalShortcutsByKey"));
    call.setArguments({qtKeyCombination(*m_proposed)});
    // Where KDE's daemon is not running, asking must not start it.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != m_generation) {
                    return;
                }
                const QDBusMessage reply = w->reply();
                // No kglobalaccel (not KDE): the portal says itself what it bound.
                const QString holder = reply.type() == QDBusMessage::ReplyMessage
                                           ? otherHolder(reply.arguments().value(0))
                                           : QString();
                // An error reply, an unreadable one and a list naming only our own component all
                // end up here as an empty holder, and the session is opened.
                if (holder.isEmpty()) {
                    open();
                    return;
                }
                // These are set before setState because it may call m_stateChanged at once, and
                // that callback can read heldBy() or call bind again.
                m_opening = false;
                m_heldBy = holder;
                setState(State::failed, QStringLiteral("the desktop already uses %1 for %2")
                                            .arg(xdgTrigger(*m_proposed), holder));
            });
}

// Names the first entry that belongs to a component other than ours, or gives an empty string when
// there is none. Our own entry is passed over because a binding left from an earlier run must not
// block itself.
QString PortalShortcutSource::otherHolder(const QVariant& infos) {
    // a(ssssssaiai): action id, action name, component id, component name, context id,
    // context name, keys, default keys.
    if (!infos.canConvert<QDBusArgument>()) {
        return {};
    }
    const QDBusArgument argument = infos.value<QDBusArgument>();
    QString holder;
    argument.beginArray();
    // Every entry is read to its end even once a holder is found: the argument is a forward-only
    // stream, and endArray belongs after the last element.
    while (!argument.atEnd()) {
        QString action, actionName, component, componentName, context, contextName;
        QList<int> keys, defaults;
        argument.beginStructure();
        argument >> action >> actionName >> component >> componentName >> context >> contextName >>
            keys >> defaults;
        argument.endStructure();
        // Ids stand in for names the desktop left empty: action "peek" of component "kwin" with no
        // names gives “peek” (kwin).
        if (holder.isEmpty() && component != QLatin1String(sessionToken)) {
            holder = QStringLiteral("\u201c%1\u201d (%2)")
                         .arg(actionName.isEmpty() ? action : actionName,
                              componentName.isEmpty() ? component : componentName);
        }
    }
    argument.endArray();
    return holder;
}

// Raises the generation even when no session exists yet, because a holder query or CreateSession
// may still be waiting for its answer. State, trigger and proposal are left alone; the caller sets
// what comes next.
void PortalShortcutSource::closeSession() {
    ++m_generation; // answers to the old session's requests are dropped
    m_listPatience.stop();
    m_opening = false;
    if (m_sessionPath.isEmpty()) {
        return;
    }
    // The answer is not waited for, which also lets the destructor use this.
    m_bus.asyncCall(QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), m_sessionPath,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_sessionPath.clear();
}

// The same one-entry list goes to CreateSession and to BindShortcuts, so both kinds of desktop get
// the same id and chord. Needs m_proposed to be set. The trigger is only a preference: what was
// really bound is read back by takeBound.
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
    // Cleared for the new session, so that an empty binding found in an earlier one doesn't count
    // against this chord.
    m_unbound = false;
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
            // Two different failures: with an error text the D-Bus call itself failed, as where
            // the interface doesn't exist; without one the portal answered, but with a code other
            // than 0.
            if (!response.ok()) {
                setState(State::failed,
                         response.error.isEmpty()
                             ? QStringLiteral("the desktop refused a shortcut session")
                             : QStringLiteral("the desktop offers no global shortcuts (%1)")
                                   .arg(response.error));
                return;
            }
            // The handle is accepted as an object path or as a plain string. If neither gives a
            // path, it is derived from our bus name and token: for ":1.42" it ends in
            // /session/1_42/orivox. Without a path isOurs would match no signal.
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

// Ends in one of three ways: our shortcut is listed and its binding is taken over, the answer
// lacks it or is an error and BindShortcuts follows, or the timer runs out first and the proposed
// chord counts as bound.
void PortalShortcutSource::listBound() {
    const int generation = m_generation;
    m_listPatience.start(listPatienceMs);
    requestPortal(m_bus, QString::fromLatin1(shortcutsInterface), QStringLiteral("ListShortcuts"),
                  {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariantMap{}}, this,
                  [this, generation](const PortalResponse& response) {
                      // A stopped timer means the wait is over and the state already set to bound;
                      // an answer this late must not reopen the question with a dialog.
                      if (generation != m_generation || !m_listPatience.isActive()) {
                          return;
                      }
                      m_listPatience.stop();
                      if (response.ok() &&
                          takeBound(response.results.value(QStringLiteral("shortcuts")))) {
                          setBoundOrUnbound();
                          return;
                      }
                      bindThroughDialog();
                  });
}

// No timer runs here, unlike in listBound, since the user may take any length of time over a
// dialog. Until the answer comes the state stays at starting.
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
            // A granted request whose list lacks our id is no success: it falls through to the
            // last branch, as code 1 is kept for the user's own refusal.
            if (response.ok() && takeBound(response.results.value(QStringLiteral("shortcuts")))) {
                setBoundOrUnbound();
            } else if (response.code == 1) {
                setState(State::failed, QStringLiteral("the shortcut was declined in the desktop's "
                                                       "dialog"));
            } else {
                setState(State::failed, QStringLiteral("the desktop bound no shortcut for Orivox"));
            }
        });
}

// True means our id is listed, not that it has a key; setBoundOrUnbound tells these apart through
// m_unbound. With "Ctrl+Alt+Space" as description that text becomes the trigger, with an empty one
// m_unbound is set, and with none at all the proposed chord is shown as bound.
bool PortalShortcutSource::takeBound(const QVariant& shortcuts) {
    for (const PortalShortcut& shortcut : shortcutList(shortcuts)) {
        if (shortcut.id == QLatin1String(shortcutId)) {
            const QVariant described =
                shortcut.properties.value(QStringLiteral("trigger_description"));
            // Present but empty: the desktop keeps the shortcut with no key (KDE, after a
            // proposal it could not bind, or the user cleared it in its settings).
            m_unbound = described.isValid() && described.toString().isEmpty();
            m_trigger = described.isValid() ? described.toString() : xdgTrigger(*m_proposed);
            return true;
        }
    }
    return false;
}

void PortalShortcutSource::setBoundOrUnbound() {
    if (m_unbound) {
        setState(State::failed, QStringLiteral("the desktop keeps Orivox's shortcut without a key; "
                                               "give it one in the desktop's shortcut settings"));
    } else {
        setState(State::bound);
    }
}

// Notifies only when the state or its reason changes, so a second failure with another reason is
// still reported. Both members are set before the callback, which may read them or call bind. A
// new m_trigger alone causes no notice, so callers set it before calling this.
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

// The size is checked first, so the two at() calls stay in range. The test for an empty
// m_sessionPath matters because a first argument that is no object path also reads as empty, and
// would match while no session is open.
bool PortalShortcutSource::isOurs(const QDBusMessage& signal) const {
    const QVariantList arguments = signal.arguments();
    return arguments.size() >= 2 &&
           arguments.at(0).value<QDBusObjectPath>().path() == m_sessionPath &&
           !m_sessionPath.isEmpty() && arguments.at(1).toString() == QLatin1String(shortcutId);
}

// m_wanted is what silences an open session: after bind with no chord the desktop still sends
// presses, and they end here.
void PortalShortcutSource::activated(const QDBusMessage& signal) {
    // Key repeat sends Activated again while the chord is held.
    if (!isOurs(signal) || m_down || !m_wanted) {
        return;
    }
    m_down = true;
    m_sink(true);
}

// Needs no look at m_wanted, since bind clears m_down when it takes the chord away. A release
// without a reported press is dropped, so the sink gets no up without a down before it.
void PortalShortcutSource::deactivated(const QDBusMessage& signal) {
    if (!isOurs(signal) || !m_down) {
        return;
    }
    m_down = false;
    m_sink(false);
}

} // namespace orivox::platform::keys
