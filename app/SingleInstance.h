#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace orivox {

// One Orivox per user session. The first instance holds an advisory lock (released by the
// kernel when the process ends, however it ends) and listens on a local socket beside it;
// a later launch finds the lock taken, asks the running instance to come to the front and
// exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, unavailable };

    // Socket and lock live in $XDG_RUNTIME_DIR (or the temporary folder, named per user).
    SingleInstance();
    ~SingleInstance() override;

    // Takes the lock. Returns primary when this process is now the one instance;
    // secondary after telling the running one to come forward; unavailable when neither
    // works (no writable runtime folder) — then Orivox runs without the guard.
    [[nodiscard]] Role claim();

    // Called on the primary whenever a later launch asked it to come forward.
    void onReopenRequested(std::function<void()> handler) { m_onReopen = std::move(handler); }

    [[nodiscard]] const QString& socketPath() const { return m_socketPath; }

private:
    bool listen();
    [[nodiscard]] bool notifyRunningInstance() const;

    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
    std::function<void()> m_onReopen;
};

} // namespace orivox
