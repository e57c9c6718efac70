#pragma once

#include "platform/UserFacingError.h"
#include "services/SpeechStreamOptions.h"

#include <QByteArray>
#include <QCoroFuture> // so callers can co_await send()
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace orivox {

namespace deepgram {
class Actor;
} // namespace deepgram

// Client of the streaming speech-to-text service, one connection per dictation.
//
// It is an actor: the object itself lives on the thread that made it (the main thread),
// but every operation runs on a private thread of its own, one at a time. An operation
// only suspends where it waits for the network or the clock (opening the connection
// inside finish(), the bounded wait for the closing "Metadata"); other operations and the
// handling of received messages run in those gaps. Awaiting start(), finish() or cancel()
// from a coroutine resumes it on the awaiting thread.
//
// Debug output goes to the logging category "orivox.services.speech", off by default
// (QT_LOGGING_RULES="orivox.services.speech.debug=true"): connections, handshakes, closes, failures
// and finish outcomes, never the key, the request's query or transcript text.
//
// Destroying the service stops its thread; an open connection is dropped, and operations
// still pending end as if there were no connection.
class DeepgramService : public QObject {
    Q_OBJECT

public:
    // A failure the user sees; descriptions are fixed sentences without the API key.
    class ServiceError : public UserFacingError {
    public:
        enum class Kind { server, notConnected, noTranscript };

        // Carries the given text as its description. Nothing here raises it; it is for
        // messages the service itself words.
        [[nodiscard]] static ServiceError server(QString text);
        // "Speech service isn't connected"
        [[nodiscard]] static ServiceError notConnected();
        // "No speech was transcribed"
        [[nodiscard]] static ServiceError noTranscript();

        [[nodiscard]] Kind kind() const { return m_kind; }

    private:
        ServiceError(Kind kind, QString description);
        Kind m_kind;
    };

    // The connection could not be made or was lost. This is the error of the WebSocket
    // underneath, worded for the user (a refused key, no access, too many requests, an
    // unreachable or malformed address), never the socket library's own message.
    class ConnectionError : public PlatformError {
    public:
        enum class Reason {
            invalidEndpoint, // the speechServiceURL setting is not a usable address
            rejected,        // the service answered the handshake with an HTTP error
            unreachable,     // no route, refused, name not found
            insecure,        // TLS failed
            timedOut,        // no handshake within deepgram::handshakeTimeout (10 s)
            lost,            // the connection dropped after it was open
            messageTooLarge, // the service sent a message over the size limit
        };
        ConnectionError(Reason reason, QString description,
                        std::optional<int> httpStatus = std::nullopt);

        [[nodiscard]] Reason reason() const { return m_reason; }
        // The HTTP status of a rejected handshake.
        [[nodiscard]] std::optional<int> httpStatus() const { return m_httpStatus; }

    private:
        Reason m_reason;
        std::optional<int> m_httpStatus;
    };

    // A queue of audio packets filled on another thread, which drainAudio() empties on the
    // service's thread as packets come, without a call per packet.
    class AudioSource {
    public:
        enum class Take {
            packet, // the next packet in order was moved into the argument
            none,   // nothing queued now; readyDescriptor() becomes readable when there is
            ended,  // nothing will come any more
        };
        virtual ~AudioSource() = default;
        // Never waits. Called on the service's thread only.
        [[nodiscard]] virtual Take take(QByteArray& packet) = 0;
        // An eventfd the source writes once take() may have news after it returned none.
        // The service reads it down to zero before it takes again.
        [[nodiscard]] virtual int readyDescriptor() const = 0;
    };

    // Receives the whole transcript assembled so far after every change. Called on the
    // service's thread, never on the main thread; it must be thread-safe and return quickly.
    using TranscriptHandler = std::function<void(const QString& transcript)>;
    // Receives the error when the connection fails before finish() or cancel() began: the
    // handshake was refused or did not complete within 10 s, an open connection was lost
    // (closed by the service, cut, broken by an invalid frame), or the service sent a
    // message over the size limit. Called at most once per connection, on the service's
    // thread, after the last transcript report; never for a connection a later start()
    // replaced.
    using FailureHandler = std::function<void(const ConnectionError& error)>;

    using StreamOptions = SpeechStreamOptions;

    // `endpoint` is the speechServiceURL setting, e.g. "wss://api.deepgram.com": scheme,
    // host and optional port. wss is required; ws is accepted for loopback hosts only.
    // A bad value is not rejected here: each start() then leads to a dictation that fails
    // with ConnectionError (invalidEndpoint).
    explicit DeepgramService(QString endpoint = QStringLiteral("wss://api.deepgram.com"),
                             QObject* parent = nullptr);
    ~DeepgramService() override;

    DeepgramService(const DeepgramService&) = delete;
    DeepgramService& operator=(const DeepgramService&) = delete;

    // Closes any previous connection (close code 1001), forgets its transcript, and opens a
    // new one to <endpoint>/v1/listen with the fixed query, the options' language and key
    // terms, and "Authorization: Token <key>".
    // Returns once the connection has been started, without waiting for the handshake; a
    // failed handshake shows up through onTranscript (called once more), onFailure and
    // finish(). Declared able to throw, but nothing in it currently does.
    QCoro::Task<void> start(QString apiKey, int sampleRate, TranscriptHandler onTranscript,
                            FailureHandler onFailure = {}, StreamOptions options = {});

    // Sends one audio packet (16-bit LE mono PCM at the start() rate) as one binary message.
    // Callable from any thread. Calls are handled in the order they were made, and before
    // any finish() or cancel() made after them. Packets handed over before the handshake
    // completes are kept and sent, in order, once it does. Dropped when there is no
    // connection, once finish() or cancel() has begun, or when the connection failed.
    // The future never carries an error; it finishes once the packet was handled.
    QFuture<void> send(QByteArray packet);

    // Sends the packets of `source`, in order, as send() would each of them, on the
    // service's thread as they come. The future finishes once the source has ended and every
    // packet taken from it was handed to the connection; or early, when the connection it
    // began on is closed, replaced or fails, when finish() begins (which first sends what
    // the source holds at that moment), when a later drainAudio() takes over, or at once
    // without a connection. The service holds the source until then and takes nothing from
    // it afterwards. Callable from any thread; handled in call order with the other calls.
    QFuture<void> drainAudio(std::shared_ptr<AudioSource> source);

    // Sends the end-of-audio message, waits at most 1.8 s for the service's closing
    // "Metadata" (late results keep arriving meanwhile), closes with 1000 and returns the
    // final transcript as it stood when "Metadata" arrived, never empty. The wait ends at
    // once when "Metadata" arrives, and early when the connection ends meanwhile (what was
    // gathered is returned). Throws ServiceError::notConnected without a connection, when
    // cancel() or a new start() closes the connection before the end-of-audio message went
    // out, or when a new start() came before the wait ended; ServiceError::noTranscript
    // when nothing was transcribed (the connection is closed first); or the
    // ConnectionError that kept the end-of-audio message from being sent (then the
    // connection is left for the next cancel() or start()).
    QCoro::Task<QString> finish();

    // Abandons the connection at once (close code 1001): no further audio is sent and no
    // further transcript is reported. Never throws; does nothing without a connection.
    QCoro::Task<void> cancel();

private:
    QThread* m_thread = nullptr;
    deepgram::Actor* m_actor = nullptr; // lives on m_thread
};

} // namespace orivox
