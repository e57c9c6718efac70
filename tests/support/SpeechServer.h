#pragma once

// A local stand-in for the streaming speech service: a WebSocket server on 127.0.0.1 that
// checks the upgrade request the client makes, records every frame it receives and plays
// a script of answers (results, metadata, delays, close codes, dropped connections).

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTcpServer;
class QWebSocketServer;

namespace orivox::test {

// What the server does with one connection. Steps run in order once the handshake is
// accepted; each is a JSON object with one action:
//   {"waitForAudio": 3200}           until that many audio bytes have arrived
//   {"waitForCloseStream": true}     until the end-of-audio text message has arrived
//   {"sleep": 150}                   milliseconds
//   {"results": "hello", "isFinal": true}   a "Results" message (isFinal may be left out)
//   {"results": {"1000": "first", "1500": "second"}}   a "Results" message whose text is the
//                                    one for the tone (in Hz) strongest in the audio so far:
//                                    tells apart recordings marked with different tones
//   {"metadata": true}               a "Metadata" message
//   {"sendText": "raw text"}         any text message, e.g. malformed JSON
//   {"sendJson": {...}}              any JSON object as a text message
//   {"sendBinary": "raw text"}       the text's UTF-8 bytes as a binary message
//   {"close": 1000, "reason": "…"}   a close frame with that code
//   {"drop": true}                   the TCP connection is cut without a close frame
struct ConnectionScript {
    // Refuse the upgrade with this HTTP status and body instead of accepting it.
    std::optional<int> refuseStatus;
    QByteArray refuseBody;
    QJsonArray steps;
};

struct SpeechScript {
    // The key the "Authorization" header must carry ("Token <key>"); when none, any
    // non-empty token is accepted. Only ever a fake key made for a test.
    std::optional<QString> apiKey;
    int sampleRate = 16000;
    // Connection n plays connections[n]; the last one repeats for later connections.
    QList<ConnectionScript> connections{ConnectionScript{}};
    // Steps played, in place of its connection's, by a connection whose request asks for
    // the key's language ("stepsByLanguage": {"es": [...]} beside the rest of the JSON form).
    QMap<QString, QJsonArray> stepsByLanguage;

    // From the JSON form: either a connection script ({"refuse": {"status", "body"},
    // "steps": [...]}) with "apiKey" and "sampleRate" beside it, or {"connections": [...]}.
    // Returns the problem as text when the script is malformed.
    [[nodiscard]] static std::variant<SpeechScript, QString> fromJson(const QJsonObject& json);
    // Answers every end-of-audio with one final result and "Metadata", then closes (1000).
    [[nodiscard]] static SpeechScript finalOnClose(const QString& transcript);
};

class SpeechServer : public QObject {
    Q_OBJECT

public:
    struct Frame {
        bool binary = false;
        QByteArray payload;
        qint64 atMs = 0; // since the server started listening
    };

    struct Connection {
        QString path;
        QList<std::pair<QString, QString>> query; // in request order, decoded
        QString rawQuery;                         // exactly as the request line had it
        quint16 peerPort = 0;                     // the client's end of the TCP connection
        bool authorizationMatched = false;
        // Empty when path, query and header are as the protocol wants; otherwise why not.
        QString requestProblem;
        std::optional<int> refusedWith;
        QList<Frame> frames;
        bool open = false;
        bool closed = false;
        std::optional<int> clientCloseCode; // from the client's close frame
        qint64 openedAtMs = -1;
        qint64 closedAtMs = -1;

        [[nodiscard]] QByteArray audio() const;
        [[nodiscard]] QList<QByteArray> audioMessages() const;
        [[nodiscard]] QStringList texts() const;
    };

    explicit SpeechServer(SpeechScript script = {}, QObject* parent = nullptr);
    ~SpeechServer() override;

    // Listens on 127.0.0.1 (port 0 picks a free one). False when it cannot.
    bool listen(quint16 port = 0);
    // ws://127.0.0.1:<port>, the value for the speechServiceURL setting.
    [[nodiscard]] QUrl url() const;

    void setScript(SpeechScript script);
    [[nodiscard]] const QList<Connection>& connections() const { return m_records; }
    // Frees what connection `index` received (its frames) and its query once they are kept
    // elsewhere (a file), so a server that takes thousands of connections stays small; the
    // rest of its record stays.
    void dropReceived(int index);
    // Milliseconds since listen(), on the same clock as the frames' times.
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

Q_SIGNALS:
    void connectionOpened(int index);
    void frameReceived(int index);
    void connectionClosed(int index);
    void stepSent(int index, const QString& text);

private:
    class Live;

    void onTcpConnection();
    void onHandshakeBytes(Live& live);
    void onTcpDisconnected(Live& live);
    void onWebSocket(Live& live, QWebSocketServer* upgrade);
    void advance(Live& live);
    bool runStep(Live& live, const QJsonObject& step);
    void sendText(Live& live, const QString& text);
    void markClosed(Live& live);
    void release(Live& live);
    [[nodiscard]] QString checkRequest(const QString& target, const QByteArray& authorization,
                                       Connection& record) const;

    SpeechScript m_script;
    QTcpServer* m_tcp = nullptr;
    QElapsedTimer m_clock;
    QList<Connection> m_records;
    // Connections from accept until they end; each one's state is its own object.
    std::vector<std::unique_ptr<Live>> m_live;
};

} // namespace orivox::test
