#pragma once

// The wire format of the streaming speech service, kept free of sockets and threads so
// that tests and the fuzzer can drive it directly.

#include <QByteArrayView>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "services/SpeechStreamOptions.h"

#include <chrono>
#include <optional>
#include <variant>

namespace orivox::deepgram {

struct Alternative {
    std::optional<QString> transcript;
};

struct Channel {
    QList<Alternative> alternatives;
};

// The only parts of a received message the client reads.
struct Envelope {
    std::optional<QString> type;
    std::optional<bool> isFinal;
    std::optional<Channel> channel;
};

// Decodes one received message (text messages as their UTF-8 bytes). None when it is not
// a JSON object, or a known key holds the wrong JSON type anywhere, or "channel" lacks
// "alternatives". JSON null counts as absent; unknown keys are ignored.
[[nodiscard]] std::optional<Envelope> decodeEnvelope(QByteArrayView message);

// The transcript of one connection as results arrive.
class TranscriptState {
public:
    // Applies one received message. Returns true when the assembled transcript must be
    // reported again (a non-blank "Results" transcript arrived).
    bool handle(QByteArrayView message);

    // Final segments in order, then the interim if any, joined by one space, trimmed.
    // Kept up to date by handle(), so reading it costs nothing however long the dictation.
    [[nodiscard]] const QString& assembled() const { return m_assemblies[m_latest].text; }

    [[nodiscard]] bool receivedMetadata() const { return m_receivedMetadata; }
    [[nodiscard]] const QStringList& finalSegments() const { return m_finalSegments; }
    [[nodiscard]] const QString& interim() const { return m_interim; }

private:
    // The assembled text as of some report: the finals it holds joined by one space, then
    // " " and the interim when there is one. Every piece is trimmed and not empty, so the
    // whole needs no trimming.
    struct Assembly {
        QString text;
        qsizetype finalsLength = 0; // text.left(finalsLength) is the finals part
        qsizetype finalsCount = 0;  // how many of the final segments it holds
    };

    // Brings the older assembly up to date and makes it the latest. Rebuilding the text
    // from the list on every message made a long dictation quadratic. Two are used in turn
    // because whoever was handed the latest text keeps it for a while (the controller
    // carries it to the main thread and shows it), and changing a text still held means
    // copying all of it; the older one is normally let go of by then, so it is updated in
    // place with only what changed since.
    void reassemble();

    QStringList m_finalSegments;
    QString m_interim;
    bool m_receivedMetadata = false;
    Assembly m_assemblies[2];
    int m_latest = 0;
};

// The end-of-audio text message, exactly as sent.
inline constexpr char closeStreamMessage[] = R"({"type":"CloseStream"})";

// Why an endpoint setting was refused, as the user reads it.
struct EndpointProblem {
    QString description;
};

// The streaming URL for an endpoint setting such as "wss://api.deepgram.com" or
// "ws://127.0.0.1:8080": path /v1/listen and the query in its order, with the options'
// language in "language" and one "keyterm" per term at the end, in order. Every value is
// percent-encoded (a space as %20, "&" as %26, "é" as %C3%A9).
[[nodiscard]] std::variant<QUrl, EndpointProblem>
listenUrl(const QString& endpoint, int sampleRate, const SpeechStreamOptions& options = {});

// The handshake request: 60 s timeout, "Authorization: Token <key>".
[[nodiscard]] QNetworkRequest listenRequest(const QUrl& url, const QString& apiKey);

// The timeout the handshake request carries, as the service's protocol description has it.
// QWebSocket does not act on it; handshakeTimeout is what bounds the wait.
inline constexpr int requestTimeoutSeconds = 60;

// How long the handshake may take before the connection counts as failed. The user is
// waiting to speak meanwhile; a healthy service answers within a second or two.
inline constexpr std::chrono::seconds handshakeTimeout{10};

// The largest message (and so frame) accepted from the service. Results are a few
// kilobytes, even for a long utterance with its word list; anything near this is a broken
// or hostile server, and reading it on would only grow the process.
inline constexpr qsizetype maxIncomingMessageBytes = 4 * 1024 * 1024;

} // namespace orivox::deepgram
