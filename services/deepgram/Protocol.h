#pragma once

// The wire format of the streaming speech service, kept free of sockets and threads so
// that tests and the fuzzer can drive it directly.

#include <QByteArrayView>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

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
    [[nodiscard]] QString assembled() const;

    [[nodiscard]] bool receivedMetadata() const { return m_receivedMetadata; }
    [[nodiscard]] const QStringList& finalSegments() const { return m_finalSegments; }
    [[nodiscard]] const QString& interim() const { return m_interim; }

private:
    QStringList m_finalSegments;
    QString m_interim;
    bool m_receivedMetadata = false;
};

// The end-of-audio text message, exactly as sent.
inline constexpr char closeStreamMessage[] = R"({"type":"CloseStream"})";

// Why an endpoint setting was refused, as the user reads it.
struct EndpointProblem {
    QString description;
};

// The streaming URL for an endpoint setting such as "wss://api.deepgram.com" or
// "ws://127.0.0.1:8080": path /v1/listen and the fixed query in its order.
[[nodiscard]] std::variant<QUrl, EndpointProblem> listenUrl(const QString& endpoint,
                                                             int sampleRate);

// The handshake request: 60 s timeout, "Authorization: Token <key>".
[[nodiscard]] QNetworkRequest listenRequest(const QUrl& url, const QString& apiKey);

// Seconds the handshake may take before the connection counts as failed.
inline constexpr int requestTimeoutSeconds = 60;

} // namespace orivox::deepgram
