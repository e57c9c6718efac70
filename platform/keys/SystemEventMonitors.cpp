/*
 * Feeds key events to registered monitors: global ones hear keys typed in other applications,
 * local ones those that reach our own windows. The first global monitor opens the key sources,
 * chosen by display server: X11 with evdev for the keys X cannot carry, or on Wayland either evdev
 * or the desktop's shortcut portal. Raw transitions from X11 and evdev pass through one shared
 * keyboard state, which turns them into events; the portal reports a whole chord, which is spelled
 * out as events here. A shortcut to grab may be set at any time and is handed over once the
 * sources have been tried.
 */
#include "platform/keys/EventMonitors.h"

#include "platform/keys/EvdevKeySource.h"
#include "platform/keys/KeyTranslation.h"
#include "platform/keys/KeyboardState.h"
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/KeysLog.h"
#include "platform/keys/LocalKeyFilter.h"
#include "platform/keys/PortalShortcutSource.h"
#include "platform/keys/X11KeySource.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QList>
#include <QPointer>

#include <linux/input-event-codes.h>

namespace orivox::platform {

namespace {

quint64 maskOf(KeyEvent::Type type) {
    switch (type) {
    case KeyEvent::Type::keyDown: return EventMask::keyDown;
    case KeyEvent::Type::keyUp: return EventMask::keyUp;
    case KeyEvent::Type::flagsChanged: return EventMask::flagsChanged;
    }
    // A type outside the enum matches no monitor's mask.
    return 0;
}

class SystemEventMonitors final : public EventMonitors {
public:
    explicit SystemEventMonitors(KeysEnvironment environment)
        : m_environment(std::move(environment)) {}

    // The filter calls back into this object, so it must be gone before the members are. QPointer
    // makes the delete harmless if the filter was destroyed earlier.
    ~SystemEventMonitors() override {
        if (m_filter && QCoreApplication::instance()) {
            QCoreApplication::instance()->removeEventFilter(m_filter);
        }
        delete m_filter;
    }

    // None when no source can deliver keys; the handler is then not kept, and the caller has to
    // ask again.
    std::optional<MonitorToken> addGlobalMonitor(quint64 mask, GlobalHandler handler) override {
        if (!startGlobalSources()) {
            return std::nullopt;
        }
        // One counter serves both lists, so a token is found in only one of them and
        // removeMonitor() can search both. Ids start at 1.
        const MonitorToken token{++m_lastId};
        m_global.append({token, mask, std::move(handler)});
        return token;
    }

    // Works without any global source, since these events come from the application's own event
    // loop.
    std::optional<MonitorToken> addLocalMonitor(quint64 mask, LocalHandler handler) override {
        if (!QCoreApplication::instance()) {
            return std::nullopt;
        }
        if (!m_filter) {
            // Created once, with the first local monitor, and kept after the last one is removed.
            // Whether Fn is held comes from m_state, which only the global sources feed, so it is
            // known only once they run.
            m_filter = new keys::LocalKeyFilter(
                [this](const KeyEvent& event) { return dispatchLocal(event); },
                [this] { return m_state.isHeld(KEY_FN); });
            QCoreApplication::instance()->installEventFilter(m_filter);
        }
        const MonitorToken token{++m_lastId};
        m_local.append({token, mask, std::move(handler)});
        return token;
    }

    // May be called from inside a handler: the dispatch loops walk a copy and check each token
    // against the live list before calling it.
    void removeMonitor(MonitorToken token) override {
        m_global.removeIf([&](const Global& g) { return g.token == token; });
        m_local.removeIf([&](const Local& l) { return l.token == token; });
    }

    void setGrabbedShortcut(std::optional<KeyCombination> combination) override {
        // Setting the same shortcut again must not make the source take or bind it anew.
        if (combination == m_grab) {
            return;
        }
        m_grab = combination;
        applyGrab();
    }

    // False until the first global monitor has opened the sources, as m_evdev is null before that.
    bool canObserveFunctionKey() const override { return m_evdev && m_evdev->reportsKey(KEY_FN); }

    // Asks in order of precedence: X11, then the portal, then evdev. With X11 open the answer is
    // X11 even though an evdev source for the extra keys runs beside it.
    ShortcutRoute shortcutRoute() const override {
        using Kind = ShortcutRoute::Kind;
        if (m_x11) {
            return {Kind::x11, {}, {}, {}};
        }
        if (m_portal) {
            switch (m_portal->state()) {
            case keys::PortalShortcutSource::State::starting: return {Kind::starting, {}, {}, {}};
            case keys::PortalShortcutSource::State::bound:
                return {Kind::portal, {}, m_portal->trigger(), {}};
            case keys::PortalShortcutSource::State::failed:
                return {Kind::none, m_portal->problem(), {}, m_portal->heldBy()};
            }
        }
        // Also reached on X11 when its key source did not open but evdev devices did.
        if (m_evdev && m_evdev->openDeviceCount() > 0) {
            return {Kind::evdev, {}, {}, {}};
        }
        return {Kind::none, m_noSourceReason, {}, {}};
    }

    // Listeners add up and cannot be taken back. They are called when the portal source reports a
    // change.
    void onShortcutRouteChanged(std::function<void()> changed) override {
        m_routeChanged.append(std::move(changed));
    }

    bool desktopBindsShortcut() const override { return m_portal != nullptr; }

private:
    struct Global {
        MonitorToken token;
        quint64 mask = 0;
        GlobalHandler handler;
    };
    struct Local {
        MonitorToken token;
        quint64 mask = 0;
        LocalHandler handler;
    };

    // Opens the sources once. Later calls do not probe again, but they do read the evdev device
    // count afresh, so the answer can differ from the first.
    bool startGlobalSources() {
        if (m_sourcesTried) {
            return m_x11 || m_portal || (m_evdev && m_evdev->openDeviceCount() > 0);
        }
        // Set before anything is opened, because applyGrab() at the end does nothing while it is
        // false.
        m_sourcesTried = true;
        // Evdev only listens and takes no key from the session, so its transitions are never
        // marked as grabbed.
        auto sink = [this](quint16 code, keys::KeyTransition transition) {
            keyTransition(code, transition, false);
        };
        switch (m_environment.displayServer) {
        case DisplayServer::x11:
            m_x11 = keys::X11KeySource::open(
                m_environment.x11Display,
                [this](quint16 code, keys::KeyTransition transition, bool grabbed) {
                    keyTransition(code, transition, grabbed);
                });
            if (m_x11) {
                // Keys already down when the source opens send no press to it, so they are entered
                // by hand; otherwise a modifier held at that moment would be missing from the
                // events that follow.
                for (quint16 code : m_x11->keysDown()) {
                    m_state.assumeHeld(code);
                }
            }
            // X delivers every key but those beyond its keycode range, Fn among them.
            m_evdev = std::make_unique<keys::EvdevKeySource>(
                m_environment.inputDevicesDirectory,
                [](quint16 code) { return !keys::fitsX11Keycode(code); }, sink);
            break;
        case DisplayServer::wayland: {
            // The preference counts only where portals exist; otherwise evdev is tried as usual.
            const bool preferPortal = m_environment.portals && m_environment.preferPortals;
            if (!preferPortal) {
                m_evdev = std::make_unique<keys::EvdevKeySource>(
                    m_environment.inputDevicesDirectory, [](quint16) { return true; }, sink);
            }
            // The order of the test matters: with preferPortal set, m_evdev was never created and
            // must not be asked for its count.
            if (m_environment.portals && (preferPortal || m_evdev->openDeviceCount() == 0)) {
                QDBusConnection bus = QDBusConnection::sessionBus();
                if (bus.isConnected()) {
                    // The portal takes over completely, so one press is not reported by two
                    // sources.
                    m_evdev.reset();
                    m_portal = std::make_unique<keys::PortalShortcutSource>(
                        bus, [this](bool down) { portalTransition(down); },
                        [this] { routeChanged(); });
                } else {
                    m_noSourceReason = QStringLiteral(
                        "no input device can be read and there is no session bus to ask the "
                        "desktop for a global shortcut");
                }
            }
            break;
        }
        case DisplayServer::none:
            m_noSourceReason = QStringLiteral("there is no X11 or Wayland display");
            qCDebug(keys::lcKeys) << "no X11 or Wayland session: keys typed in other applications"
                                  << "are not seen";
            break;
        }
        // Seen by callers only if evdev has no open device either, since shortcutRoute() looks
        // there first.
        if (m_environment.displayServer == DisplayServer::x11 && !m_x11) {
            m_noSourceReason = QStringLiteral("the X display lacks XInput 2");
        }
        if (m_evdev) {
            qCDebug(keys::lcKeys) << "evdev:" << m_evdev->openDeviceCount()
                                  << "keyboard devices open";
        }
        // Hands over a shortcut that was set before the sources existed.
        applyGrab();
        return m_x11 || m_portal || (m_evdev && m_evdev->openDeviceCount() > 0);
    }

    void routeChanged() {
        const auto listeners = m_routeChanged; // one may add another
        for (const auto& listener : listeners) {
            listener();
        }
    }

    // The desktop reports the chord as a whole; the monitors hear it as if typed: its
    // modifiers, then its key, and the reverse on release.
    void portalTransition(bool down) {
        // A release uses the chord that was pressed, not the current one: if the shortcut changes
        // from Ctrl+Space to Alt+Space while held, the monitors still hear Ctrl+Space go up. A
        // release without a press before it is ignored.
        const std::optional<KeyCombination> chord = down ? m_grab : m_portalChordDown;
        if (!chord) {
            return;
        }
        m_portalChordDown = down ? chord : std::nullopt;
        using Type = KeyEvent::Type;
        // For Ctrl+Alt+Space, a press gives flagsChanged with Ctrl and Alt, then keyDown for Space
        // with the same flags; a release gives keyUp for Space with those flags, then flagsChanged
        // with none.
        const QList<KeyEvent> events =
            down ? QList<KeyEvent>{{Type::flagsChanged, 0, chord->modifierFlags, false},
                                   {Type::keyDown, chord->keyCode, chord->modifierFlags, false}}
                 : QList<KeyEvent>{{Type::keyUp, chord->keyCode, chord->modifierFlags, false},
                                   {Type::flagsChanged, 0, 0, false}};
        for (const KeyEvent& event : events) {
            // Copied anew for each event, so a monitor added while the first is handled already
            // hears the second.
            const auto monitors = m_global;
            for (const Global& g : monitors) {
                // An earlier handler in this round may have removed this monitor, and the copy
                // would still hold it.
                if ((g.mask & maskOf(event.type)) && isGlobalInstalled(g.token)) {
                    g.handler(event);
                }
            }
        }
    }

    // An empty m_grab is passed on to X11 and the portal as well; that is how clearing the
    // shortcut reaches them.
    void applyGrab() {
        if (!m_sourcesTried) {
            return; // taken once the sources are open
        }
        if (m_x11) {
            m_x11->setGrab(m_grab);
        } else if (m_portal) {
            m_portal->bind(m_grab);
        } else if (m_grab) {
            // Wayland offers no grab of other applications' keys, and grabbing an evdev
            // device would take the whole keyboard from the session.
            qCDebug(keys::lcKeys).noquote()
                << "not grabbing" << keys::describe(*m_grab)
                << (m_environment.displayServer == DisplayServer::wayland
                        ? "- Wayland lets no application take keys from the others;"
                        : "- no X11 key source;")
                << "it also reaches the window in front";
        }
    }

    static bool ourWindowHasFocus() {
        // A plain QCoreApplication has no windows, so the cast fails and focus counts as
        // elsewhere.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               QGuiApplication::focusWindow() != nullptr;
    }

    void keyTransition(quint16 code, keys::KeyTransition transition, bool grabbed) {
        // Applied before the focus check below, so that the held keys stay right while the user
        // types in our own window. No event means the transition has nothing to report.
        const std::optional<KeyEvent> event = m_state.apply(code, transition);
        if (!event) {
            return;
        }
        // What reaches our focused window goes to the local monitors, as a key event
        // there; a global monitor sees only what is typed elsewhere (and what windows
        // never get at all: Fn, and keys our grab took).
        if (!grabbed && keys::fitsX11Keycode(code) && ourWindowHasFocus()) {
            return;
        }
        const auto monitors = m_global; // a handler may add or remove monitors
        for (const Global& g : monitors) {
            if ((g.mask & maskOf(event->type)) && isGlobalInstalled(g.token)) {
                g.handler(*event);
            }
        }
    }

    bool isGlobalInstalled(MonitorToken token) const {
        return std::any_of(m_global.cbegin(), m_global.cend(),
                           [&](const Global& g) { return g.token == token; });
    }
    bool isLocalInstalled(MonitorToken token) const {
        return std::any_of(m_local.cbegin(), m_local.cend(),
                           [&](const Local& l) { return l.token == token; });
    }

    // True when a local monitor swallowed the event.
    bool dispatchLocal(const KeyEvent& event) {
        // Monitors run in the order added, and each gets the event as the one before left it. The
        // mask is compared with the original type, and the first handler to return none ends the
        // chain.
        std::optional<KeyEvent> current = event;
        const auto monitors = m_local;
        for (const Local& l : monitors) {
            if ((l.mask & maskOf(event.type)) && isLocalInstalled(l.token)) {
                current = l.handler(*current);
                if (!current) {
                    return true;
                }
            }
        }
        return false;
    }

    KeysEnvironment m_environment;
    // Held keys as merged from X11 and evdev; the portal's chords do not pass through it.
    keys::KeyboardState m_state;
    bool m_sourcesTried = false;
    std::unique_ptr<keys::X11KeySource> m_x11;
    std::unique_ptr<keys::EvdevKeySource> m_evdev;
    std::unique_ptr<keys::PortalShortcutSource> m_portal;
    // The chord last reported as pressed by the portal, until its release.
    std::optional<KeyCombination> m_portalChordDown;
    // The default stands when evdev finds no device and no more specific reason was set.
    QString m_noSourceReason = QStringLiteral("no input device can be read");
    QList<std::function<void()>> m_routeChanged;
    std::optional<KeyCombination> m_grab;
    QPointer<keys::LocalKeyFilter> m_filter;
    QList<Global> m_global;
    QList<Local> m_local;
    quint64 m_lastId = 0;
};

} // namespace

// Reads the display server, portals and device directory from the running process; the overload
// below takes them from the caller.
std::unique_ptr<EventMonitors> makeSystemEventMonitors() {
    return makeSystemEventMonitors(KeysEnvironment::fromProcess());
}

std::unique_ptr<EventMonitors> makeSystemEventMonitors(const KeysEnvironment& environment) {
    return std::make_unique<SystemEventMonitors>(environment);
}

} // namespace orivox::platform
