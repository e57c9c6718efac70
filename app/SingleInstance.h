#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace orivox {

// One Orivox per user session. The first instance holds an advisory lock (released by the
// kernel when the process ends, however it ends) and listens on a local socket beside it;
// a later launch finds the lock taken, asks the running instance to come to the front and
// exits.
//
// Both live in a folder only this user can enter: $XDG_RUNTIME_DIR, or, when that is
// unset, missing or not private, "orivox-<uid>" in the temporary folder ($TMPDIR or
// /tmp), made with mode 0700 and used only while it is a directory of this user that
// nobody else may enter.
//
// The socket is the only way in from outside, so what it takes from a client is bounded:
// one line of at most maxMessageBytes within clientPatienceMs, from at most maxClients
// clients at a time; anything else is dropped.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, unavailable };

    static constexpr qint64 maxMessageBytes = 64;
    static constexpr int clientPatienceMs = 2000;
    static constexpr int maxClients = 8;

    SingleInstance();
    ~SingleInstance() override;

    // Takes the lock. Returns primary when this process is now the one instance;
    // secondary after telling the running one to come forward; unavailable when neither
    // works (no private folder for the lock) — then Orivox runs without the guard.
    [[nodiscard]] Role claim();

    // Called on the primary whenever a later launch asked it to come forward.
    void onReopenRequested(std::function<void()> handler) { m_onReopen = std::move(handler); }
    // Called on the primary when a later launch with ORIVOX_OPEN_SETTINGS=1 asked for the
    // settings window (that launch asks for this instead of coming forward).
    void onSettingsRequested(std::function<void()> handler) { m_onSettings = std::move(handler); }

    // Whether a launch that finds Orivox running asks it to come forward (the default) or
    // only stands down. Set before claim().
    void setAsksRunningInstance(bool asks) { m_asksRunningInstance = asks; }
    // Called on the primary when a client sent the command `name` (a word of the
    // instance's protocol, such as "paste-last").
    void onCommand(const QByteArray& name, std::function<void()> handler) {
        m_commands.insert(name, std::move(handler));
    }
    // From a later process that does not want to become the instance: sends `name` to
    // the running one. False when none runs (or it did not take the message).
    [[nodiscard]] bool sendCommand(const QByteArray& name) const;

    // Empty when there is no private folder to hold them.
    [[nodiscard]] const QString& socketPath() const { return m_socketPath; }

private:
    bool listen();
    void serve(QLocalSocket* socket);
    [[nodiscard]] bool notifyRunningInstance() const;

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    int m_clients = 0;
    bool m_asksRunningInstance = true;
    std::function<void()> m_onReopen;
    std::function<void()> m_onSettings;
    QHash<QByteArray, std::function<void()>> m_commands;
};

} // namespace orivox
