/*
 * Puts into sentences how the shortcut reaches Orivox and how text is pasted. The shortcut's route
 * is asked of the monitors at each call, whereas the paste route is fixed at construction. A
 * change of the shortcut or of its route sends changed(), so that the note can be read again. The
 * sentence functions work from their arguments alone.
 */
#include "windows/shared/KeyRoutes.h"

#include "core/qml/QmlInstance.h"

#include "core/AppState.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace orivox {

KeyRoutes::KeyRoutes(AppState* state, platform::EventMonitors* monitors,
                     std::optional<platform::PasteRoute> paste, QObject* parent)
    : QObject(parent), m_state(state), m_monitors(monitors), m_paste(paste) {
    // With either pointer null nothing is connected, and shortcutNote() makes the same test before
    // it uses them.
    if (!m_state || !m_monitors) {
        return;
    }
    connect(m_state, &AppState::shortcutChanged, this, &KeyRoutes::changed);
    // The callback is not unregistered, so it may be called after this object is gone. It holds
    // the flag weakly and touches `this` only while the flag exists and is true.
    m_monitors->onShortcutRouteChanged([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); a && *a) {
            Q_EMIT changed();
        }
    });
}

// Cleared first, so a route change reported while the members are being destroyed sends no signal.
KeyRoutes::~KeyRoutes() {
    *m_alive = false;
}

void KeyRoutes::setInstance(KeyRoutes* routes) {
    QmlInstance<KeyRoutes>::set(routes);
}

KeyRoutes* KeyRoutes::create(QQmlEngine*, QJSEngine*) {
    if (!QmlInstance<KeyRoutes>::get()) {
        // Stands in when no instance was set: its shortcut note is empty and its accessibility
        // detail has no paste sentence. Being static it must stay in C++ ownership, or the QML
        // engine could delete it.
        static KeyRoutes unknown(nullptr, nullptr, std::nullopt);
        QJSEngine::setObjectOwnership(&unknown, QJSEngine::CppOwnership);
        return &unknown;
    }
    return QmlInstance<KeyRoutes>::forQml("KeyRoutes");
}

QString KeyRoutes::shortcutNote() const {
    if (!m_state || !m_monitors) {
        return {};
    }
    return shortcutSentence(m_monitors->shortcutRoute(), m_state->shortcut().displayName());
}

QString KeyRoutes::accessibilityDetail() const {
    const QString purpose = tr("Detects the shortcut and inserts at your cursor.");
    // No paste route given is not the same as PasteRoute::none: the first adds nothing, the second
    // adds a sentence.
    return m_paste ? purpose + QLatin1Char(' ') + pasteSentence(*m_paste) : purpose;
}

QString KeyRoutes::shortcutSentence(const platform::ShortcutRoute& route,
                                    const QString& shortcutName) {
    using Kind = platform::ShortcutRoute::Kind;
    // Without a default label a compiler can warn about a kind that is not handled; the return at
    // the end covers values outside the enum.
    switch (route.kind) {
    case Kind::x11: return {};
    case Kind::starting:
        // %1 is the shortcut's name, such as "Ctrl+Alt+Space".
        return tr("Asking the desktop to bind %1 for Orivox.").arg(shortcutName);
    case Kind::portal:
        if (route.trigger.isEmpty()) {
            return tr("The desktop binds Orivox's shortcut through its GlobalShortcuts portal. "
                      "Change it in the desktop's shortcut settings.");
        }
        // %1 is the chord in the desktop's own words, such as "Ctrl+Alt+Space".
        return tr("The desktop bound %1 to Orivox through its GlobalShortcuts portal. Change it "
                  "in the desktop's shortcut settings.")
            .arg(route.trigger);
    case Kind::evdev: return tr("Orivox sees the shortcut on the keyboards in /dev/input.");
    case Kind::none:
        // A known holder of the shortcut is named in preference to route.problem. The two-argument
        // arg() fills both places in one pass, so a "%2" inside the shortcut's name would not be
        // replaced.
        if (!route.heldBy.isEmpty()) {
            // %1 is the shortcut's name, %2 the desktop's action that holds it.
            return tr("The desktop already uses %1 for %2. Record another shortcut, or bind "
                      "\u201corivox --toggle\u201d to a key in the desktop's keyboard settings.")
                .arg(shortcutName, route.heldBy);
        }
        // %1 says why, in a few words.
        return tr("The shortcut works only in Orivox's own windows (%1). Bind \u201corivox "
                  "--toggle\u201d to a key in the desktop's keyboard settings, or join the "
                  "\u201cinput\u201d group.")
            .arg(route.problem);
    }
    return {};
}

QString KeyRoutes::pasteSentence(platform::PasteRoute route) {
    switch (route) {
    case platform::PasteRoute::xtest: return tr("Pastes through XTest.");
    case platform::PasteRoute::uinput: return tr("Pastes through a uinput keyboard.");
    case platform::PasteRoute::portal:
        return tr("Pastes through the desktop's RemoteDesktop portal.");
    case platform::PasteRoute::none: return tr("Nothing can paste without a display.");
    }
    return {};
}

QString KeyRoutes::homeNote(const QString& shortcutNote, bool accessibilityGranted,
                            const QString& accessibilityGuidance) {
    // Guidance is added only while access is not granted: the note "A." and guidance "B." give "A.
    // B.", an empty note gives "B.", and once granted only "A." is left.
    if (accessibilityGranted || accessibilityGuidance.isEmpty()) {
        return shortcutNote;
    }
    return shortcutNote.isEmpty() ? accessibilityGuidance
                                  : shortcutNote + QLatin1Char(' ') + accessibilityGuidance;
}

} // namespace orivox
