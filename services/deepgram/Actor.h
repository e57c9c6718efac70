#pragma once

#include "platform/Clock.h"
#include "services/DeepgramService.h"
#include "services/deepgram/Protocol.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QWebSocketProtocol>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class QWebSocket;

namespace orivox::deepgram {

// Words a socket failure for the user. `wasOpen` tells a dropped connection from a
// handshake that never completed; `socketMessage` is the library's text, read only to
// recover the HTTP status of a refused handshake and never shown.
[[nodiscard]] DeepgramService::ConnectionError
connectionFailure(QAbstractSocket::SocketError error, const QString& socketMessage, bool wasOpen);

// The state and operations of DeepgramService, confined to the service's thread. Every
// member runs on that thread; DeepgramService posts the calls in the order they were made.
class Actor : public QObject {
public:
    explicit Actor(QString endpoint);
    ~Actor() override;

    void start(const QString& apiKey, int sampleRate, DeepgramService::TranscriptHandler handler,
               DeepgramService::FailureHandler onFailure,
               const DeepgramService::StreamOptions& options);
    void send(const QByteArray& packet);
    void drainAudio(std::shared_ptr<DeepgramService::AudioSource> source,
                    std::shared_ptr<QPromise<void>> promise);
    void finish(std::shared_ptr<QPromise<QString>> promise);
    void cancel();

private:
    // One WebSocket and its receive loop. `socket` is null when the endpoint setting was
    // unusable: the connection then exists only to fail.
    struct Connection {
        quint64 generation = 0;
        QWebSocket* socket = nullptr; // child of the actor
        enum class State { connecting, open, failed } state = State::connecting;
        std::optional<DeepgramService::ConnectionError> failure;
        QList<QByteArray> unsentAudio; // handed to send() before the handshake completed
        bool receiving = true;
        platform::Clock::Instant openedAt;
    };

    // One finish() from its call to its outcome.
    struct PendingFinish {
        std::shared_ptr<QPromise<QString>> promise;
        quint64 generation = 0;
        enum class Stage {
            waitingForHandshake, // the end-of-audio goes out once the connection is open
            sendingCloseStream,  // inside sendCloseStream(); it settles the outcome itself
            waitingForMetadata,  // until "Metadata", the deadline, or the connection's end
        } stage = Stage::waitingForHandshake;
        platform::Clock::Instant deadline;
        std::unique_ptr<QTimer> timer; // fires at the deadline
    };
    using Stage = PendingFinish::Stage;

    // The source drainAudio() is emptying into the current connection.
    struct AudioDrain {
        std::shared_ptr<DeepgramService::AudioSource> source;
        std::shared_ptr<QPromise<void>> promise;
        QSocketNotifier* notifier = nullptr; // on the source's descriptor
        ~AudioDrain();
    };

    void pumpAudio();
    void endDrain();

    void openConnection(const QString& apiKey, int sampleRate,
                        const DeepgramService::StreamOptions& options);
    void onConnected(quint64 generation);
    void onMessage(quint64 generation, QByteArrayView message);
    void onSocketError(quint64 generation, QAbstractSocket::SocketError error);
    void onReceiveFailed(quint64 generation);
    void closeConnection(QWebSocketProtocol::CloseCode code);
    void sendCloseStream(PendingFinish& pending);
    void onDeadline(PendingFinish* pending);
    void complete(PendingFinish* pending);
    void fail(PendingFinish* pending, const DeepgramService::ConnectionError& error);
    void fail(PendingFinish* pending, const DeepgramService::ServiceError& error);
    std::shared_ptr<QPromise<QString>> take(PendingFinish* pending);
    [[nodiscard]] PendingFinish* firstFinish(quint64 generation, Stage stage) const;
    [[nodiscard]] bool isCurrent(quint64 generation) const;

    QString m_endpoint;
    platform::BootTimeClock m_clock;

    std::unique_ptr<Connection> m_socket; // the open connection of the current dictation
    TranscriptState m_transcript;
    DeepgramService::TranscriptHandler m_onTranscript;
    DeepgramService::FailureHandler m_onFailure;
    bool m_finishing = false;

    quint64 m_generation = 0;
    std::vector<std::unique_ptr<PendingFinish>> m_finishes;
    std::unique_ptr<AudioDrain> m_drain; // bound to m_socket
};

} // namespace orivox::deepgram
