#include "SingleInstance.h"

#include "platform/AppIdentity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orivox {

namespace {
const QByteArray kReopenMessage = QByteArrayLiteral("reopen\n");
// A primary that has just taken the lock may not be listening yet.
constexpr int kConnectPatienceMs = 3000;

QString runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return QString::fromLocal8Bit(runtime);
    }
    // Without a runtime folder the temporary one is shared by all users: name it per user.
    return QDir::tempPath();
}

QString stem() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        return platform::applicationIdentifier;
    }
    return platform::applicationIdentifier + QStringLiteral("-%1").arg(::getuid());
}
} // namespace

SingleInstance::SingleInstance()
    : m_socketPath(runtimeFolder() + QLatin1Char('/') + stem() + QStringLiteral(".socket")),
      m_lockPath(runtimeFolder() + QLatin1Char('/') + stem() + QStringLiteral(".lock")) {}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

SingleInstance::Role SingleInstance::claim() {
    const QByteArray lockPath = QFile::encodeName(m_lockPath);
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        return Role::unavailable;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        if (notifyRunningInstance()) {
            return Role::secondary;
        }
        // The holder does not answer: it is hung or still starting far too slowly. Two
        // instances would fight over the shortcut, so stand down all the same.
        return Role::secondary;
    }
    return listen() ? Role::primary : Role::unavailable;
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
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    if (socket->readLine() == kReopenMessage && m_onReopen) {
                        m_onReopen();
                    }
                }
            });
        }
    });
    return true;
}

bool SingleInstance::notifyRunningInstance() const {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kConnectPatienceMs) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kReopenMessage);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace orivox
