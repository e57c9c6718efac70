#include "services/deepgram/Actor.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>

#include <chrono>

#include <sys/eventfd.h>

namespace orivox::deepgram {

using ConnectionError = DeepgramService::ConnectionError;
using ServiceError = DeepgramService::ServiceError;
using namespace std::chrono_literals;

// Connections, handshakes, closes, failures and finish outcomes, for debugging. Never the
// key, the request's query or any transcript text: at most their lengths.
Q_LOGGING_CATEGORY(lcSpeech, "orivox.services.speech", QtWarningMsg)

namespace {

constexpr auto metadataWait = 1800ms;
// How long a closed socket may wait for the peer's close frame before it is dropped.
constexpr auto closingGrace = 5s;

const char* nameOf(ConnectionError::Reason reason) {
    switch (reason) {
    case ConnectionError::Reason::invalidEndpoint: return "invalid endpoint";
    case ConnectionError::Reason::rejected: return "rejected";
    case ConnectionError::Reason::unreachable: return "unreachable";
    case ConnectionError::Reason::insecure: return "insecure";
    case ConnectionError::Reason::timedOut: return "timed out";
    case ConnectionError::Reason::lost: return "lost";
    case ConnectionError::Reason::messageTooLarge: return "message too large";
    }
    return "unknown";
}

const char* nameOf(ServiceError::Kind kind) {
    switch (kind) {
    case ServiceError::Kind::server: return "server";
    case ServiceError::Kind::notConnected: return "not connected";
    case ServiceError::Kind::noTranscript: return "no transcript";
    }
    return "unknown";
}

// QWebSocket closes with 1009 on its own when a frame or message is over the limits set
// in openConnection(); it signals no error for it.
bool closedForSize(const QWebSocket* socket) {
    return socket && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData;
}

template <typename Error> void reject(QPromise<QString>& promise, const Error& error) {
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
}

ConnectionError oversized() {
    return ConnectionError(
        ConnectionError::Reason::messageTooLarge,
        QCoreApplication::translate("SpeechService",
                                    "The speech service sent more than this app can read"));
}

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
        text = QCoreApplication::translate(
            "SpeechService", "The speech service rejected the API key. Check it in Settings");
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
            text = QCoreApplication::translate(
                       "SpeechService", "The speech service is unavailable right now (HTTP %1)")
                       .arg(status);
        else
            text = QCoreApplication::translate(
                       "SpeechService", "The speech service refused the connection (HTTP %1)")
                       .arg(status);
    }
    return ConnectionError(ConnectionError::Reason::rejected, text, status);
}

} // namespace

ConnectionError connectionFailure(QAbstractSocket::SocketError error, const QString& socketMessage,
                                  bool wasOpen) {
    if (wasOpen)
        return ConnectionError(
            ConnectionError::Reason::lost,
            QCoreApplication::translate("SpeechService",
                                        "The connection to the speech service was lost"));
    if (const std::optional<int> status = httpStatusIn(socketMessage))
        return rejected(*status);
    // An answer Qt could not place, e.g. 400, which it reads as a version mismatch.
    if (socketMessage.contains(QLatin1StringView("processHandshake")))
        return ConnectionError(ConnectionError::Reason::rejected,
                               QCoreApplication::translate(
                                   "SpeechService", "The speech service refused the connection"));
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        return ConnectionError(ConnectionError::Reason::timedOut,
                               QCoreApplication::translate(
                                   "SpeechService", "The speech service didn't answer in time"));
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
        return ConnectionError(
            ConnectionError::Reason::unreachable,
            QCoreApplication::translate("SpeechService", "Couldn't reach the speech service"));
    }
}

Actor::Actor(QString endpoint) : m_endpoint(std::move(endpoint)) {}

Actor::~Actor() {
    // Sockets are children and go with us; pending finishes end as "not connected".
    m_finishes.clear();
    if (m_drain) {
        m_drain->promise->finish();
    }
}

Actor::AudioDrain::~AudioDrain() {
    // Deleted here unless it is ending from inside its own signal (endDrain()).
    delete notifier;
}

bool Actor::isCurrent(quint64 generation) const {
    return m_socket && m_socket->generation == generation;
}

void Actor::start(const QString& apiKey, int sampleRate, DeepgramService::TranscriptHandler handler,
                  DeepgramService::FailureHandler onFailure,
                  const DeepgramService::StreamOptions& options) {
    cancel();
    m_transcript = TranscriptState();
    m_finishing = false;
    m_onTranscript = std::move(handler);
    m_onFailure = std::move(onFailure);
    openConnection(apiKey, sampleRate, options);
}

void Actor::openConnection(const QString& apiKey, int sampleRate,
                           const DeepgramService::StreamOptions& options) {
    auto connection = std::make_unique<Connection>();
    connection->generation = ++m_generation;
    connection->openedAt = m_clock.now();
    const quint64 generation = connection->generation;

    const auto url = listenUrl(m_endpoint, sampleRate, options);
    if (const auto* problem = std::get_if<EndpointProblem>(&url)) {
        // No socket: the dictation fails like a refused connection, through the receive
        // path now and through finish() later.
        qCDebug(lcSpeech, "connection %llu: not opened, the endpoint setting is unusable",
                generation);
        connection->state = Connection::State::failed;
        connection->failure =
            ConnectionError(ConnectionError::Reason::invalidEndpoint, problem->description);
        m_socket = std::move(connection);
        onReceiveFailed(generation);
        return;
    }
    const QUrl& target = std::get<QUrl>(url);
    // The query holds the user's own terms; like a key would be, it stays out of the log.
    qCDebug(lcSpeech, "connection %llu: opening to %s", generation,
            qUtf8Printable(
                target.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)));

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt checks a frame's length before reading it, so an oversized message costs nothing.
    socket->setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxIncomingMessageBytes));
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

    // QWebSocket has no handshake timeout of its own, and ignores the request's.
    auto* handshakeTimer = new QTimer(socket);
    handshakeTimer->setSingleShot(true);
    handshakeTimer->setTimerType(Qt::PreciseTimer);
    connect(handshakeTimer, &QTimer::timeout, this, [this, generation] {
        if (!isCurrent(generation) || m_socket->state != Connection::State::connecting)
            return;
        onSocketError(generation, QAbstractSocket::SocketTimeoutError);
    });
    connect(socket, &QWebSocket::connected, handshakeTimer, &QTimer::stop);
    handshakeTimer->start(handshakeTimeout);

    socket->open(listenRequest(target, apiKey));
}

void Actor::onConnected(quint64 generation) {
    if (!isCurrent(generation) || m_socket->state != Connection::State::connecting)
        return;
    m_socket->state = Connection::State::open;
    qCDebug(lcSpeech, "connection %llu: handshake done after %lld ms", generation,
            platform::Clock::millisecondsBetween(m_socket->openedAt, m_clock.now()));
    const QList<QByteArray> audio = std::exchange(m_socket->unsentAudio, {});
    for (const QByteArray& packet : audio) {
        if (!isCurrent(generation) || m_socket->state != Connection::State::open)
            return;
        m_socket->socket->sendBinaryMessage(packet);
    }
    // A finish() that arrived during the handshake sends its end-of-audio now, after the
    // audio handed over before it.
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForHandshake)) {
        if (!isCurrent(generation) || m_socket->state != Connection::State::open)
            break; // onReceiveFailed() or closeConnection() settled the rest
        sendCloseStream(*pending);
    }
}

void Actor::onMessage(quint64 generation, QByteArrayView message) {
    if (!isCurrent(generation) || !m_socket->receiving)
        return;
    const bool hadMetadata = m_transcript.receivedMetadata();
    if (m_transcript.handle(message) && m_onTranscript)
        m_onTranscript(m_transcript.assembled());
    if (hadMetadata || !m_transcript.receivedMetadata())
        return;
    qCDebug(lcSpeech, "connection %llu: closing Metadata arrived", generation);
    // A waiting finish() ends now, with the transcript as it stands at this message.
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForMetadata))
        complete(pending);
}

void Actor::onSocketError(quint64 generation, QAbstractSocket::SocketError error) {
    if (!isCurrent(generation) || m_socket->failure)
        return;
    Connection& connection = *m_socket;
    const bool wasOpen = connection.state == Connection::State::open;
    connection.failure = closedForSize(connection.socket)
                             ? oversized()
                             : connectionFailure(error, connection.socket->errorString(), wasOpen);
    qCDebug(lcSpeech, "connection %llu: socket error %d%s", generation, int(error),
            error == QAbstractSocket::SocketTimeoutError ? " (handshake timed out)" : "");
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
    endDrain();
    if (!connection.failure)
        connection.failure =
            closedForSize(connection.socket)
                ? oversized()
                : connectionFailure(QAbstractSocket::RemoteHostClosedError, QString(), wasOpen);
    const ConnectionError failure = *connection.failure;
    if (lcSpeech().isDebugEnabled()) {
        QString detail;
        if (failure.httpStatus())
            detail += QStringLiteral(", HTTP %1").arg(*failure.httpStatus());
        if (wasOpen && connection.socket)
            detail += QStringLiteral(", close code %1").arg(int(connection.socket->closeCode()));
        if (m_finishing)
            detail += QStringLiteral(", while ending: not reported");
        qCDebug(lcSpeech, "connection %llu: failed, %s%s", generation, nameOf(failure.reason()),
                qUtf8Printable(detail));
    }

    if (!m_finishing && m_onTranscript)
        m_onTranscript(m_transcript.assembled());
    if (!m_finishing && m_onFailure)
        m_onFailure(failure);
    // A finish() waiting for the handshake fails with it. One waiting for "Metadata" ends
    // now with what was gathered, as at its deadline: nothing more can arrive.
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForHandshake))
        fail(pending, failure);
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForMetadata))
        complete(pending);
}

void Actor::send(const QByteArray& packet) {
    if (!m_socket || m_finishing)
        return;
    Connection& connection = *m_socket;
    switch (connection.state) {
    case Connection::State::connecting: connection.unsentAudio.append(packet); break;
    case Connection::State::open:
        // Qt queues the bytes; a write error surfaces through the receive path. Writing
        // them out now rather than on the socket's next write notification saves a trip
        // through the event loop for every packet.
        connection.socket->sendBinaryMessage(packet);
        connection.socket->flush();
        break;
    case Connection::State::failed: break;
    }
}

void Actor::drainAudio(std::shared_ptr<DeepgramService::AudioSource> source,
                       std::shared_ptr<QPromise<void>> promise) {
    endDrain();
    const bool usable = m_socket && !m_finishing && m_socket->state != Connection::State::failed &&
                        source->readyDescriptor() >= 0;
    if (!usable) {
        promise->finish();
        return;
    }
    m_drain = std::make_unique<AudioDrain>();
    m_drain->source = std::move(source);
    m_drain->promise = std::move(promise);
    auto* notifier = new QSocketNotifier(m_drain->source->readyDescriptor(), QSocketNotifier::Read);
    m_drain->notifier = notifier;
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        if (!m_drain || m_drain->notifier != notifier)
            return; // a wake-up that was under way as the drain ended
        eventfd_t count = 0;
        ::eventfd_read(m_drain->source->readyDescriptor(), &count);
        pumpAudio();
    });
    pumpAudio(); // what was queued before now
}

void Actor::pumpAudio() {
    QByteArray packet;
    while (m_drain) {
        switch (m_drain->source->take(packet)) {
        case DeepgramService::AudioSource::Take::packet:
            send(packet); // a failure of the connection inside it ends the drain
            break;
        case DeepgramService::AudioSource::Take::none: return;
        case DeepgramService::AudioSource::Take::ended: endDrain(); return;
        }
    }
}

void Actor::endDrain() {
    if (!m_drain) {
        return;
    }
    const std::unique_ptr<AudioDrain> drain = std::move(m_drain);
    // We may be inside the notifier's signal.
    drain->notifier->setEnabled(false);
    std::exchange(drain->notifier, nullptr)->deleteLater();
    drain->promise->finish();
}

void Actor::finish(std::shared_ptr<QPromise<QString>> promise) {
    promise->start();
    // Audio the source holds now goes out before the end-of-audio message.
    pumpAudio();
    endDrain();
    if (!m_socket) {
        qCDebug(lcSpeech, "finish: nothing to finish, not connected");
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
        break; // onConnected(), onReceiveFailed() or closeConnection() carries on
    case Connection::State::open: sendCloseStream(ref); break;
    case Connection::State::failed: fail(&ref, *m_socket->failure); break;
    }
}

void Actor::sendCloseStream(PendingFinish& pending) {
    pending.stage = Stage::sendingCloseStream;
    const quint64 generation = pending.generation;
    QWebSocket* socket = m_socket->socket;
    constexpr qint64 length = sizeof closeStreamMessage - 1;
    const qint64 written = socket->sendTextMessage(QString::fromLatin1(closeStreamMessage));
    // Qt only buffers the frame. Writing it out here makes a connection that died unseen
    // fail now, rather than after the whole wait for a "Metadata" that cannot come.
    if (written == length)
        socket->flush();
    const bool sent = written == length && isCurrent(generation) &&
                      m_socket->state == Connection::State::open &&
                      socket->state() == QAbstractSocket::ConnectedState;
    if (!sent) {
        // The connection is left as it is; the next cancel() or start() takes it down.
        const std::optional<ConnectionError> failure =
            isCurrent(generation) ? m_socket->failure : std::nullopt;
        qCDebug(lcSpeech, "connection %llu: the end-of-audio message could not be sent",
                generation);
        fail(&pending, failure.value_or(connectionFailure(socket->error(), QString(), true)));
        return;
    }
    qCDebug(lcSpeech, "connection %llu: end of audio sent", generation);
    pending.stage = Stage::waitingForMetadata;
    if (m_transcript.receivedMetadata()) {
        complete(&pending); // it came before finish(): nothing to wait for
        return;
    }
    pending.deadline = {m_clock.now().nanoseconds + std::chrono::nanoseconds(metadataWait).count()};
    pending.timer = std::make_unique<QTimer>();
    pending.timer->setSingleShot(true);
    pending.timer->setTimerType(Qt::PreciseTimer);
    PendingFinish* raw = &pending;
    connect(pending.timer.get(), &QTimer::timeout, this, [this, raw] { onDeadline(raw); });
    pending.timer->start(metadataWait);
}

void Actor::onDeadline(PendingFinish* pending) {
    // The timer runs on another clock than ours, which keeps counting in suspend; wait on
    // for whatever it says is left.
    const qint64 left = pending->deadline.nanoseconds - m_clock.now().nanoseconds;
    if (left > 0) {
        pending->timer->start(
            std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(left)));
        return;
    }
    qCDebug(lcSpeech, "connection %llu: no Metadata within %lld ms", pending->generation,
            qlonglong(metadataWait.count()));
    complete(pending);
}

void Actor::complete(PendingFinish* pending) {
    const quint64 generation = pending->generation;
    if (generation != m_generation) {
        // A new start() took over; its transcript is not this dictation's.
        fail(pending, ServiceError::notConnected());
        return;
    }
    const QString transcript = m_transcript.assembled();
    // Taken before closing, which settles the connection's other finishes.
    const auto promise = take(pending);
    if (isCurrent(generation))
        closeConnection(QWebSocketProtocol::CloseCodeNormal);
    if (transcript.isEmpty()) {
        qCDebug(lcSpeech, "finish: failed, %s", nameOf(ServiceError::Kind::noTranscript));
        reject(*promise, ServiceError::noTranscript());
        return;
    }
    qCDebug(lcSpeech, "finish: transcript of %lld characters", qlonglong(transcript.size()));
    promise->addResult(transcript);
    promise->finish();
}

void Actor::fail(PendingFinish* pending, const ConnectionError& error) {
    qCDebug(lcSpeech, "finish: failed, connection %s", nameOf(error.reason()));
    reject(*take(pending), error);
}

void Actor::fail(PendingFinish* pending, const ServiceError& error) {
    qCDebug(lcSpeech, "finish: failed, %s", nameOf(error.kind()));
    reject(*take(pending), error);
}

std::shared_ptr<QPromise<QString>> Actor::take(PendingFinish* pending) {
    // We may be inside this finish's own timer signal.
    if (pending->timer)
        pending->timer.release()->deleteLater();
    auto promise = pending->promise;
    std::erase_if(m_finishes, [pending](const auto& p) { return p.get() == pending; });
    return promise;
}

Actor::PendingFinish* Actor::firstFinish(quint64 generation, Stage stage) const {
    for (const auto& pending : m_finishes) {
        if (pending->generation == generation && pending->stage == stage)
            return pending.get();
    }
    return nullptr;
}

void Actor::cancel() {
    m_finishing = true;
    closeConnection(QWebSocketProtocol::CloseCodeGoingAway);
}

void Actor::closeConnection(QWebSocketProtocol::CloseCode code) {
    endDrain();
    if (!m_socket)
        return;
    std::unique_ptr<Connection> connection = std::move(m_socket);
    connection->receiving = false;
    const quint64 generation = connection->generation;
    if (QWebSocket* socket = connection->socket) {
        if (connection->state == Connection::State::failed)
            qCDebug(lcSpeech, "connection %llu: let go after its failure", generation);
        else
            qCDebug(lcSpeech, "connection %llu: closed by us with code %d", generation, int(code));
        // Ends the receive loop: nothing from this socket reaches us any more.
        disconnect(socket, nullptr, this, nullptr);
        bool lingers = false;
        if (connection->state == Connection::State::failed) {
            // We may be inside one of its signals, as it breaks: no close frame on a broken
            // connection, and the socket torn down once it has returned.
            lingers = true;
            QMetaObject::invokeMethod(
                socket,
                [socket] {
                    socket->abort();
                    socket->deleteLater();
                },
                Qt::QueuedConnection);
        } else if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->close(code);
            // On loopback the close can complete inside the call.
            if (socket->state() != QAbstractSocket::UnconnectedState) {
                lingers = true;
                connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                auto* grace = new QTimer(socket);
                grace->setSingleShot(true);
                connect(grace, &QTimer::timeout, socket, [socket] {
                    socket->abort();
                    socket->deleteLater();
                });
                grace->start(closingGrace);
            }
        } else {
            socket->abort();
        }
        if (!lingers)
            socket->deleteLater();
    }
    // Finishes of this connection end with it: one still waiting for the handshake has
    // nothing to send its end-of-audio on; one waiting for "Metadata" gets what there is.
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForHandshake))
        fail(pending, ServiceError::notConnected());
    while (PendingFinish* pending = firstFinish(generation, Stage::waitingForMetadata))
        complete(pending);
}

} // namespace orivox::deepgram
