// DeepgramService against the local speech server on 127.0.0.1.

#include "services/DeepgramService.h"
#include "tests/support/SpeechServer.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <thread>

using orivox::DeepgramService;
using orivox::test::ConnectionScript;
using orivox::test::SpeechScript;
using orivox::test::SpeechServer;
using ServiceError = DeepgramService::ServiceError;
using ConnectionError = DeepgramService::ConnectionError;

namespace {

const QString testKey = QStringLiteral("test-key-123");

// Collects what the service reports; the service calls it on its own thread.
class Reports {
public:
    DeepgramService::TranscriptHandler handler() {
        return [this](const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_texts << text;
            m_threads << QThread::currentThread();
        };
    }
    QStringList texts() const {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }
    bool anyOnThread(QThread* thread) const {
        QMutexLocker lock(&m_mutex);
        return m_threads.contains(thread);
    }

private:
    mutable QMutex m_mutex;
    QStringList m_texts;
    QList<QThread*> m_threads;
};

QJsonObject step(const char* action, const QJsonValue& value) {
    return QJsonObject{{QLatin1StringView(action), value}};
}
QJsonObject result(const QString& text, bool isFinal) {
    return QJsonObject{{"results", text}, {"isFinal", isFinal}};
}

SpeechScript scripted(QJsonArray steps) {
    SpeechScript script;
    script.apiKey = testKey;
    script.connections = {ConnectionScript{std::nullopt, {}, std::move(steps)}};
    return script;
}

QByteArray packet(int index) {
    // 12 ms at 16 kHz; distinct content per packet so order and completeness show.
    QByteArray data(384, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((index * 31 + i) & 0xff);
    return data;
}

// await() never returns when the task throws; these carry the error out.
template <typename T> QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
        co_return std::nullopt;
    }
}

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
    std::exception_ptr error;
    auto value = QCoro::waitFor(settle(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// The outcome of finish(): the transcript, or the error's kind and description.
struct Finished {
    std::optional<QString> transcript;
    std::optional<ServiceError::Kind> serviceError;
    std::optional<ConnectionError::Reason> connectionError;
    std::optional<int> httpStatus;
    QString description;
};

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

void start(DeepgramService& service, Reports& reports, const QString& key = testKey) {
    await(service.start(key, 16000, reports.handler()));
}

} // namespace

class TestDeepgramService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void streamsAudioAndReturnsFinalTranscript();
    void audioSentBeforeHandshakeArrivesInOrder();
    void sendsFromAnotherThreadKeepOrder();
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

private:
    std::unique_ptr<SpeechServer> m_server;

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
    QTRY_COMPARE(reports.texts().size(), 2);

    const Finished done = finish(*deepgram);
    QCOMPARE(done.transcript, QStringLiteral("Hello there you are"));
    QCOMPARE(reports.texts(),
             (QStringList{"Hello", "Hello there", "Hello there you are"}));
    QVERIFY(!reports.anyOnThread(QThread::currentThread()));

    QCOMPARE(m_server->connections().size(), 1);
    const auto& connection = m_server->connections().first();
    QCOMPARE(connection.requestProblem, QString());
    QVERIFY(connection.authorizationMatched);
    QCOMPARE(connection.audioMessages(), (QList<QByteArray>{packet(0), packet(1), packet(2)}));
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
        for (const QByteArray& p : sent)
            deepgram->send(p).waitForFinished();
    });
    sender.join();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("ok"));
    QCOMPARE(m_server->connections().first().audioMessages(), sent);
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
    QCOMPARE(done.transcript, QStringLiteral("first second third"));
    // Metadata ended the wait: the 1.8 s bound was not reached.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QTRY_VERIFY(m_server->connections().first().closed);
    QCOMPARE(m_server->connections().first().clientCloseCode, 1000);
}

void TestDeepgramService::metadataBeforeFinishSkipsTheWait() {
    m_server->setScript(scripted({result("early", true), step("metadata", true)}));
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"early"});
    QTest::qWait(50); // the Metadata message follows the result
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(finish(*deepgram).transcript, QStringLiteral("early"));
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
    QVERIFY2(timer.elapsed() >= 1790, qPrintable(QString::number(timer.elapsed())));
    QTRY_COMPARE(m_server->connections().first().clientCloseCode, 1000);
}

void TestDeepgramService::finishWithoutConnection() {
    auto deepgram = service();
    const Finished done = finish(*deepgram);
    QCOMPARE(done.serviceError, ServiceError::Kind::notConnected);
    QCOMPARE(done.description, QStringLiteral("Speech service isn't connected"));
    await(deepgram->cancel()); // nothing open: nothing happens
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
    auto flow = [&]() -> QCoro::Task<QString> {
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
    QCOMPARE(resumedOn, (QList<QThread*>{main, main, main, main}));
}

void TestDeepgramService::nothingTranscribedClosesFirst() {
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
    deepgram->send(packet(1)).waitForFinished();

    QTRY_VERIFY(m_server->connections().first().closed);
    QCOMPARE(m_server->connections().first().clientCloseCode, 1001);
    QCOMPARE(m_server->connections().first().audioMessages(), QList<QByteArray>{packet(0)});
    QTest::qWait(300);
    QCOMPARE(reports.texts(), QStringList{"before"});
    QCOMPARE(finish(*deepgram).serviceError, ServiceError::Kind::notConnected);
}

void TestDeepgramService::startClosesPreviousConnection() {
    SpeechScript script;
    script.apiKey = testKey;
    script.connections = {
        ConnectionScript{std::nullopt, {}, {result("old", true), step("sleep", 300),
                                            result("stale", true)}},
        ConnectionScript{std::nullopt, {}, {step("waitForCloseStream", true),
                                            result("new", true), step("metadata", true)}},
    };
    m_server->setScript(script);
    auto deepgram = service();
    Reports first;
    start(*deepgram, first);
    QTRY_COMPARE(first.texts(), QStringList{"old"});
    deepgram->send(packet(1)).waitForFinished();

    Reports second;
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
        ConnectionScript{std::nullopt, {}, {step("waitForCloseStream", true),
                                            result("kept", true), step("metadata", true)}},
    };
    m_server->setScript(script);
    auto deepgram = service();
    Reports reports;
    start(*deepgram, reports);
    QTRY_COMPARE(reports.texts(), QStringList{"abandoned"});

    auto abandoned = deepgram->finish();
    QTest::qWait(100);
    await(deepgram->cancel());
    start(*deepgram, reports);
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
    QTest::newRow("500 server error") << 500 << "unavailable right now (HTTP 500)" << std::optional(500);
    QTest::newRow("404 other") << 404 << "refused the connection (HTTP 404)" << std::optional(404);
    // Qt does not tell the status of a 400 answer.
    QTest::newRow("400 unplaced") << 400 << "refused the connection" << std::optional<int>();
}

void TestDeepgramService::refusedHandshakeIsWorded() {
    QFETCH(int, status);
    QFETCH(QString, mentions);
    QFETCH(std::optional<int>, reportedStatus);
    SpeechScript script;
    script.connections = {ConnectionScript{status, R"({"err_code":"X","err_msg":"internal words"})", {}}};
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
    QVERIFY2(done.description.contains(mentions, Qt::CaseInsensitive), qPrintable(done.description));
    QVERIFY(!done.description.contains(key));
    QVERIFY(!done.description.contains("QWebSocket") && !done.description.contains("internal"));
    QCOMPARE(m_server->connections().first().refusedWith, status);
    // The connection is left for the next cancel() or start(); both clean it up.
    await(deepgram->cancel());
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
    QCOMPARE(reports.texts(), QStringList{QString()});
}

void TestDeepgramService::unreachableServer() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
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
    m_server->setScript(scripted({result("so far", true), result("and", false),
                                  step("waitForAudio", 384), ending}));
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
    m_server->setScript(scripted({
        step("sendBinary", R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"binary"}]}})"),
        step("sendText", "not json at all"),
        step("sendJson", QJsonObject{{"type", "Results"}, {"channel", QJsonObject{}}}),
        step("sendJson", QJsonObject{{"type", "results"}, {"channel", QJsonObject{{"alternatives", QJsonArray{QJsonObject{{"transcript", "lower"}}}}}}}),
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
    QFuture<void> late = deepgram->send(packet(99));
    deepgram.reset();

    QVERIFY(late.isFinished());
    if (finishing) {
        try {
            await(std::move(*finishing));
            QFAIL("finish returned after the service was destroyed");
        } catch (const ServiceError& e) {
            QCOMPARE(e.kind(), ServiceError::Kind::notConnected);
        }
    }
    if (moment != "handshake")
        QTRY_VERIFY(m_server->connections().first().closed);
}

QTEST_GUILESS_MAIN(TestDeepgramService)
#include "tst_deepgram_service.moc"
