#include "services/deepgram/Actor.h"

#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

namespace orivox::deepgram {

using ConnectionError = DeepgramService::ConnectionError;
using ServiceError = DeepgramService::ServiceError;
using namespace std::chrono_literals;

namespace {

constexpr auto metadataWait = 1800ms;
constexpr auto metadataCheckInterval = 20ms;
// How long a closed socket may wait for the peer's close frame before it is dropped.
constexpr auto closingGrace = 5s;

std::optional<int> httpStatusIn(const QString& socketMessage) {
    // Qt reports a refused upgrade as text only ("… Unhandled http status code: 401 …").
    static const QRegularExpression pattern(QStringLiteral(R"(status code:?\s*(\d{3}))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(socketMessage);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

ConnectionError rejected(int status) {
    QString text;
    switch (status) {
    case 401:
        text = QStringLiteral("The speech service rejected the API key. Check it in Settings");
        break;
    case 402:
        text = QStringLiteral("The speech service account has no credit left. Add credit in "
                              "the provider's console");
        break;
    case 403:
        text = QStringLiteral("The speech service account doesn't have access to live "
                              "transcription");
        break;
    case 429:
        text = QStringLiteral("The speech service is getting too many requests. Try again in a "
                              "moment");
        break;
    default:
        if (status >= 500)
            text = QStringLiteral("The speech service is unavailable right now (HTTP %1)")
                       .arg(status);
        else
            text = QStringLiteral("The speech service refused the connection (HTTP %1)")
                       .arg(status);
    }
    return ConnectionError(ConnectionError::Reason::rejected, text, status);
}

} // namespace

ConnectionError connectionFailure(QAbstractSocket::SocketError error,
                                  const QString& socketMessage, bool wasOpen) {
    if (wasOpen)
        return ConnectionError(ConnectionError::Reason::lost,
                               QStringLiteral("The connection to the speech service was lost"));
    if (const std::optional<int> status = httpStatusIn(socketMessage))
        return rejected(*status);
    // An answer Qt could not place, e.g. 400, which it reads as a version mismatch.
    if (socketMessage.contains(QLatin1StringView("processHandshake")))
        return ConnectionError(ConnectionError::Reason::rejected,
                               QStringLiteral("The speech service refused the connection"));
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return ConnectionError(ConnectionError::Reason::timedOut,
                               QStringLiteral("The speech service didn't answer in time"));
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return ConnectionError(ConnectionError::Reason::insecure,
                               QStringLiteral("Couldn't set up a secure connection to the "
                                              "speech service"));
    case QAbstractSocket::HostNotFoundError:
        return ConnectionError(ConnectionError::Reason::unreachable,
                               QStringLiteral("Couldn't find the speech service. Check your "
                                              "internet connection"));
    default:
        return ConnectionError(ConnectionError::Reason::unreachable,
                               QStringLiteral("Couldn't reach the speech service"));
    }
}

Actor::Actor(QString endpoint) : m_endpoint(std::move(endpoint)) {}

Actor::~Actor() {
    // Sockets are children and go with us; pending finishes end as "not connected".
    m_finishes.clear();
}

bool Actor::isCurrent(quint64 generation) const {
    return m_socket && m_socket->generation == generation;
}

void Actor::start(const QString& apiKey, int sampleRate,
                  DeepgramService::TranscriptHandler handler,
                  DeepgramService::FailureHandler onFailure) {
    cancel();
    m_transcript = TranscriptState();
    m_finishing = false;
    m_onTranscript = std::move(handler);
    m_onFailure = std::move(onFailure);
    openConnection(apiKey, sampleRate);
}

void Actor::openConnection(const QString& apiKey, int sampleRate) {
    auto connection = std::make_unique<Connection>();
    connection->generation = ++m_generation;
    const quint64 generation = connection->generation;

    const auto url = listenUrl(m_endpoint, sampleRate);
    if (const auto* problem = std::get_if<EndpointProblem>(&url)) {
        // No socket: the dictation fails like a refused connection, through the receive
        // path now and through finish() later.
        connection->state = Connection::State::failed;
        connection->failure = ConnectionError(ConnectionError::Reason::invalidEndpoint,
                                              problem->description);
        m_socket = std::move(connection);
        onReceiveFailed(generation);
        return;
    }

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connection->socket = socket;
    m_socket = std::move(connection);

    connect(socket, &QWebSocket::connected, this, [this, generation] { onConnected(generation); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, generation](const QString& text) { onMessage(generation, text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, generation](const QByteArray& data) { onMessage(generation, data); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, generation](QAbstractSocket::SocketError error) {
                onSocketError(generation, error);
            });
    connect(socket, &QWebSocket::disconnected, this,
            [this, generation] { onReceiveFailed(generation); });

    // QWebSocket has no handshake timeout of its own.
    auto* handshakeTimer = new QTimer(socket);
    handshakeTimer->setSingleShot(true);
    connect(handshakeTimer, &QTimer::timeout, this, [this, generation] {
        if (!isCurrent(generation) || m_socket->state != Connection::State::connecting)
            return;
        onSocketError(generation, QAbstractSocket::SocketTimeoutError);
    });
    connect(socket, &QWebSocket::connected, handshakeTimer, &QTimer::stop);
    handshakeTimer->start(std::chrono::seconds(requestTimeoutSeconds));

    socket->open(listenRequest(std::get<QUrl>(url), apiKey));
}

void Actor::onConnected(quint64 generation) {
    if (!isCurrent(generation) || m_socket->state != Connection::State::connecting)
        return;
    Connection& connection = *m_socket;
    connection.state = Connection::State::open;
    const QList<QByteArray> audio = std::exchange(connection.unsentAudio, {});
    for (const QByteArray& packet : audio)
        connection.socket->sendBinaryMessage(packet);
    // A finish() that arrived during the handshake sends its end-of-audio now, after the
    // audio handed over before it.
    for (PendingFinish* pending : waitingForHandshake(generation))
        sendCloseStream(*pending);
}

void Actor::onMessage(quint64 generation, QByteArrayView message) {
    if (!isCurrent(generation) || !m_socket->receiving)
        return;
    if (m_transcript.handle(message) && m_onTranscript)
        m_onTranscript(m_transcript.assembled());
}

void Actor::onSocketError(quint64 generation, QAbstractSocket::SocketError error) {
    if (!isCurrent(generation) || m_socket->failure)
        return;
    Connection& connection = *m_socket;
    const bool wasOpen = connection.state == Connection::State::open;
    connection.failure = connectionFailure(error, connection.socket->errorString(), wasOpen);
    if (!wasOpen)
        connection.socket->abort();
    onReceiveFailed(generation);
}

void Actor::onReceiveFailed(quint64 generation) {
    if (!isCurrent(generation) || !m_socket->receiving)
        return;
    Connection& connection = *m_socket;
    const bool wasOpen = connection.state == Connection::State::open;
    connection.receiving = false;
    connection.state = Connection::State::failed;
    connection.unsentAudio.clear();
    if (!connection.failure)
        connection.failure = connectionFailure(QAbstractSocket::RemoteHostClosedError,
                                               QString(), wasOpen);

    for (PendingFinish* pending : waitingForHandshake(generation))
        fail(pending, std::make_exception_ptr(*connection.failure));
    if (!m_finishing && m_onTranscript)
        m_onTranscript(m_transcript.assembled());
    if (!m_finishing && m_onFailure)
        m_onFailure(*connection.failure);
}

void Actor::send(const QByteArray& packet) {
    if (!m_socket || m_finishing)
        return;
    Connection& connection = *m_socket;
    switch (connection.state) {
    case Connection::State::connecting:
        connection.unsentAudio.append(packet);
        break;
    case Connection::State::open:
        // Qt queues the bytes; a write error surfaces through the receive path. Writing
        // them out now rather than on the socket's next write notification saves a trip
        // through the event loop for every packet.
        connection.socket->sendBinaryMessage(packet);
        connection.socket->flush();
        break;
    case Connection::State::failed:
        break;
    }
}

void Actor::finish(std::shared_ptr<QPromise<QString>> promise) {
    promise->start();
    if (!m_socket) {
        promise->setException(std::make_exception_ptr(ServiceError::notConnected()));
        promise->finish();
        return;
    }
    m_finishing = true;

    auto pending = std::make_unique<PendingFinish>();
    pending->promise = std::move(promise);
    pending->generation = m_socket->generation;
    PendingFinish& ref = *pending;
    m_finishes.push_back(std::move(pending));

    switch (m_socket->state) {
    case Connection::State::connecting:
        break; // onConnected() or onReceiveFailed() carries on
    case Connection::State::open:
        sendCloseStream(ref);
        break;
    case Connection::State::failed:
        fail(&ref, std::make_exception_ptr(*m_socket->failure));
        break;
    }
}

void Actor::sendCloseStream(PendingFinish& pending) {
    pending.closeStreamSent = true;
    m_socket->socket->sendTextMessage(QString::fromLatin1(closeStreamMessage));
    pending.deadline = {m_clock.now().nanoseconds +
                        std::chrono::nanoseconds(metadataWait).count()};
    pending.timer = std::make_unique<QTimer>();
    pending.timer->setSingleShot(true);
    pending.timer->setTimerType(Qt::PreciseTimer);
    PendingFinish* raw = &pending;
    connect(pending.timer.get(), &QTimer::timeout, this, [this, raw] { checkFinish(raw); });
    checkFinish(raw);
}

void Actor::checkFinish(PendingFinish* pending) {
    // The clock first, then the flag. The wait also ends once this dictation's connection
    // was cancelled or replaced: nothing can arrive for it any more.
    const bool stillOurs = isCurrent(pending->generation);
    if (stillOurs && m_clock.now() < pending->deadline && !m_transcript.receivedMetadata()) {
        pending->timer->start(metadataCheckInterval);
        return;
    }
    complete(pending);
}

void Actor::complete(PendingFinish* pending) {
    if (pending->generation != m_generation) {
        // A new start() took over; its transcript is not this dictation's.
        fail(pending, std::make_exception_ptr(ServiceError::notConnected()));
        return;
    }
    const QString transcript = m_transcript.assembled();
    if (isCurrent(pending->generation))
        closeConnection(QWebSocketProtocol::CloseCodeNormal);
    if (transcript.isEmpty()) {
        fail(pending, std::make_exception_ptr(ServiceError::noTranscript()));
        return;
    }
    auto promise = take(pending);
    promise->addResult(transcript);
    promise->finish();
}

void Actor::fail(PendingFinish* pending, std::exception_ptr error) {
    auto promise = take(pending);
    promise->setException(error);
    promise->finish();
}

std::shared_ptr<QPromise<QString>> Actor::take(PendingFinish* pending) {
    // We may be inside this finish's own timer signal.
    if (pending->timer)
        pending->timer.release()->deleteLater();
    auto promise = pending->promise;
    std::erase_if(m_finishes, [pending](const auto& p) { return p.get() == pending; });
    return promise;
}

std::vector<Actor::PendingFinish*> Actor::waitingForHandshake(quint64 generation) const {
    std::vector<PendingFinish*> found;
    for (const auto& pending : m_finishes) {
        if (pending->generation == generation && !pending->closeStreamSent)
            found.push_back(pending.get());
    }
    return found;
}

void Actor::cancel() {
    m_finishing = true;
    closeConnection(QWebSocketProtocol::CloseCodeGoingAway);
}

void Actor::closeConnection(QWebSocketProtocol::CloseCode code) {
    if (!m_socket)
        return;
    std::unique_ptr<Connection> connection = std::move(m_socket);
    connection->receiving = false;
    QWebSocket* socket = connection->socket;
    if (!socket)
        return;
    // Ends the receive loop: nothing from this socket reaches us any more.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(code);
        // On loopback the close can complete inside the call.
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            auto* grace = new QTimer(socket);
            grace->setSingleShot(true);
            connect(grace, &QTimer::timeout, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            grace->start(closingGrace);
            return;
        }
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

} // namespace orivox::deepgram
