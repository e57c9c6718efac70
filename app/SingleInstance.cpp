#include "SingleInstance.h"

#include "AppLog.h"
#include "platform/AppIdentity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orivox {

namespace {
const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
const QByteArray settingsMessage = QByteArrayLiteral("settings\n");
// A primary that has just taken the lock may not be listening yet.
constexpr int connectPatienceMs = 3000;

// Why `path` cannot hold the lock, or empty when it is a directory (not a link) owned by
// this user that no one else may enter: no other user can then take the lock, replace
// the socket or listen in its place.
QString privateFolderProblem(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return QStringLiteral("not a directory");
    }
    if (st.st_uid != ::geteuid()) {
        return QStringLiteral("owned by another user");
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return QStringLiteral("open to other users");
    }
    return {};
}

QString instanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString problem = privateFolderProblem(runtime);
        if (problem.isEmpty()) {
            return runtime;
        }
        qCWarning(lcApp).noquote() << QStringLiteral("XDG_RUNTIME_DIR %1 is unusable (%2); using a "
                                                     "folder in %3")
                                          .arg(runtime, problem, QDir::tempPath());
        // Not handed on: a tool Orivox starts (gsettings through dconf) would create a
        // missing one, and the next launch would then find a folder of its own there and
        // take a second lock instead of reaching this instance.
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // The temporary folder is shared by all users: a folder of our own, named per user.
    const QString fallback = QDir::tempPath() + QStringLiteral("/orivox-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcApp).noquote() << "cannot make" << fallback << ':' << std::strerror(errno);
        return {};
    }
    const QString problem = privateFolderProblem(fallback);
    if (!problem.isEmpty()) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("cannot keep the instance lock in %1 (%2)").arg(fallback, problem);
        return {};
    }
    return fallback;
}
} // namespace

SingleInstance::SingleInstance() {
    const QString folder = instanceFolder();
    if (!folder.isEmpty()) {
        m_socketPath =
            folder + QLatin1Char('/') + platform::applicationIdentifier + QStringLiteral(".socket");
        m_lockPath =
            folder + QLatin1Char('/') + platform::applicationIdentifier + QStringLiteral(".lock");
    }
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

SingleInstance::Role SingleInstance::claim() {
    if (m_lockPath.isEmpty()) {
        qCWarning(lcApp) << "running without the single-instance guard";
        return Role::unavailable;
    }
    const QByteArray lockPath = QFile::encodeName(m_lockPath);
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        qCWarning(lcApp).noquote()
            << "cannot open the instance lock" << m_lockPath << ':' << std::strerror(errno)
            << "- running without the single-instance guard";
        return Role::unavailable;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        if (!m_asksRunningInstance) {
            qCDebug(lcApp) << "Orivox already runs; leaving it as it is";
            return Role::secondary;
        }
        if (notifyRunningInstance()) {
            qCDebug(lcApp) << "Orivox already runs; asked it to come forward";
            return Role::secondary;
        }
        // The holder does not answer: it is hung or still starting far too slowly. Two
        // instances would fight over the shortcut, so stand down all the same.
        qCWarning(lcApp).noquote()
            << "another Orivox holds" << m_lockPath << "but does not answer; not starting";
        return Role::secondary;
    }
    if (!listen()) {
        qCWarning(lcApp).noquote()
            << "cannot listen on" << m_socketPath << "- running without the single-instance guard";
        return Role::unavailable;
    }
    qCDebug(lcApp).noquote() << "the one instance; listening on" << m_socketPath;
    return Role::primary;
}

bool SingleInstance::listen() {
    // Holding the lock proves that a socket file left here belongs to an instance that
    // crashed, so it can go.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            if (m_clients >= maxClients) {
                qCDebug(lcApp) << "too many instance clients at once; dropping one";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket) {
    ++m_clients;
    connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket never holds more than one message's worth; the kernel makes a client
    // that sends more wait, until it is dropped below.
    socket->setReadBufferSize(maxMessageBytes);
    auto* patience = new QTimer(socket);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, socket, [socket] {
        qCDebug(lcApp) << "instance client sent no message in time; dropping it";
        socket->abort();
        socket->deleteLater();
    });
    patience->start(clientPatienceMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->canReadLine()) {
            const QByteArray line = socket->readLine(maxMessageBytes + 1);
            if (line == reopenMessage) {
                if (m_onReopen) {
                    m_onReopen();
                }
            } else if (line == settingsMessage) {
                if (m_onSettings) {
                    m_onSettings();
                }
            } else if (const auto command = m_commands.constFind(line.chopped(1));
                       line.endsWith('\n') && command != m_commands.constEnd()) {
                command.value()();
            } else {
                qCDebug(lcApp) << "instance client sent an unknown message; dropping it";
            }
        } else if (socket->bytesAvailable() < maxMessageBytes) {
            return; // the rest of the line is still on its way
        } else {
            qCDebug(lcApp) << "instance client sent too much; dropping it";
        }
        // One message per connection.
        socket->abort();
        socket->deleteLater();
    });
}

bool SingleInstance::sendCommand(const QByteArray& name) const {
    if (m_socketPath.isEmpty() || name.size() + 1 > maxMessageBytes) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectPatienceMs)) {
        return false;
    }
    socket.write(name + '\n');
    const bool sent = socket.waitForBytesWritten(1000);
    // The instance drops the connection once it has read the line.
    socket.waitForDisconnected(1000);
    return sent;
}

bool SingleInstance::notifyRunningInstance() const {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < connectPatienceMs) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(qEnvironmentVariableIntValue("ORIVOX_OPEN_SETTINGS") == 1 ? settingsMessage
                                                                                   : reopenMessage);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace orivox
