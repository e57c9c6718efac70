// The local speech server itself: many quick connections from one client, each one's audio
// recorded under its own connection and answered on its own connection, also when client
// ports come round again (Linux moves the start of its ephemeral port search every few
// seconds, so over hundreds of connections a client port repeats).

#include "tests/support/SpeechServer.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

#include <memory>

using orivox::test::SpeechScript;
using orivox::test::SpeechServer;

namespace {

const QString testKey = QStringLiteral("test-key-123");

QByteArray listenTarget() {
    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("model"), QStringLiteral("nova-3")},
                         {QStringLiteral("language"), QStringLiteral("en-US")},
                         {QStringLiteral("encoding"), QStringLiteral("linear16")},
                         {QStringLiteral("sample_rate"), QStringLiteral("16000")},
                         {QStringLiteral("channels"), QStringLiteral("1")},
                         {QStringLiteral("interim_results"), QStringLiteral("true")},
                         {QStringLiteral("smart_format"), QStringLiteral("true")},
                         {QStringLiteral("punctuate"), QStringLiteral("true")},
                         {QStringLiteral("endpointing"), QStringLiteral("300")},
                         {QStringLiteral("vad_events"), QStringLiteral("true")}});
    return "/v1/listen?" + query.query(QUrl::FullyEncoded).toLatin1();
}

// Audio that names its connection, so a frame recorded under the wrong one shows.
QByteArray audioOf(int n) {
    return QStringLiteral("audio of connection %1").arg(n).toUtf8();
}

// A WebSocket client on a plain TCP socket, so that it can pick its own address and port
// (QWebSocket cannot). It makes one dictation's connection as the app does: audio, the
// end-of-audio message, then it reads every answer and returns the close frame.
class Client {
public:
    Client(int number, const QHostAddress& address, quint16 port) : m_number(number) {
        if (!address.isNull()) {
            m_bound = m_socket.bind(address, port);
            m_localPort = m_socket.localPort();
        }
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { handshake(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { read(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket,
                         [this] { m_done = true; });
    }

    [[nodiscard]] bool bound() const { return m_bound; }
    void open(quint16 serverPort) {
        m_serverPort = serverPort;
        m_socket.connectToHost(QHostAddress::LocalHost, serverPort);
    }
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] int number() const { return m_number; }
    [[nodiscard]] quint16 localPort() const { return m_localPort; }
    [[nodiscard]] const QStringList& answers() const { return m_answers; }
    [[nodiscard]] int closeCode() const { return m_closeCode; }
    // The request id the server put in its Metadata answer, empty when none came.
    [[nodiscard]] QString metadataRequestId() const {
        for (const QString& text : m_answers) {
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
            if (o.value(QStringLiteral("type")).toString() == QStringLiteral("Metadata")) {
                return o.value(QStringLiteral("request_id")).toString();
            }
        }
        return {};
    }

private:
    void handshake() {
        m_localPort = m_socket.localPort();
        QByteArray nonce(16, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
        m_socket.write("GET " + listenTarget() +
                       " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_serverPort) +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                       nonce.toBase64() + "\r\nSec-WebSocket-Version: 13\r\nAuthorization: Token " +
                       testKey.toUtf8() + "\r\n\r\n");
    }

    // Client frames are masked (RFC 6455 5.3); these are all shorter than 126 bytes.
    void sendFrame(int opcode, const QByteArray& payload) {
        QByteArray frame;
        frame.append(char(0x80 | opcode));
        frame.append(char(0x80 | payload.size()));
        const quint32 mask = QRandomGenerator::global()->generate();
        char key[4];
        qToBigEndian(mask, key);
        frame.append(key, 4);
        for (qsizetype i = 0; i < payload.size(); ++i) {
            frame.append(char(payload.at(i) ^ key[i % 4]));
        }
        m_socket.write(frame);
    }

    void read() {
        m_buffer += m_socket.readAll();
        if (!m_upgraded) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            if (!m_buffer.startsWith("HTTP/1.1 101")) {
                m_socket.abort();
                return;
            }
            m_buffer.remove(0, end + 4);
            m_upgraded = true;
            sendFrame(0x2, audioOf(m_number));
            sendFrame(0x1, R"({"type":"CloseStream"})");
        }
        // Server frames: unmasked, lengths of 7 or 16 bits here.
        while (m_buffer.size() >= 2) {
            const int opcode = m_buffer.at(0) & 0x0f;
            qsizetype length = m_buffer.at(1) & 0x7f;
            qsizetype header = 2;
            if (length == 126) {
                if (m_buffer.size() < 4) {
                    return;
                }
                length = qFromBigEndian<quint16>(m_buffer.constData() + 2);
                header = 4;
            }
            if (m_buffer.size() < header + length) {
                return;
            }
            const QByteArray payload = m_buffer.mid(header, length);
            m_buffer.remove(0, header + length);
            if (opcode == 0x1) {
                m_answers << QString::fromUtf8(payload);
            } else if (opcode == 0x8) {
                m_closeCode =
                    payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
                sendFrame(0x8, payload.left(2));
            }
        }
    }

    int m_number;
    QTcpSocket m_socket;
    bool m_bound = false;
    quint16 m_serverPort = 0;
    quint16 m_localPort = 0;
    QByteArray m_buffer;
    bool m_upgraded = false;
    QStringList m_answers;
    int m_closeCode = -1;
    bool m_done = false;
};

} // namespace

class TestSpeechServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each connection's state is its own for its whole life: a new connection is never
    // taken for an earlier one, whatever its client port, however soon it follows.
    void backToBackConnections_data() {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<bool>("samePort");
        QTest::newRow("one after another") << 1000 << 1 << false;
        QTest::newRow("next opens before the last is answered") << 600 << 4 << false;
        // One client port from a new loopback address each time: the port of a finished
        // connection comes round again, as the kernel's choice of ports eventually does.
        QTest::newRow("client port comes round again") << 200 << 1 << true;
        QTest::newRow("same client port on connections in flight") << 200 << 4 << true;
    }

    void backToBackConnections() {
        QFETCH(int, connections);
        QFETCH(int, inFlight);
        QFETCH(bool, samePort);
        SpeechScript script = SpeechScript::finalOnClose(QStringLiteral("hello world"));
        script.apiKey = testKey;
        SpeechServer server(script);
        QVERIFY(server.listen());

        // 127.0.0.2, 127.0.0.3, …: every address of 127.0.0.0/8 is this machine.
        auto address = [samePort](int n) {
            return samePort ? QHostAddress(quint32(0x7f000002 + n)) : QHostAddress();
        };
        quint16 port = 0;
        std::vector<std::unique_ptr<Client>> clients;
        int finished = 0;
        while (finished < connections) {
            while (int(clients.size()) < connections && int(clients.size()) - finished < inFlight) {
                const int n = int(clients.size());
                auto client = std::make_unique<Client>(n, address(n), port);
                QVERIFY(!samePort || client->bound());
                if (samePort && port == 0) {
                    port = client->localPort(); // free on 127.0.0.2, so on the others too
                }
                client->open(server.url().port());
                clients.push_back(std::move(client));
            }
            QTRY_VERIFY2_WITH_TIMEOUT(
                clients.at(finished)->done(),
                qPrintable(QStringLiteral("connection %1 of %2 unanswered, got: %3")
                               .arg(finished + 1)
                               .arg(connections)
                               .arg(clients.at(finished)->answers().join(u' '))),
                10000);
            ++finished;
        }
        if (samePort) {
            QVERIFY(std::all_of(clients.cbegin(), clients.cend(),
                                [port](const auto& c) { return c->localPort() == port; }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.connections().size(), qsizetype(connections), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(server.connections().cbegin(),
                                             server.connections().cend(),
                                             [](const auto& c) { return c.closed; }),
                                 10000);

        // Records follow the order requests arrived in, which with several in flight need
        // not be the order of opening: match each client to the record holding its audio.
        QList<int> recordOf(connections, -1);
        for (int i = 0; i < connections; ++i) {
            const SpeechServer::Connection& record = server.connections().at(i);
            QVERIFY2(record.open, qPrintable(QStringLiteral("connection %1 never opened").arg(i)));
            const QList<QByteArray> audio = record.audioMessages();
            QVERIFY2(audio.size() == 1,
                     qPrintable(QStringLiteral("connection %1 recorded %2 audio messages")
                                    .arg(i)
                                    .arg(audio.size())));
            const int client = QString::fromUtf8(audio.first()).section(u' ', -1).toInt();
            QCOMPARE(audio.first(), audioOf(client));
            QCOMPARE(recordOf[client], -1);
            recordOf[client] = i;
            QCOMPARE(record.texts(), QStringList{QStringLiteral(R"({"type":"CloseStream"})")});
            QCOMPARE(record.peerPort, clients.at(client)->localPort());
        }
        for (const auto& client : clients) {
            const int record = recordOf.at(client->number());
            // Its answer came from its own record's script: the Metadata names it.
            QCOMPARE(client->metadataRequestId(), QStringLiteral("local-%1").arg(record));
            QCOMPARE(client->answers().size(), 2);
            QCOMPARE(client->closeCode(), 1000);
        }
    }
};

QTEST_GUILESS_MAIN(TestSpeechServer)
#include "tst_speech_server.moc"
