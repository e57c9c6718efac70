#pragma once

#include "platform/keys/EventMonitors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orivox::platform::keys {

// The dictation shortcut through the desktop's GlobalShortcuts portal (KDE Plasma, GNOME
// 48 and later, Hyprland): the desktop binds the chord and tells us its press and release,
// whichever application is in front, with no access to the input devices. Main thread.
//
// Plasma 5.27 and 6.0 bind the shortcuts named in CreateSession's options and ignore
// BindShortcuts (it only opens System Settings); later desktops bind through BindShortcuts,
// some with a dialog. So the session is created with them, and BindShortcuts is called
// only where the session came up without them. The session token is what the desktop files
// the binding under (KDE: the kglobalaccel component), so it never changes: a later run
// finds the binding the user may have changed in the desktop's settings.
class PortalShortcutSource : public QObject {
    Q_OBJECT

public:
    enum class State { starting, bound, failed };
    // The shortcut went down (first Activated) or up (Deactivated); repeats never arrive.
    using Sink = std::function<void(bool down)>;

    static constexpr auto sessionToken = "orivox";
    static constexpr auto shortcutId = "dictation";

    PortalShortcutSource(QDBusConnection bus, Sink sink, std::function<void()> stateChanged);
    ~PortalShortcutSource() override;

    // The chord to propose; none keeps the session but lets its presses pass unreported
    // (while the recorder listens or dictation is off). A different chord opens a new
    // session under the same token, proposing it.
    void bind(std::optional<KeyCombination> combination);

    [[nodiscard]] State state() const { return m_state; }
    // As the desktop describes what it bound ("Ctrl+Alt+Space"), or the chord we proposed
    // where it says nothing.
    [[nodiscard]] const QString& trigger() const { return m_trigger; }
    // Why there is no shortcut, one sentence; empty unless failed.
    [[nodiscard]] const QString& problem() const { return m_problem; }

    // The chord in the shortcuts format portals take ("CTRL+ALT+space"); empty for a key
    // it has no name for.
    [[nodiscard]] static QString xdgTrigger(const KeyCombination& combination);
    // The chord as Qt's key combination, as KDE's kglobalaccel files it; 0 where xdgTrigger
    // is empty.
    [[nodiscard]] static int qtKeyCombination(const KeyCombination& combination);
    // Where failed because another action of the desktop holds the chord: that action, in
    // the desktop's words ("“Peek at Desktop” (KWin)"); empty otherwise.
    [[nodiscard]] const QString& heldBy() const { return m_heldBy; }

private Q_SLOTS:
    void activated(const QDBusMessage& signal);
    void deactivated(const QDBusMessage& signal);

private:
    [[nodiscard]] bool isOurs(const QDBusMessage& signal) const;
    // Asks KDE's kglobalaccel, where it runs, whether another action holds the chord, then
    // opens the session where none does.
    void checkHolder();
    [[nodiscard]] static QString otherHolder(const QVariant& infos);
    void open();
    void setBoundOrUnbound();
    void closeSession();
    void listBound();
    void bindThroughDialog();
    // Takes what a reply's "shortcuts" says was bound; false when ours is not among them.
    bool takeBound(const QVariant& shortcuts);
    void setState(State state, QString problem = {});
    [[nodiscard]] QVariant shortcutsArgument() const;

    QDBusConnection m_bus;
    Sink m_sink;
    std::function<void()> m_stateChanged;
    std::optional<KeyCombination> m_wanted;
    std::optional<KeyCombination> m_proposed;
    QString m_sessionPath;
    State m_state = State::starting;
    QString m_trigger;
    QString m_problem;
    QString m_heldBy;
    bool m_unbound = false;
    bool m_down = false;
    bool m_opening = false;
    // Plasma 5.27 leaves ListShortcuts unanswered in some versions.
    QTimer m_listPatience;
    int m_generation = 0;
};

} // namespace orivox::platform::keys
