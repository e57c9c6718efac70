// DeepgramService against the local speech server on 127.0.0.1.

#include "services/DeepgramService.h"
#include "services/deepgram/Protocol.h"
#include "tests/support/SpeechServer.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <thread>

#include <deque>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

using orivox::DeepgramService;
using orivox::test::ConnectionScript;
using orivox::test::SpeechScript;
using orivox::test::SpeechServer;
using ServiceError = DeepgramService::ServiceError;
using ConnectionError = DeepgramService::ConnectionError;

namespace {

// Runs a streaming speech-to-text client end to end over loopback sockets. A typical test gives
// the scripted server its steps, opens a connection with start(), feeds audio through send() or
// drainAudio(), then compares the outcome of finish() with what the callbacks collected and what
// the server recorded. A hand-written server takes over where a test needs a held handshake, a
// broken frame or a TCP reset. Tasks run through await() on a nested event loop, so sockets on the
// test's thread keep working meanwhile. The callbacks arrive on a different thread, so the
// collectors guard their lists with a mutex.
const QString testKey = QStringLiteral("test-key-123");

// Collects what the service reports; the service calls it on its own thread.
class Reports {
public:
    // The values are copied out of the error, so a test can compare them after the callback has
    // returned.
    struct Failure {
        ConnectionError::Reason reason;
        // Empty when the failure has no HTTP status to tell, for example a connection lost after
        // the upgrade.
        std::optional<int> httpStatus;
        QString description;
    };

    // The returned function refers to this object instead of copying it, so its calls add to the
    // same lists that the getters read. Text, event and thread are added under one lock, so a
    // reader sees the three lists in step.
    DeepgramService::TranscriptHandler handler() {
        return [this](const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_texts << text;
            m_events << QStringLiteral("transcript");
            m_threads << QThread::currentThread();
        };
    }
    // Shares m_events and m_threads with handler(), which is what lets a test check that the last
    // transcript came before the failure and that neither ran on its own thread.
    DeepgramService::FailureHandler failureHandler() {
        return [this](const ConnectionError& error) {
            QMutexLocker lock(&m_mutex);
            m_failures.append({error.reason(), error.httpStatus(), error.description()});
            m_events << QStringLiteral("failure");
            m_threads << QThread::currentThread();
        };
    }
    // Hands out a copy taken under the lock, so QTRY_COMPARE can poll it while the service is
    // still adding texts.
    QStringList texts() const {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }
    QList<Failure> failures() const {
        QMutexLocker lock(&m_mutex);
        return m_failures;
    }
    // "transcript" and "failure" in the order they came.
    QStringList events() const {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    // Also false when no callback has come yet, so a negative check means something only after a
    // text or a failure has been seen.
    bool anyOnThread(QThread* thread) const {
        QMutexLocker lock(&m_mutex);
        return m_threads.contains(thread);
    }

private:
    // Guards the four lists below; mutable because the const getters lock it too.
    mutable QMutex m_mutex;
    QStringList m_texts;
    QList<Failure> m_failures;
    QStringList m_events;
    QList<QThread*> m_threads;
};

// A packet source the test fills from any thread, counting what the service takes.
class FakeSource final : public DeepgramService::AudioSource {
public:
    // The eventfd counter starts at 0, so the descriptor is not readable until push() or end()
    // writes to it. Non-blocking mode keeps a read of an empty counter from stalling the consumer.
    FakeSource() : m_ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeSource() override { ::close(m_ready); }
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    // `wake` false leaves the consumer asleep, as if the wake-up were still on its way.
    void push(QByteArray packet, bool wake = true) {
        // The packet goes into the queue before the wake-up is written, so a consumer that wakes
        // finds it. Wake-ups add up in one counter that a single read clears: three pushes may
        // show as one wake-up, and the consumer has to call take() until it gives none.
        QMutexLocker lock(&m_mutex);
        m_queue.push_back(std::move(packet));
        if (wake)
            ::eventfd_write(m_ready, 1);
    }
    // Marks the end without touching the queue: packets pushed earlier are still handed out first.
    // The write wakes a sleeping consumer so that it notices the end.
    void end() {
        QMutexLocker lock(&m_mutex);
        m_ended = true;
        ::eventfd_write(m_ready, 1);
    }
    // Counts packets that left the queue, which says nothing yet about whether they were sent; the
    // tests check that on the server's side.
    int taken() const {
        QMutexLocker lock(&m_mutex);
        return m_taken;
    }

    // Does not block, and leaves `packet` as it was unless it returns Take::packet.
    Take take(QByteArray& packet) override {
        QMutexLocker lock(&m_mutex);
        if (!m_queue.empty()) {
            packet = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_taken;
            return Take::packet;
        }
        // Reached only with an empty queue. After two pushes and end(), the calls give packet,
        // packet, ended; without end() the third gives none, meaning that more may still come.
        return m_ended ? Take::ended : Take::none;
    }
    // Lent to the caller; the destructor of this object closes it.
    int readyDescriptor() const override { return m_ready; }

private:
    mutable QMutex m_mutex;
    std::deque<QByteArray> m_queue;
    bool m_ended = false;
    int m_taken = 0;
    int m_ready;
};

// Speaks just enough of the WebSocket upgrade to reach what the speech server cannot: a
// handshake that is held back or never answered, bytes that are no valid frame, a reset.
class RawServer {
public:
    // With accept the server answers the request with the upgrade. With hold it counts the request
    // and leaves it unanswered until the test calls refuse() or cut(), or the client gives up.
    enum class Handshake { accept, hold };

    // No context object is needed: the sender is a member, so the connection ends together with
    // this object.
    explicit RawServer(Handshake handshake) : m_handshake(handshake) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { onConnection(); });
    }
    // No port is given, so the system picks a free one. Call this before url(), which reads the
    // port chosen.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Complete request heads over all connections. Unlike the flags below it is not reset by a new
    // connection, so a value of 2 tells that a second client request has come.
    int requests() const { return m_requests; }
    // Concerns the latest connection only; it turns false again when a new one is accepted.
    bool upgraded() const { return m_upgraded; }
    // The client closed or cut the last connection.
    bool peerGone() const { return m_peerGone; }

    // Needs a connection that has already come, since m_peer is null before that. The reason
    // phrase is the same for whatever status is given; the number is what varies.
    void refuse(int status) {
        m_peer->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Closes after the pending answer has been written, so the client still gets the status.
        m_peer->disconnectFromHost();
    }
    // One unmasked, unfragmented text frame, as a server sends it.
    void sendText(const QByteArray& payload) {
        // 0x81 is the final-fragment bit 0x80 together with opcode 1, text.
        QByteArray frame(1, char(0x81));
        // A length below 126 fits in the second byte itself. Above that the byte holds 126 and the
        // length follows in two bytes, high byte first: 300 becomes 126, 1, 44. Two bytes reach up
        // to 65535, so the payload must not be longer.
        if (payload.size() < 126) {
            frame += char(payload.size());
        } else {
            frame += char(126);
            frame += char((payload.size() >> 8) & 0xff);
            frame += char(payload.size() & 0xff);
        }
        m_peer->write(frame + payload);
        // Pushes the bytes out now instead of on the next turn of the event loop. A test that
        // blocks its thread right after sending, as the one with the semaphores does, depends on
        // this.
        m_peer->flush();
    }
    void sendRaw(const QByteArray& bytes) {
        m_peer->write(bytes);
        m_peer->flush();
    }
    // An orderly close; data already written is sent first.
    void cut() { m_peer->disconnectFromHost(); }
    // Cuts the connection with a TCP reset rather than an orderly FIN.
    void reset() {
        // Lingering switched on with a time of 0 makes closing the socket send a reset and drop
        // unsent data. The option has to be set before abort(), which closes the descriptor.
        const linger abortive{1, 0};
        ::setsockopt(int(m_peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                     sizeof abortive);
        m_peer->abort();
    }

private:
    void onConnection() {
        // One newConnection signal may stand for several waiting sockets, hence the loop. The last
        // one taken becomes the peer that the sending methods talk to.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_peer = socket;
            m_request.clear();
            m_upgraded = false;
            m_peerGone = false;
            // The slots below keep this number, so a late signal from an earlier socket can be
            // told from one of the current connection.
            const int connection = ++m_connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket, connection] { onBytes(socket, connection); });
            // Also emitted while the socket is destroyed, when it is no QTcpSocket any more.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, connection] {
                // Without the comparison, the end of an old connection would be taken for the end
                // of the one that replaced it.
                if (connection == m_connections)
                    m_peerGone = true;
            });
        }
    }
    void onBytes(QTcpSocket* socket, int connection) {
        if (connection != m_connections || m_upgraded) {
            socket->readAll(); // audio and close frames: not looked at
            return;
        }
        // The request may come in several pieces, so it is gathered until the blank line that ends
        // the headers is there.
        m_request += socket->readAll();
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Counted before the hold check, so a test can wait for requests() to become 1 and know
        // that the client is now waiting for an answer.
        ++m_requests;
        if (m_handshake == Handshake::hold)
            return;
        QByteArray key;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off the key. The header name is compared in lower case because HTTP header names ignore
        // case.
        for (const QByteArray& line : m_request.left(end).split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        // The client checks this value against the key it sent and gives up the handshake when
        // they differ, so it cannot be a fixed string.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                      accept + "\r\n\r\n");
        socket->flush();
        m_upgraded = true;
    }

    Handshake m_handshake;
    QTcpServer m_server;
    // The sockets belong to m_server; the QPointer turns null if one is deleted while it is still
    // the peer.
    QPointer<QTcpSocket> m_peer;
    QByteArray m_request;
    int m_requests = 0;
    int m_connections = 0;
    bool m_upgraded = false;
    bool m_peerGone = false;
};

// The transcript is pasted in without escaping, so it must not hold quotes or backslashes.
QByteArray resultsJson(const QByteArray& transcript, bool isFinal) {
    return R"({"type":"Results","is_final":)" + QByteArray(isFinal ? "true" : "false") +
           R"(,"channel":{"alternatives":[{"transcript":")" + transcript + R"("}]}})";
}

QJsonObject step(const char* action, const QJsonValue& value) {
    return QJsonObject{{QLatin1StringView(action), value}};
}
QJsonObject result(const QString& text, bool isFinal) {
    return QJsonObject{{"results", text}, {"isFinal", isFinal}};
}

// A script for a single connection that expects testKey. The empty first field means that the
// handshake is accepted; the refusal tests put an HTTP status there instead.
SpeechScript scripted(QJsonArray steps) {
    SpeechScript script;
    script.apiKey = testKey;
    script.connections = {ConnectionScript{std::nullopt, {}, std::move(steps)}};
    return script;
}

QByteArray packet(int index) {
    // 12 ms at 16 kHz; distinct content per packet so order and completeness show.
    QByteArray data(384, '\0');
    // Byte i holds (index * 31 + i) modulo 256, so packet(2) begins with 62, 63, 64. Because 31 is
    // odd, the pattern comes back only after 256 packets: packet(256) equals packet(0), while
    // neighbours differ.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((index * 31 + i) & 0xff);
    return data;
}

// await() never returns when the task throws; these carry the error out.
template <typename T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
        // The empty value only says that there is no result; await() looks at `error` first and
        // does not read it.
        co_return std::nullopt;
    }
}

// The overload for tasks without a value. There is no std::optional<void>, so it gives a bool that
// await() ignores, which lets waitFor() be used the same way for both kinds.
QCoro::Task<bool> settle(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        *error = std::current_exception();
        co_return false;
    }
}

// Runs the task to its end on a nested event loop; returns its value or rethrows.
template <typename T> T await(QCoro::Task<T>&& task) {
    // Lives in this frame while the coroutine writes to it through the pointer. That works because
    // waitFor() returns only after settle() has ended.
    std::exception_ptr error;
    auto value = QCoro::waitFor(settle(std::move(task), &error));
    // Thrown again here, outside the coroutine, so the caller can catch it by type as if it had
    // made a plain call.
    if (error)
        std::rethrow_exception(error);
    // Without an error settle() has filled the optional, so it can be dereferenced. For void tasks
    // this branch is not compiled and the bool is dropped.
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// The outcome of finish(): the transcript, or the error's kind and description.
struct Finished {
    // After finish() exactly one of transcript, serviceError and connectionError is set. Tests
    // compare the field they expect, and a wrong outcome shows up as an empty one.
    std::optional<QString> transcript;
    std::optional<ServiceError::Kind> serviceError;
    std::optional<ConnectionError::Reason> connectionError;
    // Filled only along with connectionError, and even then empty if the error has no status.
    std::optional<int> httpStatus;
    QString description;
};

// Turns the two error types of the service into values, so a test can compare the outcome with
// QCOMPARE. An exception of another type passes through and fails the test.
Finished finish(DeepgramService& service) {
    Finished out;
    try {
        out.transcript = await(service.finish());
    } catch (const ServiceError& e) {
        out.serviceError = e.kind();
        out.description = e.description();
    } catch (const ConnectionError& e) {
        out.connectionError = e.reason();
        out.httpStatus = e.httpStatus();
        out.description = e.description();
    }
    return out;
}

// Returns without waiting for the connection to work out: against a refusing, silent or missing
// server it still comes back normally, and the error shows later in the failure report or in
// finish(). 16000 is the sample rate that the size of packet() is based on.
void start(DeepgramService& service, Reports& reports, const QString& key = testKey) {
    await(service.start(key, 16000, reports.handler(), reports.failureHandler()));
}

// A finish() that runs on while the test goes on; `done` once it returned or threw.
struct Tracked {
    bool done = false;
    Finished outcome;
};

// Both parameters are taken by value, so the coroutine keeps the task and the shared outcome alive
// itself. The test can therefore go on, poll `done` and cause events that finish() has to react
// to.
QCoro::Task<void> track(QCoro::Task<QString> task, std::shared_ptr<Tracked> into) {
    try {
        into->outcome.transcript = co_await std::move(task);
    } catch (const ServiceError& e) {
        into->outcome.serviceError = e.kind();
        into->outcome.description = e.description();
    } catch (const ConnectionError& e) {
        into->outcome.connectionError = e.reason();
        into->outcome.httpStatus = e.httpStatus();
        into->outcome.description = e.description();
    }
    // Set last, after the outcome is complete, so seeing it true means that the other fields can
    // be read.
    into->done = true;
}

// Everything logged in the speech client's category, from any thread.
class CapturedLog {
public:
    // The message handler is a plain function without an object, so the instance is kept in a
    // static pointer. That allows one CapturedLog at a time. The pointer is set before the handler
    // is installed, so the first message already finds it.
    CapturedLog() {
        s_current = this;
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QList<QtMsgType> types() const {
        QMutexLocker lock(&m_mutex);
        return m_types;
    }

private:
    // May be called from whichever thread logs, hence the lock. Messages of other categories are
    // swallowed here and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (s_current && context.category &&
            qstrcmp(context.category, "orivox.services.speech") == 0) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines << text;
            s_current->m_types << type;
        }
    }

    static inline CapturedLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
};

} // namespace

class TestDeepgramService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function and each of its data
    // rows, and a slot named with _data supplies the rows for the one without it. So each row has
    // a server of its own, and connections().first() is the first connection of that row.
    void init();
    void cleanup();

    void streamsAudioAndReturnsFinalTranscript();
    void audioSentBeforeHandshakeArrivesInOrder();
    void sendsFromAnotherThreadKeepOrder();
    void drainSendsTheSourceInOrder_data();
    void drainSendsTheSourceInOrder();
    void drainEndsWithItsConnection_data();
    void drainEndsWithItsConnection();
    void finishSendsWhatTheSourceHoldsFirst();
    void lateResultsCountUntilMetadata();
    void metadataBeforeFinishSkipsTheWait();
    void waitIsBoundedWithoutMetadata();
    void finishWithoutConnection();
    void finishTwice();
    void finishResumesOnTheCallersThread();
    void nothingTranscribedClosesFirst();
    void cancelClosesGoingAwayAndSilences();
    void startClosesPreviousConnection();
    void cancelDuringFinishLeavesNextDictationAlone();
    void sendAfterFinishBeganIsDropped();
    void refusedHandshakeIsWorded_data();
    void refusedHandshakeIsWorded();
    void unusableEndpointFailsTheDictation_data();
    void unusableEndpointFailsTheDictation();
    void unreachableServer();
    void serverEndsStreamMidway_data();
    void serverEndsStreamMidway();
    void binaryResultsAreHandled();
    void destroyedMidConnection_data();
    void destroyedMidConnection();

    void connectionFailureIsReportedOnce_data();
    void connectionFailureIsReportedOnce();
    void noFailureReportOnceEnding_data();
    void noFailureReportOnceEnding();
    void unansweredHandshakeGivesUpAfterTenSeconds();
    void finishWaitingForHandshakeEndsWithItsConnection_data();
    void finishWaitingForHandshakeEndsWithItsConnection();
    void closeMessageOnABrokenConnectionFailsAtOnce();
    void incomingMessageSizeIsLimited_data();
    void incomingMessageSizeIsLimited();
    void metadataEndsTheWaitAtOnce();
    void debugLogTellsTheConnectionsStoryWithoutSecrets();
    void silentByDefault();

private:
    std::unique_ptr<SpeechServer> m_server;

    // Reads the address of the current server, so init() must have run. The pointer lets a test
    // destroy the service early with reset().
    std::unique_ptr<DeepgramService> service() {
        return std::make_unique<DeepgramService>(m_server->url().toString());
    }
};

void TestDeepgramService::init() {
    m_server = std::make_unique<SpeechServer>();
    QVERIFY(m_server->listen());
}

void TestDeepgramService::cleanup() {
    m_server.reset();
}

void TestDeepgramService::streamsAudioAndReturnsFinalTranscript() {
    // The first step holds the results back until 1152 bytes, the three packets, have arrived.
    // "there" is an interim result, and the final "there you are" sent after the end-of-audio
    // replaces it.
    m_server->setScript(scripted({
        step("waitForAudio", 384 * 3),
        result("Hello", true),
        result("there", false),
        step("waitForCloseStream", true),
        result("there you are", true),
        step("metadata", true),
        step("close", 1000),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    for (int i = 0; i < 3; ++i)
        deepgram->send(packet(i)).waitForFinished();
    // Waits for the interim result too; otherwise finish() could begin before "Hello there" was
    // reported and the list below would not be certain.
    QTRY_COMPARE(reports.texts().size(), 2);

    const Finished done = finish(*deepgram);
    QCOMPARE(done.transcript, QStringLiteral("Hello there you are"));
    // An interim text is appended to the final ones and gives way to the next result: "Hello" plus
    // "there", then "Hello" plus "there you are", not both in a row.
    QCOMPARE(reports.texts(), (QStringList{"Hello", "Hello there", "Hello there you are"}));
    QVERIFY(!reports.anyOnThread(QThread::currentThread()));

    QCOMPARE(m_server->connections().size(), 1);
    const auto& connection = m_server->connections().first();
    QCOMPARE(connection.requestProblem, QString());
    QVERIFY(connection.authorizationMatched);
    QCOMPARE(connection.audioMessages(), (QList<QByteArray>{packet(0), packet(1), packet(2)}));
    // The end-of-audio message is the one text message sent, and it is sent once.
    QCOMPARE(connection.texts(), QStringList{R"({"type":"CloseStream"})"});
}

void TestDeepgramService::audioSentBeforeHandshakeArrivesInOrder() {
    m_server->setScript(SpeechScript::finalOnClose("ok"));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    // No waiting between the calls: the handshake is still under way for most of them.
    QList<QByteArray> sent;
    for (int i = 0; i < 50; ++i) {
        sent << packet(i);
        deepgram->send(packet(i));
    }
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));

    const auto& connection = m_server->connections().first();
    QCOMPARE(connection.audioMessages(), sent);
    // The end-of-audio message comes after all of it.
    QVERIFY(!connection.frames.last().binary);
    QCOMPARE(connection.texts().size(), 1);
}

void TestDeepgramService::sendsFromAnotherThreadKeepOrder() {
    m_server->setScript(SpeechScript::finalOnClose("ok"));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QList<QByteArray> sent;
    for (int i = 0; i < 200; ++i)
        sent << packet(i);
    std::thread sender([&] {
        // Waiting for each future before the next call makes the order that of this loop, so a
        // packet out of place on the server would be the fault of the handover between threads.
        for (const QByteArray& p : sent)
            deepgram->send(p).waitForFinished();
    });
    // Joined before finish(), so no packet can fall behind the end of audio and be dropped.
    sender.join();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));
    QCOMPARE(m_server->connections().first().audioMessages(), sent);
}

void TestDeepgramService::drainSendsTheSourceInOrder_data() {
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("queued during the handshake") << false;
    QTest::newRow("from another thread while draining") << true;
}

void TestDeepgramService::drainSendsTheSourceInOrder() {
    QFETCH(bool, fromAnotherThread);
    m_server->setScript(SpeechScript::finalOnClose("ok"));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    auto source = std::make_shared<FakeSource>();
    // With 2000 packets the producer and the drain overlap for long enough that the consumer both
    // falls asleep and finds several packets at once; the prefilled case needs no more than 50.
    const int count = fromAnotherThread ? 2000 : 50;
    QList<QByteArray> sent;
    for (int i = 0; i < count; ++i)
        sent << packet(i);
    if (!fromAnotherThread) {
        for (const QByteArray& p : sent)
            source->push(p);
    }
    QFuture<void> drained = deepgram->drainAudio(source);
    if (fromAnotherThread) {
        std::thread producer([&] {
            for (int i = 0; i < count; ++i) {
                source->push(sent.at(i));
                // True for i = 0, 64, 128 and so on up to 1984, which makes 32 pauses.
                if (i % 64 == 0)
                    QThread::usleep(200); // let the consumer fall asleep now and then
            }
        });
        producer.join();
    }
    // An empty source is not an ended one: after taking everything the drain has to stay pending,
    // and end() alone lets its future finish.
    QTRY_COMPARE(source->taken(), count);
    QVERIFY(!drained.isFinished()); // the source has not ended
    source->end();
    QTRY_VERIFY(drained.isFinished());

    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));
    const auto& connection = m_server->connections().first();
    QCOMPARE(connection.audioMessages(), sent);
    QVERIFY(!connection.frames.last().binary);
    QCOMPARE(connection.texts(), QStringList{R"({"type":"CloseStream"})"});
}

void TestDeepgramService::drainEndsWithItsConnection_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("finish") << "finish";
    QTest::newRow("new start") << "start";
    QTest::newRow("connection lost") << "lost";
    QTest::newRow("service destroyed") << "destroyed";
    QTest::newRow("no connection") << "none";
}

// The drain's future finishes when its connection ends, and from then on the service
// neither holds nor takes from the source.
void TestDeepgramService::drainEndsWithItsConnection() {
    QFETCH(QString, ending);
    // For "lost" the server drops the connection once the first packet of 384 bytes is there; the
    // other endings use a script that would complete normally.
    m_server->setScript(ending == "lost" ? scripted({step("waitForAudio", 384), step("drop", true)})
                                         : SpeechScript::finalOnClose("ok"));
    auto deepgram = service();
    Reports reports;
    if (ending != "none")
        start(*deepgram, reports);
    auto source = std::make_shared<FakeSource>();
    source->push(packet(0));
    QFuture<void> drained = deepgram->drainAudio(source);
    // Makes sure that the drain is running before it is ended. Without a connection nothing is
    // ever taken, so that row skips the wait.
    if (ending != "none")
        QTRY_COMPARE(source->taken(), 1);

    if (ending == "cancel")
        await(deepgram->cancel());
    else if (ending == "finish")
        QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));
    else if (ending == "start")
        start(*deepgram, reports);
    else if (ending == "lost")
        QTRY_COMPARE(reports.failures().size(), 1);
    else if (ending == "destroyed")
        deepgram.reset();
    QTRY_VERIFY(drained.isFinished());

    // Pushed after the drain's future finished; the count below shows that nobody takes it.
    source->push(packet(1));
    // A count of 1 means that only this test still holds the source. It is polled because the
    // service may drop its reference a moment after the future finishes.
    QTRY_COMPARE(source.use_count(), 1L); // let go of
    QCOMPARE(source->taken(), ending == "none" ? 0 : 1);
    if (ending == "start") {
        // The new connection got none of the old source's audio.
        QTRY_COMPARE(m_server->connections().size(), 2);
        QCOMPARE(m_server->connections().at(1).audioMessages(), QList<QByteArray>{});
    }
}

void TestDeepgramService::finishSendsWhatTheSourceHoldsFirst() {
    m_server->setScript(SpeechScript::finalOnClose("ok"));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    auto source = std::make_shared<FakeSource>();
    QFuture<void> drained = deepgram->drainAudio(source);
    source->push(packet(0));
    // Shows that the drain is at work, so the next two packets are not simply picked up when it
    // starts.
    QTRY_COMPARE(source->taken(), 1);
    // No wake-up announces these two packets. finish() has to look into the source itself before
    // it sends the end-of-audio message; waiting for the descriptor would lose them.
    source->push(packet(1), false);
    source->push(packet(2), false);

    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));
    // Checked without polling: once finish() has returned, the drain must already be over.
    QVERIFY(drained.isFinished());
    const auto& connection = m_server->connections().first();
    QCOMPARE(connection.audioMessages(), (QList<QByteArray>{packet(0), packet(1), packet(2)}));
    QVERIFY(!connection.frames.last().binary);
}

void TestDeepgramService::lateResultsCountUntilMetadata() {
    // Results the service sends after the end-of-audio, spread over several 20 ms checks.
    m_server->setScript(scripted({
        result("first", true),
        step("waitForCloseStream", true),
        step("sleep", 100),
        result("second", true),
        step("sleep", 100),
        result("third", false),
        step("sleep", 100),
        step("metadata", true),
        step("sleep", 100),
        result("too late", true),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"first"});
    QElapsedTimer timer;
    timer.start();
    const Finished done = finish(*deepgram);
    // "third" was an interim result, yet it counts because no final one replaced it before
    // Metadata. "too late" comes 100 ms after Metadata and must be missing.
    QCOMPARE(done.transcript, QStringLiteral("first second third"));
    // Metadata ended the wait: the 1.8 s bound was not reached.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(m_server->connections().first().closed);
    // 1000 is the normal closing code, used after a finished dictation; a cancelled one closes
    // with 1001.
    QCOMPARE(m_server->connections().first().clientCloseCode, 1000);
}

void TestDeepgramService::metadataBeforeFinishSkipsTheWait() {
    m_server->setScript(scripted({result("early", true), step("metadata", true)}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"early"});
    // Metadata causes no report that could be polled for, so a short pause has to do.
    QTest::qWait(50); // the Metadata message follows the result
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("early"));
    // Well below the 1.8 s bound, so a finish() that waited for a second Metadata would fail here.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(m_server->connections().first().closed);
    // The end-of-audio was still sent before closing.
    QCOMPARE(m_server->connections().first().texts(), QStringList{R"({"type":"CloseStream"})"});
}

void TestDeepgramService::waitIsBoundedWithoutMetadata() {
    m_server->setScript(scripted({result("words", true)}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"words"});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("words"));
    // Ten milliseconds under the 1.8 s bound, as tolerance for timer rounding. The server sends no
    // Metadata here, so the bound is what ends the wait.
    QVERIFY2(timer.elapsed() >= 1790, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(m_server->connections().first().clientCloseCode, 1000);
}

void TestDeepgramService::finishWithoutConnection() {
    auto deepgram = service();
    const Finished done = finish(*deepgram);
    QCOMPARE(done.serviceError, ServiceError::Kind::notConnected);
    QCOMPARE(done.description, QStringLiteral("Speech service isn't connected"));
    await(deepgram->cancel()); // nothing open: nothing happens
    // Without a connection the future still has to finish; otherwise this line would block for
    // good.
    deepgram->send(packet(0)).waitForFinished();
    QCOMPARE(m_server->connections().size(), 0);
}

void TestDeepgramService::finishTwice() {
    m_server->setScript(SpeechScript::finalOnClose("once"));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("once"));
    QCOMPARE(finish(*deepgram).serviceError, ServiceError::Kind::notConnected);
}

void TestDeepgramService::finishResumesOnTheCallersThread() {
    m_server->setScript(SpeechScript::finalOnClose("here"));
    auto deepgram = service();
    QThread* main = QThread::currentThread();
    QList<QThread*> resumedOn;
    // The coroutine refers to the lambda's captures, so `flow` has to outlive the task. It does,
    // because await() runs the task to its end within this function.
    auto flow = [&]() -> QCoro::Task<QString> {
        // Started without a failure handler, which is optional.
        co_await deepgram->start(testKey, 16000, [](const QString&) {});
        resumedOn << QThread::currentThread();
        co_await deepgram->send(packet(0));
        resumedOn << QThread::currentThread();
        const QString text = co_await deepgram->finish();
        resumedOn << QThread::currentThread();
        co_await deepgram->cancel();
        resumedOn << QThread::currentThread();
        co_return text;
    };
    QCOMPARE(await(flow()), QStringLiteral("here"));
    // One entry for each co_await. The service does its work on another thread, so without a hop
    // back the caller would carry on over there.
    QCOMPARE(resumedOn, (QList<QThread*>{main, main, main, main}));
}

void TestDeepgramService::nothingTranscribedClosesFirst() {
    // A final result made of blanks counts as no speech: it is not reported, and finish() fails
    // with noTranscript.
    m_server->setScript(scripted({
        result("   ", true),
        step("waitForCloseStream", true),
        step("metadata", true),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    const Finished done = finish(*deepgram);
    QCOMPARE(done.serviceError, ServiceError::Kind::noTranscript);
    QCOMPARE(done.description, QStringLiteral("No speech was transcribed"));
    // The connection is closed in the normal way even though finish() ends in an error.
    QTRY_COMPARE(m_server->connections().first().clientCloseCode, 1000);
    QCOMPARE(reports.texts(), QStringList());
}

void TestDeepgramService::cancelClosesGoingAwayAndSilences() {
    m_server->setScript(scripted({
        result("before", false),
        step("waitForAudio", 384),
        step("sleep", 200),
        result("after cancel", true),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"before"});
    deepgram->send(packet(0)).waitForFinished();
    await(deepgram->cancel());
    // Sent after the cancel, so it is dropped without an error; the server must have packet(0)
    // alone.
    deepgram->send(packet(1)).waitForFinished();

    QTRY_VERIFY(m_server->connections().first().closed);
    QCOMPARE(m_server->connections().first().clientCloseCode, 1001);
    QCOMPARE(m_server->connections().first().audioMessages(), QList<QByteArray>{packet(0)});
    // The server sends its last result 200 ms after the audio, so 300 ms is enough for a wrongly
    // forwarded one to show.
    QTest::qWait(300);
    QCOMPARE(reports.texts(), QStringList{"before"});
    QCOMPARE(finish(*deepgram).serviceError, ServiceError::Kind::notConnected);
}

void TestDeepgramService::startClosesPreviousConnection() {
    SpeechScript script;
    script.apiKey = testKey;
    // The server uses the scripts in order, one for each connection. The first goes on sending
    // after it has been replaced, 300 ms after "old".
    script.connections = {
        ConnectionScript{
            std::nullopt, {}, {result("old", true), step("sleep", 300), result("stale", true)}},
        ConnectionScript{
            std::nullopt,
            {},
            {step("waitForCloseStream", true), result("new", true), step("metadata", true)}},
    };
    m_server->setScript(script);
    auto deepgram = service();
    Reports first;
    start(*deepgram, first);
    QTRY_COMPARE(first.texts(), QStringList{"old"});
    deepgram->send(packet(1)).waitForFinished();

    Reports second;
    // Started without cancel() or finish(), so start() itself has to close the old connection,
    // with code 1001, and cut off its reports.
    start(*deepgram, second);
    deepgram->send(packet(2)).waitForFinished();
    QTest::qWait(400); // past the old connection's stale result
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("new")); // nothing of the old one

    QTRY_COMPARE(m_server->connections().size(), 2);
    const auto& old = m_server->connections().at(0);
    QTRY_VERIFY(old.closed);
    QCOMPARE(old.clientCloseCode, 1001);
    QCOMPARE(old.audioMessages(), QList<QByteArray>{packet(1)});
    QCOMPARE(m_server->connections().at(1).audioMessages(), QList<QByteArray>{packet(2)});
    QCOMPARE(first.texts(), QStringList{"old"});
    QCOMPARE(second.texts(), QStringList{"new"});
}

void TestDeepgramService::cancelDuringFinishLeavesNextDictationAlone() {
    // A finish() still waiting for Metadata when the user cancels and dictates again must
    // not close the new dictation's connection when its wait ends.
    SpeechScript script;
    script.apiKey = testKey;
    script.connections = {
        ConnectionScript{std::nullopt, {}, {result("abandoned", true)}},
        ConnectionScript{
            std::nullopt,
            {},
            {step("waitForCloseStream", true), result("kept", true), step("metadata", true)}},
    };
    m_server->setScript(script);
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"abandoned"});

    auto abandoned = deepgram->finish();
    // Time for finish() to send the end-of-audio message and begin to wait; the first script has
    // no Metadata, so it is still waiting when cancel() comes.
    QTest::qWait(100);
    await(deepgram->cancel());
    start(*deepgram, reports);
    // The second connection is open before the abandoned finish is awaited, so a close meant for
    // the first would hit it if the two were mixed up.
    QTRY_VERIFY(m_server->connections().size() == 2 && m_server->connections().at(1).open);
    // Depending on whether its wait ended before or after the new start, the abandoned
    // finish gives what it had gathered or "not connected"; never the new dictation's text.
    try {
        QCOMPARE(await(std::move(abandoned)), QStringLiteral("abandoned"));
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceError::Kind::notConnected);
    }
    deepgram->send(packet(7)).waitForFinished();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("kept"));
    QCOMPARE(m_server->connections().at(1).audioMessages(), QList<QByteArray>{packet(7)});
}

void TestDeepgramService::sendAfterFinishBeganIsDropped() {
    m_server->setScript(scripted({
        result("words", true),
        step("waitForCloseStream", true),
        step("sleep", 200),
        step("metadata", true),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    deepgram->send(packet(0)).waitForFinished();
    QTRY_COMPARE(reports.texts(), QStringList{"words"});
    // Not awaited yet: the next send() is made while this finish is under way, and the 200 ms
    // sleep in the script keeps it so.
    auto finishing = deepgram->finish();
    deepgram->send(packet(1)); // made after finish(): handled after it
    QCOMPARE(await(std::move(finishing)), QStringLiteral("words"));
    QCOMPARE(m_server->connections().first().audioMessages(), QList<QByteArray>{packet(0)});
}

void TestDeepgramService::refusedHandshakeIsWorded_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<std::optional<int>>("reportedStatus");

    QTest::newRow("401 wrong key") << 401 << "rejected the API key" << std::optional(401);
    QTest::newRow("402 no credit") << 402 << "no credit" << std::optional(402);
    QTest::newRow("403 no access") << 403 << "access" << std::optional(403);
    QTest::newRow("429 rate limited") << 429 << "too many requests" << std::optional(429);
    QTest::newRow("500 server error")
        << 500 << "unavailable right now (HTTP 500)" << std::optional(500);
    QTest::newRow("404 other") << 404 << "refused the connection (HTTP 404)" << std::optional(404);
    // Qt does not tell the status of a 400 answer.
    QTest::newRow("400 unplaced") << 400 << "refused the connection" << std::optional<int>();
}

void TestDeepgramService::refusedHandshakeIsWorded() {
    QFETCH(int, status);
    QFETCH(QString, mentions);
    QFETCH(std::optional<int>, reportedStatus);
    SpeechScript script;
    script.connections = {
        ConnectionScript{status, R"({"err_code":"X","err_msg":"internal words"})", {}}};
    m_server->setScript(script);
    auto deepgram = service();
    Reports reports;
    const QString key = QStringLiteral("test-key-refused-0042");
    start(*deepgram, reports, key);
    deepgram->send(packet(0));
    // The failed receive reports the (empty) transcript once.
    QTRY_COMPARE(reports.texts(), QStringList{QString()});

    const Finished done = finish(*deepgram);
    QVERIFY2(done.connectionError == ConnectionError::Reason::rejected,
             qPrintable(done.description));
    QVERIFY(done.httpStatus == reportedStatus);
    QVERIFY2(done.description.contains(mentions, Qt::CaseInsensitive),
             qPrintable(done.description));
    QVERIFY(!done.description.contains(key));
    // Neither Qt's own error text nor the server's body may end up in the wording.
    QVERIFY(!done.description.contains("QWebSocket") && !done.description.contains("internal"));
    QCOMPARE(m_server->connections().first().refusedWith, status);
    // The connection is left for the next cancel() or start(); both clean it up.
    await(deepgram->cancel());
    // Before the cancel, finish() gave the error of the failed connection; afterwards there is no
    // connection to speak of, so the answer changes to notConnected.
    QCOMPARE(finish(*deepgram).serviceError, ServiceError::Kind::notConnected);
}

void TestDeepgramService::unusableEndpointFailsTheDictation_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("ws to a remote host") << "ws://speech.example.com";
    QTest::newRow("http") << "http://127.0.0.1:9";
    QTest::newRow("not an address") << "::::";
    QTest::newRow("empty") << "";
}

void TestDeepgramService::unusableEndpointFailsTheDictation() {
    QFETCH(QString, endpoint);
    DeepgramService deepgram(endpoint);
    Reports reports;
    start(deepgram, reports);
    deepgram.send(packet(0)).waitForFinished();
    const Finished done = finish(deepgram);
    QCOMPARE(done.connectionError, ConnectionError::Reason::invalidEndpoint);
    QVERIFY(done.description.contains("speech service address"));
    QVERIFY(!done.description.contains(testKey));
    // A failure while listening is accompanied by one last transcript report, which is empty here
    // because nothing was recognized.
    QCOMPARE(reports.texts(), QStringList{QString()});
    QCOMPARE(reports.failures().size(), 1);
    QCOMPARE(reports.failures().first().reason, ConnectionError::Reason::invalidEndpoint);
}

void TestDeepgramService::unreachableServer() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // Read before close(), since a closed server no longer tells its port.
    const quint16 port = probe.serverPort();
    probe.close(); // nothing listens there now
    DeepgramService deepgram(QStringLiteral("ws://127.0.0.1:%1").arg(port));
    Reports reports;
    start(deepgram, reports);
    const Finished done = finish(deepgram);
    QCOMPARE(done.connectionError, ConnectionError::Reason::unreachable);
    QCOMPARE(done.description, QStringLiteral("Couldn't reach the speech service"));
}

void TestDeepgramService::serverEndsStreamMidway_data() {
    QTest::addColumn<QJsonObject>("ending");
    QTest::newRow("dropped") << step("drop", true);
    QTest::newRow("closed with 1011") << QJsonObject{{"close", 1011}, {"reason", "oops"}};
}

void TestDeepgramService::serverEndsStreamMidway() {
    QFETCH(QJsonObject, ending);
    m_server->setScript(scripted(
        {result("so far", true), result("and", false), step("waitForAudio", 384), ending}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    deepgram->send(packet(0)).waitForFinished();
    // The failed receive reports what was gathered once more, then nothing.
    QTRY_COMPARE(reports.texts(), (QStringList{"so far", "so far and", "so far and"}));
    deepgram->send(packet(1)).waitForFinished();
    const Finished done = finish(*deepgram);
    QCOMPARE(done.connectionError, ConnectionError::Reason::lost);
    QCOMPARE(done.description, QStringLiteral("The connection to the speech service was lost"));
    QCOMPARE(m_server->connections().first().audioMessages(), QList<QByteArray>{packet(0)});
    QCOMPARE(reports.texts().size(), 3);
}

void TestDeepgramService::binaryResultsAreHandled() {
    // Only the first message is a usable result, and it comes as a binary frame. The others must
    // be ignored without an error: text that is not JSON, a result without alternatives, and a
    // type written "results" in lower case.
    m_server->setScript(scripted({
        step(
            "sendBinary",
            R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"binary"}]}})"),
        step("sendText", "not json at all"),
        step("sendJson", QJsonObject{{"type", "Results"}, {"channel", QJsonObject{}}}),
        step("sendJson", QJsonObject{{"type", "results"},
                                     {"channel", QJsonObject{{"alternatives",
                                                              QJsonArray{QJsonObject{
                                                                  {"transcript", "lower"}}}}}}}),
        step("waitForCloseStream", true),
        step("sendBinary", R"({"type":"Metadata"})"),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE(reports.texts(), QStringList{"binary"});
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("binary"));
    QVERIFY2(timer.elapsed() < 1500, "binary Metadata did not end the wait");
}

void TestDeepgramService::destroyedMidConnection_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("during the handshake") << "handshake";
    QTest::newRow("while streaming") << "streaming";
    QTest::newRow("while finishing") << "finishing";
}

void TestDeepgramService::destroyedMidConnection() {
    QFETCH(QString, moment);
    // No Metadata follows, so in the finishing case finish() is still waiting when the service
    // goes away.
    m_server->setScript(scripted({result("partial", false)}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    for (int i = 0; i < 10; ++i)
        deepgram->send(packet(i));
    if (moment != "handshake")
        QTRY_COMPARE(reports.texts(), QStringList{"partial"});
    std::optional<QCoro::Task<QString>> finishing;
    if (moment == "finishing") {
        finishing = deepgram->finish();
        QTest::qWait(50);
    }
    // Handed over right before the destruction and not awaited. The destructor has to settle such
    // a future as well, or its holder would wait for ever; the check after reset() therefore does
    // not poll.
    QFuture<void> late = deepgram->send(packet(99));
    deepgram.reset();

    QVERIFY(late.isFinished());
    if (finishing) {
        // The waiting finish() must end with an error. Returning the partial text would suggest
        // that the dictation had been completed.
        try {
            await(std::move(*finishing));
            QFAIL("finish returned after the service was destroyed");
        } catch (const ServiceError& e) {
            QCOMPARE(e.kind(), ServiceError::Kind::notConnected);
        }
    }
    // In the handshake case the server may not have recorded a connection, so there might be no
    // first one to look at.
    if (moment != "handshake")
        QTRY_VERIFY(m_server->connections().first().closed);
}

void TestDeepgramService::connectionFailureIsReportedOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<ConnectionError::Reason>("reason");
    QTest::addColumn<std::optional<int>>("httpStatus");

    const auto lost = ConnectionError::Reason::lost;
    QTest::newRow("handshake refused with 401")
        << "refused" << ConnectionError::Reason::rejected << std::optional(401);
    QTest::newRow("closed by the service with 1011")
        << "close 1011" << lost << std::optional<int>();
    QTest::newRow("closed by the service with 1008")
        << "close 1008" << lost << std::optional<int>();
    QTest::newRow("TCP connection dropped") << "drop" << lost << std::optional<int>();
    QTest::newRow("TCP connection reset") << "reset" << lost << std::optional<int>();
    QTest::newRow("invalid frame") << "invalid frame" << lost << std::optional<int>();
    QTest::newRow("close frame 1008, TCP left open")
        << "frame 1008" << lost << std::optional<int>();
    QTest::newRow("handshake cut off unanswered")
        << "cut" << ConnectionError::Reason::unreachable << std::optional<int>();
    QTest::newRow("server killed") << "killed" << lost << std::optional<int>();
}

void TestDeepgramService::connectionFailureIsReportedOnce() {
    QFETCH(QString, how);
    QFETCH(ConnectionError::Reason, reason);
    QFETCH(std::optional<int>, httpStatus);

    QString endpoint = m_server->url().toString();
    // Both are created in each row but listen only in the rows that use them; the other rows keep
    // the scripted server's address.
    RawServer raw(RawServer::Handshake::accept);
    RawServer held(RawServer::Handshake::hold);
    QProcess killed;
    if (how == "refused") {
        SpeechScript script;
        script.connections = {ConnectionScript{401, {}, {}}};
        m_server->setScript(script);
    } else if (how.startsWith("close") || how == "drop") {
        // For "close 1011" mid(6) leaves "1011", which becomes the closing code.
        const QJsonObject ending =
            how == "drop" ? step("drop", true) : step("close", how.mid(6).toInt());
        m_server->setScript(scripted({result("so far", true), step("waitForAudio", 384), ending}));
    } else if (how == "reset" || how == "invalid frame" || how == "frame 1008") {
        QVERIFY(raw.listen());
        endpoint = raw.url();
    } else if (how == "cut") {
        QVERIFY(held.listen());
        endpoint = held.url();
    } else if (how == "killed") {
        // A process of its own, because only a process can be killed without closing its sockets
        // itself. It prints its address as the first line, and canReadLine() waits until that line
        // is complete.
        killed.start(QStringLiteral(ORIVOX_SPEECH_SERVER), {});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY(killed.canReadLine());
        endpoint = QString::fromUtf8(killed.readLine()).trimmed();
    }

    DeepgramService deepgram(endpoint);
    Reports reports;
    start(deepgram, reports);
    // Blocks the thread that the raw servers answer on, so this future has to finish without
    // waiting for the handshake. If it waited, the test would hang here.
    deepgram.send(packet(0)).waitForFinished();
    if (how == "reset" || how == "invalid frame" || how == "frame 1008") {
        QTRY_VERIFY(raw.upgraded());
        raw.sendText(resultsJson("so far", true));
        QTRY_COMPARE(reports.texts(), QStringList{"so far"});
        // Three ways to break a connection that is already upgraded. In the last one 0x88 is a
        // close frame, 2 its length and 03 f0 the code, 3 * 256 + 240 = 1008.
        if (how == "reset")
            raw.reset();
        else if (how == "invalid frame")
            raw.sendRaw(QByteArray::fromHex("8300")); // opcode 3 is reserved
        else
            raw.sendRaw(QByteArray::fromHex("880203f0")); // 1008, and the socket stays open
    } else if (how == "cut") {
        // cut() needs a connection, and the request must have arrived for the case to be a
        // handshake that was cut off.
        QTRY_COMPARE(held.requests(), 1);
        held.cut();
    } else if (how == "killed") {
        QTRY_VERIFY(killed.canReadLine()); // "first-audio connection=1": it is streaming
        killed.kill();
        QVERIFY(killed.waitForFinished());
    }

    QTRY_COMPARE(reports.failures().size(), 1);
    const Reports::Failure failure = reports.failures().first();
    QCOMPARE(failure.reason, reason);
    QCOMPARE(failure.httpStatus, httpStatus);
    QVERIFY(!failure.description.isEmpty());
    QVERIFY(!failure.description.contains(testKey));
    // The last transcript report comes first, and nothing on the caller's thread.
    QCOMPARE(reports.events().last(), QStringLiteral("failure"));
    // The events other than the last one are transcripts, so the failure appears once and nothing
    // follows it.
    QCOMPARE(reports.events().size() - 1, reports.texts().size());
    QVERIFY(!reports.anyOnThread(QThread::currentThread()));

    QTest::qWait(100); // whatever else the dying socket signals
    // finish() gives the error that was already reported, with the same words, and must not cause
    // a second report.
    const Finished done = finish(deepgram);
    QCOMPARE(done.connectionError, reason);
    QCOMPARE(done.description, failure.description);
    QCOMPARE(reports.failures().size(), 1);
}

void TestDeepgramService::noFailureReportOnceEnding_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("finish during the handshake, then refused") << "finish, refused";
    QTest::newRow("finish, then the connection drops") << "finish, dropped";
    QTest::newRow("cancel during the handshake") << "cancel";
    QTest::newRow("new start during the handshake") << "start";
    QTest::newRow("new start while the old connection is dropped") << "start, dropped";
}

void TestDeepgramService::noFailureReportOnceEnding() {
    QFETCH(QString, how);
    RawServer held(RawServer::Handshake::hold);
    QVERIFY(held.listen());
    Reports reports;

    if (how == "finish, refused") {
        DeepgramService deepgram(held.url());
        start(deepgram, reports);
        // finish() has to be pending while this test sends the refusal, so it is tracked instead
        // of awaited.
        auto outcome = std::make_shared<Tracked>();
        auto finishing = track(deepgram.finish(), outcome);
        QTRY_COMPARE(held.requests(), 1);
        QTest::qWait(50); // let finish() reach the service before the answer does
        held.refuse(401);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->outcome.connectionError, ConnectionError::Reason::rejected);
    } else if (how == "finish, dropped") {
        m_server->setScript(scripted({step("waitForCloseStream", true), step("drop", true)}));
        auto deepgram = service();
        start(*deepgram, reports);
        const Finished done = finish(*deepgram);
        // Either kind of error will do; what this row is about is that the failure goes to
        // finish() and not to the failure handler.
        QVERIFY(done.serviceError || done.connectionError);
    } else if (how == "cancel" || how == "start") {
        DeepgramService deepgram(held.url());
        start(deepgram, reports);
        QTRY_COMPARE(held.requests(), 1);
        Reports second;
        if (how == "cancel")
            await(deepgram.cancel());
        else
            await(deepgram.start(testKey, 16000, second.handler(), second.failureHandler()));
        // peerGone() follows the latest connection and is reset when the new start connects, so
        // the end of the old one can be missed. The second request then serves as the sign that
        // the switch has happened.
        QTRY_VERIFY(held.peerGone() || held.requests() == 2);
        QTest::qWait(100);
        // The second dictation is still waiting for its handshake, and 100 ms is far from its time
        // limit, so it has nothing to report either.
        QCOMPARE(second.failures().size(), 0);
    } else if (how == "start, dropped") {
        SpeechScript script;
        script.apiKey = testKey;
        script.connections = {
            ConnectionScript{std::nullopt, {}, {step("waitForAudio", 384), step("drop", true)}},
            ConnectionScript{std::nullopt, {}, {step("sleep", 200), result("new", true)}},
        };
        m_server->setScript(script);
        auto deepgram = service();
        start(*deepgram, reports);
        QTRY_VERIFY(!m_server->connections().isEmpty() && m_server->connections().first().open);
        // Not awaited, so the drop that this packet sets off falls close to the start() below.
        deepgram->send(packet(0)); // the old connection drops as the new one opens
        Reports second;
        await(deepgram->start(testKey, 16000, second.handler(), second.failureHandler()));
        QTRY_COMPARE(second.texts(), QStringList{"new"});
        QCOMPARE(second.failures().size(), 0);
    }
    // Holds for every row: once a dictation is being ended, its failure handler stays silent, and
    // no row gives it a transcript.
    QCOMPARE(reports.failures().size(), 0);
    QCOMPARE(reports.texts(), QStringList());
}

void TestDeepgramService::unansweredHandshakeGivesUpAfterTenSeconds() {
    // Two dictations against a server that accepts the TCP connection and never answers:
    // one only listening (the failure reaches onFailure), one finishing (finish() fails).
    RawServer silent(RawServer::Handshake::hold);
    QVERIFY(silent.listen());
    DeepgramService listening(silent.url());
    DeepgramService finishing(silent.url());
    Reports listeningReports;
    Reports finishingReports;
    QElapsedTimer clock;
    clock.start();
    start(listening, listeningReports);
    start(finishing, finishingReports);
    auto outcome = std::make_shared<Tracked>();
    auto finished = track(finishing.finish(), outcome);

    // The usual limit of QTRY_VERIFY is 5 s, shorter than the ten seconds under test, hence the
    // explicit 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(listeningReports.failures().size() == 1 && outcome->done, 15000);
    // A lower bound with 100 ms of tolerance; giving up early would be as wrong as not giving up.
    QVERIFY2(clock.elapsed() >= 9900, qPrintable(QString::number(clock.elapsed())));
    const Reports::Failure failure = listeningReports.failures().first();
    QCOMPARE(failure.reason, ConnectionError::Reason::timedOut);
    QCOMPARE(failure.description, QStringLiteral("The speech service didn't answer in time"));
    QCOMPARE(outcome->outcome.connectionError, ConnectionError::Reason::timedOut);
    QCOMPARE(outcome->outcome.description, failure.description);
    // The error was delivered by finish(), so the handler of the same dictation must not get it a
    // second time.
    QCOMPARE(finishingReports.failures().size(), 0);
    QTRY_VERIFY(silent.peerGone()); // the socket given up on is closed
}

void TestDeepgramService::finishWaitingForHandshakeEndsWithItsConnection_data() {
    QTest::addColumn<bool>("restart");
    QTest::newRow("cancel") << false;
    QTest::newRow("new start") << true;
}

void TestDeepgramService::finishWaitingForHandshakeEndsWithItsConnection() {
    QFETCH(bool, restart);
    RawServer held(RawServer::Handshake::hold);
    QVERIFY(held.listen());
    DeepgramService deepgram(held.url());
    Reports reports;
    start(deepgram, reports);
    auto outcome = std::make_shared<Tracked>();
    auto finishing = track(deepgram.finish(), outcome);
    QTRY_COMPARE(held.requests(), 1);
    // No answer has come, so finish() must still be waiting; otherwise the end observed below
    // would not be due to cancel() or start().
    QVERIFY(!outcome->done);

    if (restart)
        start(deepgram, reports);
    else
        await(deepgram.cancel());
    // Without being told, the old finish() would wait on until the handshake times out, beyond the
    // limit of this poll.
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->outcome.serviceError, ServiceError::Kind::notConnected);
    QCOMPARE(outcome->outcome.description, QStringLiteral("Speech service isn't connected"));
    QCOMPARE(reports.failures().size(), 0);
}

void TestDeepgramService::closeMessageOnABrokenConnectionFailsAtOnce() {
    // The connection is reset while the service is busy (here: inside the transcript
    // callback) and finish() is already queued behind it: the end-of-audio message then
    // goes to a dead connection.
    RawServer raw(RawServer::Handshake::accept);
    QVERIFY(raw.listen());
    DeepgramService deepgram(raw.url());
    // `entered` tells the test that the service is inside the callback, and `release` lets the
    // callback go on. Between the two the service cannot notice the reset.
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> first = true;
    Reports reports;
    auto record = reports.handler();
    await(deepgram.start(
        testKey, 16000,
        [&](const QString& text) {
            record(text);
            // Only the first call blocks. The failure may bring another transcript report, and
            // that one has to pass straight through. The limit of 10 s keeps the service from
            // hanging if the test ends early.
            if (first.exchange(false)) {
                entered.release();
                (void)release.tryAcquire(1, 10000);
            }
        },
        reports.failureHandler()));
    QTRY_VERIFY(raw.upgraded());
    raw.sendText(resultsJson("words", true));
    // Blocks the test's thread without running its event loop, which works because sendText() has
    // already flushed the frame.
    QVERIFY(entered.tryAcquire(1, 5000));
    raw.reset();
    QTest::qWait(50); // the reset reaches the client's side of the loopback
    auto outcome = std::make_shared<Tracked>();
    auto finishing = track(deepgram.finish(), outcome);
    // Released only after finish() has been called, so the call is waiting behind the busy
    // callback when the service goes on.
    release.release();

    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->outcome.connectionError, ConnectionError::Reason::lost);
    QCOMPARE(outcome->outcome.description,
             QStringLiteral("The connection to the speech service was lost"));
    // Usually finish() runs first, so the failure is finish()'s alone; if the service saw
    // the reset before it, the failure came while listening and was reported, once.
    const QList<Reports::Failure> failures = reports.failures();
    QVERIFY(failures.size() <= 1);
    if (!failures.isEmpty())
        QCOMPARE(failures.first().reason, ConnectionError::Reason::lost);
}

void TestDeepgramService::incomingMessageSizeIsLimited_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the limit") << orivox::deepgram::maxIncomingMessageBytes << true;
    // One byte apart from the row above, so the two together pin down the exact limit and that it
    // is inclusive.
    QTest::newRow("one byte over") << orivox::deepgram::maxIncomingMessageBytes + 1 << false;
    QTest::newRow("far over") << 3 * orivox::deepgram::maxIncomingMessageBytes << false;
}

void TestDeepgramService::incomingMessageSizeIsLimited() {
    QFETCH(qsizetype, size);
    QFETCH(bool, accepted);
    // A well-formed result padded to the size, so only its size can make it fail.
    const QByteArray head =
        R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"big)";
    const QByteArray tail = R"("}]}})";
    // The blanks go between "big" and its closing quote, so they are part of the transcript and
    // the JSON stays valid. Their number is the size less head and tail, which makes the message
    // exactly `size` bytes long; the expected "so far big" shows that they are trimmed.
    const QByteArray message = head + QByteArray(size - head.size() - tail.size(), ' ') + tail;
    QCOMPARE(message.size(), size);
    m_server->setScript(
        scripted({result("so far", true), step("sendText", QString::fromUtf8(message)),
                  step("waitForCloseStream", true), step("metadata", true)}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    if (accepted) {
        QTRY_COMPARE(reports.texts(), (QStringList{"so far", "so far big"}));
        QCOMPARE(finish(*deepgram).transcript, QStringLiteral("so far big"));
        QCOMPARE(reports.failures().size(), 0);
        return;
    }
    QTRY_COMPARE(reports.failures().size(), 1);
    const Reports::Failure failure = reports.failures().first();
    QCOMPARE(failure.reason, ConnectionError::Reason::messageTooLarge);
    QCOMPARE(failure.description,
             QStringLiteral("The speech service sent more than this app can read"));
    // The second "so far" is the last report that comes with the failure; nothing of the oversized
    // message gets in.
    QCOMPARE(reports.texts(), (QStringList{"so far", "so far"}));
    const Finished done = finish(*deepgram);
    QCOMPARE(done.connectionError, ConnectionError::Reason::messageTooLarge);
    QCOMPARE(done.description, failure.description);
    QTRY_VERIFY(m_server->connections().first().closed);
    // 1009 is the WebSocket code for a message that is too big, so the service tells the server
    // why it closes.
    QCOMPARE(m_server->connections().first().clientCloseCode, 1009);
}

void TestDeepgramService::metadataEndsTheWaitAtOnce() {
    // The transcript is the one of the moment "Metadata" arrives; a result right behind it
    // in the same read is not waited for.
    m_server->setScript(scripted({
        result("first", true),
        step("waitForCloseStream", true),
        step("metadata", true),
        result("after the end", true),
    }));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"first"});
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("first"));
    QCOMPARE(reports.texts(), QStringList{"first"});
    QTRY_COMPARE(m_server->connections().first().clientCloseCode, 1000);
}

void TestDeepgramService::debugLogTellsTheConnectionsStoryWithoutSecrets() {
    QLoggingCategory::setFilterRules(QStringLiteral("orivox.services.speech.debug=true"));
    // QVERIFY and QCOMPARE leave the function when they fail, so the filter is reset by a guard
    // and not by a last line that might be skipped.
    auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const QString key = QStringLiteral("test-key-logged-never-5521");
    SpeechScript script;
    script.apiKey = key;
    // One connection that completes and one that is refused, so the log covers both stories.
    script.connections = {
        ConnectionScript{std::nullopt,
                         {},
                         {result("private words", true), step("waitForCloseStream", true),
                          step("metadata", true)}},
        ConnectionScript{401, R"({"err_msg":"bad key"})", {}},
    };
    m_server->setScript(script);
    CapturedLog log;
    {
        // The inner block destroys the service before the log is read, so what it logs while
        // shutting down is checked as well.
        auto deepgram = service();
        Reports reports;
        start(*deepgram, reports, key);
        QTRY_COMPARE(reports.texts(), QStringList{"private words"});
        QCOMPARE(finish(*deepgram).transcript, QStringLiteral("private words"));
        start(*deepgram, reports, key);
        QTRY_COMPARE(reports.failures().size(), 1);
        await(deepgram->cancel());
    }

    const QStringList lines = log.lines();
    const QString all = lines.join(QLatin1Char('\n'));
    for (const char* expected :
         {"opening", "handshake done", "closed", "failed", "rejected", "401", "finish"})
        QVERIFY2(all.contains(QLatin1StringView(expected)), qPrintable(expected + ("\n" + all)));
    // Besides the key these are traces of the authorization header, of the recognized words, of
    // the server's answer and of the query; a question mark alone would show that an address was
    // logged with its parameters.
    for (const QString& secret :
         {key, QStringLiteral("Token"), QStringLiteral("Authorization"), QStringLiteral("private"),
          QStringLiteral("words"), QStringLiteral("bad key"), QStringLiteral("sample_rate"),
          QStringLiteral("nova"), QStringLiteral("?")})
        QVERIFY2(!all.contains(secret), qPrintable(secret + "\n" + all));
    const QList<QtMsgType> types = log.types();
    // Failures are logged at debug level too, so they stay quiet unless the category is switched
    // on.
    QVERIFY(std::all_of(types.begin(), types.end(), [](QtMsgType t) { return t == QtDebugMsg; }));
}

void TestDeepgramService::silentByDefault() {
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("QT_LOGGING_RULES overrides the default filter");
    // Clears rules that an earlier test may have set, so the category's own default applies.
    QLoggingCategory::setFilterRules(QString());
    SpeechScript script;
    script.apiKey = testKey;
    script.connections = {
        ConnectionScript{
            std::nullopt,
            {},
            {result("words", true), step("waitForCloseStream", true), step("metadata", true)}},
        ConnectionScript{401, {}, {}},
    };
    m_server->setScript(script);
    CapturedLog log;
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("words"));
    start(*deepgram, reports);
    QTRY_COMPARE(reports.failures().size(), 1);
    // The second dictation was refused, so even a failure must not write to the log by default.
    QCOMPARE(log.lines(), QStringList());
}

// Supplies a main() with a core application, which gives the tests the event loop that the sockets
// and await() need, without a display.
QTEST_GUILESS_MAIN(TestDeepgramService)
#include "tst_deepgram_service.moc"
