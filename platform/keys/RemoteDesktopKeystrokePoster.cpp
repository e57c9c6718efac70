/*
 * Types a paste chord through the desktop's RemoteDesktop portal. A post() either sends its
 * keystroke at once or queues it while three portal requests run in turn: CreateSession,
 * SelectDevices, Start. Once the session has started, the queue is emptied through send(), which
 * breaks each chord into single key transitions, and these go out one D-Bus call at a time. A
 * failure in any of the three steps drops the queue and closes the session, and a later post
 * begins again. The token from a successful start is saved on disk and offered at the next one.
 */
#include "platform/keys/KeysLog.h"
#include "platform/keys/PortalRequest.h"
#include "platform/keys/PosterBackends.h"

#include "platform/KeyEvent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>
#include <utility>

namespace orivox::platform::keys {

namespace {

constexpr auto remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
// The only device type asked for; no pointer access is requested.
constexpr uint keyboardDevice = 1;
// Kept until the user revokes it: GNOME then asks once instead of at every start.
constexpr uint persistUntilRevoked = 2;

// X keysyms: the portal turns them into whatever key the current layout has for them, so
// the chord pastes on layouts where V is not where it is on a US keyboard.
constexpr int keysymShift = 0xffe1;
constexpr int keysymShiftRight = 0xffe2;
constexpr int keysymControl = 0xffe3;
constexpr int keysymControlRight = 0xffe4;
constexpr int keysymAlt = 0xffe9;
constexpr int keysymAltRight = 0xffea;
constexpr int keysymSuper = 0xffeb;
constexpr int keysymSuperRight = 0xffec;
constexpr int keysymInsert = 0xff63;
constexpr int keysymV = 0x0076;
// In the same numbering as KeyCode::v, since both are matched against Keystroke::keyCode.
constexpr quint16 insertKeyCode = 0x72;

// Keys outside this table have no keysym here, and post() turns them down before a session is
// opened for them.
std::optional<int> keysymFor(quint16 keyCode) {
    switch (keyCode) {
    case KeyCode::v: return keysymV;
    case insertKeyCode: return keysymInsert;
    default: return std::nullopt;
    }
}

// Being a QObject lets it serve as the context of the portal and D-Bus callbacks, which capture
// this.
class RemoteDesktopKeystrokePoster final : public QObject, public KeystrokePoster {
public:
    RemoteDesktopKeystrokePoster(QDBusConnection bus, QString tokenFile)
        : m_bus(std::move(bus)), m_tokenFile(std::move(tokenFile)) {}

    // m_session is empty when no session was created or fail() has already closed it; then there
    // is nothing to close.
    ~RemoteDesktopKeystrokePoster() override {
        if (!m_session.isEmpty()) {
            m_bus.asyncCall(QDBusMessage::createMethodCall(
                QString::fromLatin1(portalService), m_session,
                QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        }
    }

    // Nothing here asks the desktop which window is in front, so the answer is none every time,
    // and knowsEveryFrontWindow() tells callers so.
    std::optional<WindowClass> frontWindowClass() override { return std::nullopt; }
    bool knowsEveryFrontWindow() const override { return false; }

    // True means accepted, not typed: the session may still be opening, and a refusal that comes
    // later shows only in the log and in the false returned by the next call.
    bool post(const Keystroke& keystroke) override {
        const std::optional<int> key = keysymFor(keystroke.keyCode);
        if (!key || !m_bus.isConnected()) {
            return false;
        }
        switch (m_state) {
        case State::started: send(keystroke); return true;
        // Two pastes made while the desktop is still asking the user are both kept and typed in
        // order once it agrees.
        case State::opening: m_queued.append(keystroke); return true;
        case State::closed:
            // Queued before the requests go out, because the callback of Start types whatever
            // m_queued holds.
            m_queued.append(keystroke);
            open();
            return true;
        case State::failed:
            // Reported by this paste; the next one asks the desktop again.
            m_state = State::closed;
            return false;
        }
        return false;
    }

private:
    // open() leads from closed to opening, start() from there to started, and fail() to failed;
    // the next post() turns failed back into closed.
    enum class State { closed, opening, started, failed };

    // For Ctrl+V, seven of the eight modifier keysyms are released (all but the left Control),
    // then Control down, V down, V up, Control up: eleven calls in all.
    void send(const Keystroke& keystroke) {
        QList<int> modifiers;
        if (keystroke.modifierFlags & ModifierFlag::control) {
            modifiers.append(keysymControl);
        }
        if (keystroke.modifierFlags & ModifierFlag::shift) {
            modifiers.append(keysymShift);
        }
        if (keystroke.modifierFlags & ModifierFlag::option) {
            modifiers.append(keysymAlt);
        }
        if (keystroke.modifierFlags & ModifierFlag::command) {
            modifiers.append(keysymSuper);
        }
        // The desktop does not say which keys the user holds, and the shortcut that ended
        // the dictation (Ctrl+Alt+Space, say) is often still down: its modifiers would turn
        // the paste into another chord. Every modifier the chord does not use is let go
        // first; a release of a key that is up changes nothing.
        for (int keysym : {keysymControl, keysymControlRight, keysymAlt, keysymAltRight,
                           keysymSuper, keysymSuperRight, keysymShift, keysymShiftRight}) {
            // The list holds left-hand keysyms only, so a right Control the user holds is let go
            // even when the chord itself uses Control.
            if (!modifiers.contains(keysym)) {
                notify(keysym, false);
            }
        }
        // Calls on one connection reach the portal in the order sent; nothing is waited for.
        for (int keysym : modifiers) {
            notify(keysym, true);
        }
        // keysymFor() has a value here, since post() let no other key code through to send() or
        // the queue.
        notify(*keysymFor(keystroke.keyCode), true);
        notify(*keysymFor(keystroke.keyCode), false);
        // Released in the reverse of the order pressed, after the key itself is up.
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) {
            notify(*it, false);
        }
    }

    // The portal handles calls on worker threads, so calls sent together can reach the
    // compositor in another order (a key's release before its press, and the target then
    // repeats it): each one goes once the one before has been answered.
    void notify(int keysym, bool down) {
        // Only an idle queue needs a push; otherwise the answer to the call under way fetches this
        // transition in its turn.
        m_keys.append({keysym, down});
        if (!m_inFlight) {
            sendNextKey();
        }
    }

    void sendNextKey() {
        if (m_keys.isEmpty()) {
            // The one place where the flag is cleared, so that the next notify() starts the chain
            // again.
            m_inFlight = false;
            return;
        }
        m_inFlight = true;
        const auto [keysym, down] = m_keys.takeFirst();
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
            QString::fromLatin1(remoteDesktopInterface), QStringLiteral("NotifyKeyboardKeysym"));
        // The portal method takes a signed keysym and an unsigned state, hence the cast of the 1
        // (pressed) or 0 (released).
        call.setArguments({QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{}, keysym,
                           uint(down ? 1 : 0)});
        // Owned by this object, so no answer is handled after it is gone.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    // A refused key does not stop the chain: the releases queued behind it must
                    // still go out, or a modifier would stay down.
                    if (w->isError()) {
                        qCWarning(lcKeys).noquote()
                            << "RemoteDesktop portal: a key was refused:" << w->error().message();
                    }
                    sendNextKey();
                });
    }

    // Shared by the three steps of opening. The queued keystrokes are dropped rather than kept, so
    // they are not typed into some other window after a later start.
    void fail(const QString& why) {
        qCWarning(lcKeys).noquote()
            << "RemoteDesktop portal:" << why << "- the paste was not typed";
        m_state = State::failed;
        m_queued.clear();
        // Empty when CreateSession itself failed; after a refusal in a later step the session
        // exists and has to be closed.
        if (!m_session.isEmpty()) {
            m_bus.asyncCall(QDBusMessage::createMethodCall(
                QString::fromLatin1(portalService), m_session,
                QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
            m_session.clear();
        }
    }

    void open() {
        m_state = State::opening;
        // Kept for the callback too, which can work out the session's path from it.
        const QString token = portalToken("paste");
        requestPortal(
            m_bus, QString::fromLatin1(remoteDesktopInterface), QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("session_handle_token"), token}}}, this,
            [this, token](const PortalResponse& response) {
                if (!response.ok()) {
                    fail(response.error.isEmpty() ? QStringLiteral("no session") : response.error);
                    return;
                }
                const QVariant handle = response.results.value(QStringLiteral("session_handle"));
                // The handle is accepted both as an object path and as a plain string.
                m_session = handle.canConvert<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
                if (m_session.isEmpty()) {
                    m_session = portalSessionPath(m_bus, token);
                }
                selectKeyboard();
            });
    }

    void selectKeyboard() {
        QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                            {QStringLiteral("persist_mode"), persistUntilRevoked}};
        // Without a saved token the option is left out altogether.
        if (const QString restore = readToken(); !restore.isEmpty()) {
            options.insert(QStringLiteral("restore_token"), restore);
        }
        requestPortal(m_bus, QString::fromLatin1(remoteDesktopInterface),
                      QStringLiteral("SelectDevices"),
                      {QVariant::fromValue(QDBusObjectPath(m_session)), options}, this,
                      [this](const PortalResponse& response) {
                          if (!response.ok()) {
                              fail(QStringLiteral("the keyboard was refused"));
                              return;
                          }
                          start();
                      });
    }

    void start() {
        requestPortal(m_bus, QString::fromLatin1(remoteDesktopInterface), QStringLiteral("Start"),
                      {QVariant::fromValue(QDBusObjectPath(m_session)), QString(), QVariantMap{}},
                      this, [this](const PortalResponse& response) {
                          if (!response.ok()) {
                              fail(response.code == 1
                                       ? QStringLiteral("remote control was declined")
                                       : QStringLiteral("remote control did not start"));
                              return;
                          }
                          const QString restore =
                              response.results.value(QStringLiteral("restore_token")).toString();
                          // A start that returns no token leaves the saved one as it is.
                          if (!restore.isEmpty()) {
                              writeToken(restore);
                          }
                          qCDebug(lcKeys) << "RemoteDesktop portal: session started";
                          m_state = State::started;
                          // Takes the keystrokes out of the member first, so m_queued is already
                          // empty while they are being sent.
                          const auto queued = std::exchange(m_queued, {});
                          for (const Keystroke& keystroke : queued) {
                              send(keystroke);
                          }
                      });
    }

    // Empty when there is no file to read, which selectKeyboard() takes as having no token.
    QString readToken() const {
        QFile file(m_tokenFile);
        if (m_tokenFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.read(4096)).trimmed();
    }

    void writeToken(const QString& token) const {
        if (m_tokenFile.isEmpty()) {
            return;
        }
        QDir().mkpath(QFileInfo(m_tokenFile).absolutePath());
        // QSaveFile replaces the old file only at commit(), so a write that fails halfway leaves
        // the previous token in place.
        QSaveFile file(m_tokenFile);
        if (file.open(QIODevice::WriteOnly)) {
            // Set before the token is written, so other users cannot read it at any point.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(token.toUtf8());
            file.commit();
        }
    }

    QDBusConnection m_bus;
    QString m_tokenFile;
    // Object path of the session; empty until CreateSession has answered and again after fail().
    QString m_session;
    State m_state = State::closed;
    QList<Keystroke> m_queued;
    // Transitions not yet sent, as keysym and whether it goes down.
    QList<std::pair<int, bool>> m_keys;
    bool m_inFlight = false;
};

} // namespace

QString remoteDesktopTokenFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset and an empty variable count the same: with the home directory /home/user the result
    // is /home/user/.local/state/orivox/remote-desktop-token.
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/orivox/remote-desktop-token");
}

std::unique_ptr<KeystrokePoster> makeRemoteDesktopKeystrokePoster(QString tokenFile) {
    return std::make_unique<RemoteDesktopKeystrokePoster>(QDBusConnection::sessionBus(),
                                                          std::move(tokenFile));
}

} // namespace orivox::platform::keys
