/*
 * Plays a speech service on the loopback address, following a script. Each TCP connection gets a
 * Live object; once its request head is complete, the request is checked and recorded, then
 * refused or upgraded to a WebSocket. From there received frames and timers drive the script's
 * steps until either side ends the connection. Records stay in m_records under the connection's
 * index, while m_live holds the connections still running. listen() has to come first: it starts
 * the clock behind the recorded times and settles the port that url() reports.
 */
#include "SpeechServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>

namespace orivox::test {

namespace {

// Compared with the whole text message, so the same JSON with a space or another key in it does
// not count as the end of the audio.
constexpr char closeStream[] = R"({"type":"CloseStream"})";

// The array is there because a QJsonDocument holds only an array or an object: a bare 5 is shown
// as [5].
QString describe(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// Yields either the checked script or a text saying what is wrong with it. Both keys may be
// absent: without "refuse" a valid request is upgraded, and without "steps" the connection just
// stays open and records.
std::variant<ConnectionScript, QString> connectionFromJson(const QJsonObject& json) {
    ConnectionScript script;
    const QJsonValue refuse = json.value(QLatin1StringView("refuse"));
    if (!refuse.isUndefined()) {
        const QJsonObject object = refuse.toObject();
        // A "refuse" that is no object reads as an empty one here and so fails the same check.
        if (!object.value(QLatin1StringView("status")).isDouble())
            return QStringLiteral("\"refuse\" needs a numeric \"status\"");
        script.refuseStatus = object.value(QLatin1StringView("status")).toInt();
        script.refuseBody = object.value(QLatin1StringView("body")).toString().toUtf8();
    }
    const QJsonValue steps = json.value(QLatin1StringView("steps"));
    if (!steps.isUndefined() && !steps.isArray())
        return QStringLiteral("\"steps\" must be an array");
    // The names runStep() acts on. Companion keys such as "isFinal" and "reason" are left out on
    // purpose, since each name found counts as an action of its own.
    static const QStringList actions = {
        QStringLiteral("waitForAudio"), QStringLiteral("waitForCloseStream"),
        QStringLiteral("sleep"),        QStringLiteral("results"),
        QStringLiteral("metadata"),     QStringLiteral("sendText"),
        QStringLiteral("sendJson"),     QStringLiteral("sendBinary"),
        QStringLiteral("close"),        QStringLiteral("drop")};
    for (const QJsonValue& step : steps.toArray()) {
        const QJsonObject object = step.toObject();
        const auto known = std::count_if(actions.begin(), actions.end(),
                                         [&](const QString& a) { return object.contains(a); });
        // {"results": "hi", "isFinal": true} counts one action and passes; {"sleep": 5, "close":
        // 1000} counts two and {} none, so both are refused.
        if (!step.isObject() || known != 1)
            return QStringLiteral("each step needs exactly one action: ") + describe(step);
    }
    script.steps = steps.toArray();
    return script;
}

// How much of the signal's energy lies at `hz` (Goertzel), 0…1.
double toneShare(const QByteArray& pcm, double hz, double rate) {
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    // Two bytes make a sample; an odd byte at the end is left out.
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return 0;
    // The recurrence below acts as a resonator tuned to hz: its state grows with the part of the
    // signal at that frequency, and only the last two values are needed at the end.
    const double coefficient = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = samples[i] / 32768.0;
        energy += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // Scaled so that a pure sine over whole cycles gives 1. With amplitude 0.5 and 1600 samples,
    // power is 400 squared, 160000, and energy is 200, so 2 * 160000 / (1600 * 200) = 1. Silence
    // has no energy and gives 0 instead of a division by zero.
    return energy > 0 ? 2 * power / (double(n) * energy) : 0;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

} // namespace

// Accepts two shapes: a "connections" array with one entry per connection, or a single
// connection's keys written straight into the top-level object. The first problem found ends the
// reading and is returned in place of a script.
std::variant<SpeechScript, QString> SpeechScript::fromJson(const QJsonObject& json) {
    SpeechScript script;
    if (json.contains(QLatin1StringView("apiKey")))
        script.apiKey = json.value(QLatin1StringView("apiKey")).toString();
    if (json.contains(QLatin1StringView("sampleRate")))
        script.sampleRate = json.value(QLatin1StringView("sampleRate")).toInt();
    // Only what the JSON describes may remain, as onHandshakeBytes() picks a script by position in
    // this list.
    script.connections.clear();
    QList<QJsonObject> sources;
    if (json.contains(QLatin1StringView("connections"))) {
        const QJsonValue list = json.value(QLatin1StringView("connections"));
        if (!list.isArray() || list.toArray().isEmpty())
            return QStringLiteral("\"connections\" must be a non-empty array");
        for (const QJsonValue& entry : list.toArray())
            sources.append(entry.toObject());
    } else {
        sources.append(json);
    }
    for (const QJsonObject& source : sources) {
        auto connection = connectionFromJson(source);
        if (auto* problem = std::get_if<QString>(&connection))
            return *problem;
        script.connections.append(std::get<ConnectionScript>(std::move(connection)));
    }
    const QJsonValue byLanguage = json.value(QLatin1StringView("stepsByLanguage"));
    if (!byLanguage.isUndefined() && !byLanguage.isObject())
        return QStringLiteral("\"stepsByLanguage\" must map languages to step arrays");
    const QJsonObject languages = byLanguage.toObject();
    for (auto it = languages.begin(); it != languages.end(); ++it) {
        // Wrapped as a connection so that these steps pass the same checks as any others; only the
        // steps are kept.
        auto checked = connectionFromJson(QJsonObject{{QStringLiteral("steps"), it.value()}});
        if (auto* problem = std::get_if<QString>(&checked))
            return *problem;
        script.stepsByLanguage.insert(it.key(), std::get<ConnectionScript>(checked).steps);
    }
    return script;
}

// The shortest complete exchange: nothing is sent until the client says its audio is over, then
// come one final result, the metadata and a normal close (1000).
SpeechScript SpeechScript::finalOnClose(const QString& transcript) {
    SpeechScript script;
    script.connections = {
        ConnectionScript{std::nullopt,
                         {},
                         QJsonArray{QJsonObject{{QStringLiteral("waitForCloseStream"), true}},
                                    QJsonObject{{QStringLiteral("results"), transcript},
                                                {QStringLiteral("isFinal"), true}},
                                    QJsonObject{{QStringLiteral("metadata"), true}},
                                    QJsonObject{{QStringLiteral("close"), 1000}}}}};
    return script;
}

QByteArray SpeechServer::Connection::audio() const {
    QByteArray all;
    for (const Frame& frame : frames) {
        if (frame.binary)
            all += frame.payload;
    }
    return all;
}

// Keeps the borders between messages, which audio() loses by joining them.
QList<QByteArray> SpeechServer::Connection::audioMessages() const {
    QList<QByteArray> messages;
    for (const Frame& frame : frames) {
        if (frame.binary)
            messages.append(frame.payload);
    }
    return messages;
}

QStringList SpeechServer::Connection::texts() const {
    QStringList texts;
    for (const Frame& frame : frames) {
        if (!frame.binary)
            texts.append(QString::fromUtf8(frame.payload));
    }
    return texts;
}

// One connection from accept until it ends. Its TCP socket, the WebSocket server that
// answers its upgrade, its WebSocket and its timers are its children, and every callback is
// bound to it, so nothing is ever looked up by client port or by a pointer that may be
// reused: a new connection cannot be taken for one that ended.
class SpeechServer::Live : public QObject {
public:
    explicit Live(QObject* parent) : QObject(parent) {}

    int index = -1; // into the records, once the request arrived
    QTcpSocket* tcp = nullptr;
    // Null until the upgrade is done; onTcpDisconnected() tells by this which signal reports the
    // end.
    QWebSocket* socket = nullptr;
    // A copy, so that a later setScript() does not change the steps under a running connection.
    ConnectionScript script;
    qsizetype nextStep = 0;
    // While set, frames are still recorded but advance() does nothing, so a frame cannot cut a
    // pause short.
    bool sleeping = false;
    // Set before a "close" or "drop" step acts, so that markClosed() does not record the server's
    // own ending as the client's close code.
    bool serverClosed = false;
    bool closeStreamSeen = false;
    bool closeFrameSeen = false;
    // The object outlives its end until the event loop deletes it; callbacks that still arrive
    // check this first.
    bool ended = false;
    // A running total since the opening. Dropping the recorded frames with dropReceived() does not
    // lower it, so "waitForAudio" and the reported duration keep counting.
    qint64 audioBytes = 0;
};

SpeechServer::SpeechServer(SpeechScript script, QObject* parent)
    : QObject(parent), m_script(std::move(script)), m_tcp(new QTcpServer(this)) {
    connect(m_tcp, &QTcpServer::newConnection, this, &SpeechServer::onTcpConnection);
}

SpeechServer::~SpeechServer() {
    // While the records still exist: a connection going away cannot call back any more.
    m_live.clear();
}

// Port 0 lets the system pick a free one, which url() then reports.
bool SpeechServer::listen(quint16 port) {
    m_clock.start();
    return m_tcp->listen(QHostAddress::LocalHost, port);
}

QUrl SpeechServer::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_tcp->serverPort());
    return url;
}

// Connections whose request comes later take their steps from the new script. Running ones keep
// their copied steps, but the sample rate is read from m_script at each use and so changes for
// them too.
void SpeechServer::setScript(SpeechScript script) {
    m_script = std::move(script);
}

// Empties the record without removing it, because the index of each later connection is its
// position in m_records. The index must be that of an existing record.
void SpeechServer::dropReceived(int index) {
    m_records[index].frames = {};
    m_records[index].query = {};
    m_records[index].rawQuery = {};
}

void SpeechServer::onTcpConnection() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        // m_live owns the object while it runs. The parent matters after release(), when only a
        // deferred deletion is left: a server destroyed before that still takes the object with
        // it.
        auto live = std::make_unique<Live>(this);
        Live* raw = live.get();
        raw->tcp = socket;
        socket->setParent(raw);
        connect(socket, &QTcpSocket::readyRead, raw, [this, raw] { onHandshakeBytes(*raw); });
        connect(socket, &QTcpSocket::disconnected, raw, [this, raw] { onTcpDisconnected(*raw); });
        m_live.push_back(std::move(live));
    }
}

// Fills in the record's path, query and authorization result as it goes, and returns all problems
// in one text, empty when the request is as expected.
QString SpeechServer::checkRequest(const QString& target, const QByteArray& authorization,
                                   Connection& record) const {
    const QUrl url(target);
    record.path = url.path();
    record.rawQuery = target.mid(target.indexOf(QLatin1Char('?')) + 1);
    // Without a "?" indexOf() gives -1 and the line above copies the whole target, which is no
    // query.
    if (!target.contains(QLatin1Char('?')))
        record.rawQuery.clear();
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        record.query.append(item);

    QStringList problems;
    if (record.path != QLatin1StringView("/v1/listen"))
        problems << QStringLiteral("path is %1, not /v1/listen").arg(record.path);
    // Any language and any key terms, which come last, one item each.
    const QString language = record.query.value(1).first == QLatin1StringView("language")
                                 ? record.query.value(1).second
                                 : QString();
    // Compared by position, so the order of the parameters counts as well as their values. The
    // language found in second place is put in here to match itself; if another name stands there,
    // it stays empty and is refused below.
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("model"), QStringLiteral("nova-3")},
        {QStringLiteral("language"), language},
        {QStringLiteral("encoding"), QStringLiteral("linear16")},
        {QStringLiteral("sample_rate"), QString::number(m_script.sampleRate)},
        {QStringLiteral("channels"), QStringLiteral("1")},
        {QStringLiteral("interim_results"), QStringLiteral("true")},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
        {QStringLiteral("endpointing"), QStringLiteral("300")},
        {QStringLiteral("vad_events"), QStringLiteral("true")},
    };
    const QList<std::pair<QString, QString>> fixed =
        record.query.first(std::min(record.query.size(), expected.size()));
    const bool termsOnly = std::all_of(
        record.query.cbegin() + fixed.size(), record.query.cend(), [](const auto& item) {
            return item.first == QLatin1StringView("keyterm") && !item.second.isEmpty();
        });
    if (fixed != expected || language.isEmpty() || !termsOnly)
        problems << QStringLiteral("query is %1").arg(url.query(QUrl::FullyDecoded));

    const QByteArray prefix = "Token ";
    // With a key in the script the header must match it exactly. Without one, any non-empty key
    // after "Token " will do.
    if (m_script.apiKey)
        record.authorizationMatched = authorization == prefix + m_script.apiKey->toUtf8();
    else
        record.authorizationMatched =
            authorization.startsWith(prefix) && authorization.size() > prefix.size();
    // The header's value is never repeated: it may be a real key sent here by mistake.
    if (!record.authorizationMatched)
        problems << QStringLiteral("Authorization header is not \"Token <the expected key>\"");
    return problems.join(QStringLiteral("; "));
}

void SpeechServer::onHandshakeBytes(Live& live) {
    QTcpSocket* socket = live.tcp;
    // Only looks at the bytes and leaves them in the socket, because the WebSocket server has to
    // read the same request again for the upgrade.
    const QByteArray head = socket->peek(64 * 1024);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return; // not all of the request yet
    // From here the bytes belong to the upgrade; another call would record the same connection
    // twice.
    disconnect(socket, &QTcpSocket::readyRead, &live, nullptr);

    // Every line with its "\r\n"; the split leaves an empty piece after the last one.
    QList<QByteArray> lines = head.left(end + 2).split('\n');
    lines.removeLast();
    // "GET /v1/listen?model=nova-3 HTTP/1.1" splits into three pieces, the second being the
    // target. value() gives an empty piece where one is absent, which then fails the path check.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    QByteArray authorization;
    // A line break inside a header value leaves a line that is no header (an empty one,
    // or one without a colon), which a real server refuses.
    bool malformed = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Splitting at "\n" leaves the "\r" on a proper line, so one without it was broken by a
        // lone line feed. A colon at position 0 means a header without a name.
        if (!lines[i].endsWith('\r') || colon <= 0)
            malformed = true;
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "authorization")
            authorization = lines[i].mid(colon + 1).trimmed();
    }

    Connection record;
    record.peerPort = socket->peerPort();
    // The position the record will take; both ways out of this function append it before they
    // report the index.
    const int index = int(m_records.size());
    record.requestProblem =
        checkRequest(QString::fromUtf8(requestLine.value(1)), authorization, record);
    if (malformed)
        record.requestProblem += QStringLiteral("%1a header line is malformed")
                                     .arg(record.requestProblem.isEmpty() ? "" : "; ");
    // Connections beyond the end of the list reuse its last entry: with two scripts, the fifth
    // connection (index 4) gets the one at index 1.
    const ConnectionScript& script =
        m_script.connections.value(std::min<qsizetype>(index, m_script.connections.size() - 1));
    live.index = index;

    std::optional<int> status = script.refuseStatus;
    QByteArray body = script.refuseBody;
    // A scripted refusal goes first, whatever the request looks like. Otherwise a wrong request
    // gets a 400 whose body names the problems, so the client's side shows them too.
    if (!status && !record.requestProblem.isEmpty()) {
        status = 400;
        body = record.requestProblem.toUtf8();
    }
    if (status) {
        record.refusedWith = *status;
        // Marked closed before the socket disconnects, so that onTcpDisconnected() only releases
        // the connection and does not report its end a second time.
        record.closed = true;
        m_records.append(record);
        socket->write("HTTP/1.1 " + QByteArray::number(*status) + ' ' + reasonPhrase(*status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes once the pending response has been written, unlike abort().
        socket->disconnectFromHost();
        Q_EMIT connectionClosed(index);
        return;
    }

    live.script = script;
    // Steps for the requested language replace those of the connection's own script; its refusal,
    // handled above, does not depend on the language.
    for (const auto& [name, value] : record.query) {
        if (name == QLatin1StringView("language") && m_script.stepsByLanguage.contains(value)) {
            live.script.steps = m_script.stepsByLanguage.value(value);
            break;
        }
    }
    // Appended before the upgrade starts, since onWebSocket() and the callbacks after it look the
    // record up by index.
    m_records.append(record);
    // A WebSocket server of its own reads the request from the socket again and answers the
    // upgrade: the WebSocket it hands out can only be this connection's.
    auto* upgrade = new QWebSocketServer(QStringLiteral("orivox-speech-server"),
                                         QWebSocketServer::NonSecureMode, &live);
    connect(upgrade, &QWebSocketServer::newConnection, &live,
            [this, raw = &live, upgrade] { onWebSocket(*raw, upgrade); });
    upgrade->handleConnection(socket);
}

void SpeechServer::onTcpDisconnected(Live& live) {
    // An upgraded connection ends through its WebSocket, which sees this too.
    if (live.socket || live.ended)
        return;
    // An index of -1 means the request never became complete: there is no record, so nothing is
    // reported.
    if (live.index >= 0 && !m_records[live.index].closed) {
        // Gone before the upgrade was answered.
        m_records[live.index].closed = true;
        m_records[live.index].closedAtMs = m_clock.elapsed();
        Q_EMIT connectionClosed(live.index);
    }
    release(live);
}

void SpeechServer::onWebSocket(Live& live, QWebSocketServer* upgrade) {
    QWebSocket* socket = upgrade->nextPendingConnection();
    if (!socket)
        return;
    socket->setParent(&live);
    if (live.ended || live.socket) {
        socket->abort();
        return;
    }
    live.socket = socket;
    Connection& record = m_records[live.index];
    record.open = true;
    record.openedAtMs = m_clock.elapsed();

    Live* raw = &live;
    connect(socket, &QWebSocket::binaryMessageReceived, raw, [this, raw](const QByteArray& data) {
        if (raw->ended)
            return;
        // Stored before advance() runs, because a "results" step that chooses by tone reads the
        // audio from the record.
        m_records[raw->index].frames.append({true, data, m_clock.elapsed()});
        raw->audioBytes += data.size();
        Q_EMIT frameReceived(raw->index);
        advance(*raw);
    });
    connect(socket, &QWebSocket::textMessageReceived, raw, [this, raw](const QString& text) {
        if (raw->ended)
            return;
        m_records[raw->index].frames.append({false, text.toUtf8(), m_clock.elapsed()});
        if (text == QLatin1StringView(closeStream))
            raw->closeStreamSeen = true;
        Q_EMIT frameReceived(raw->index);
        advance(*raw);
    });
    connect(socket, &QWebSocket::aboutToClose, raw, [raw] { raw->closeFrameSeen = true; });
    connect(socket, &QWebSocket::disconnected, raw, [this, raw] { markClosed(*raw); });
    Q_EMIT connectionOpened(live.index);
    // Runs the steps that need no input from the client. It comes after the signals are connected,
    // as these steps may already close the socket.
    advance(live);
}

// Records how an upgraded connection ended, whichever side ended it, and reports that once.
void SpeechServer::markClosed(Live& live) {
    if (live.ended)
        return;
    const int index = live.index;
    Connection& record = m_records[index];
    const bool wasOpen = !record.closed;
    if (wasOpen) {
        record.closed = true;
        record.closedAtMs = m_clock.elapsed();
        // A client that cut the connection sent no close frame, hence no code.
        if (live.closeFrameSeen && !live.serverClosed)
            record.clientCloseCode = live.socket->closeCode();
    }
    // Before the signal, so that whoever hears it finds the connection already gone from the live
    // ones.
    release(live);
    if (wasOpen)
        Q_EMIT connectionClosed(index);
}

// Removes the connection from the live ones at once; the object (with its sockets) goes
// once the signal that ended it has returned.
void SpeechServer::release(Live& live) {
    live.ended = true;
    const auto it = std::find_if(m_live.begin(), m_live.end(),
                                 [&](const auto& owned) { return owned.get() == &live; });
    if (it != m_live.end()) {
        // Ownership passes from the unique_ptr to the event loop. Erasing the entry while it still
        // owned the object would destroy the object inside a signal of its own socket.
        it->release()->deleteLater();
        m_live.erase(it);
    }
}

// Runs steps until one has to wait. It is called on opening, after each recorded frame and when a
// pause ends; a waiting step is not counted as done, so each call tests it afresh.
void SpeechServer::advance(Live& live) {
    while (!live.sleeping && !m_records[live.index].closed &&
           live.nextStep < live.script.steps.size()) {
        if (!runStep(live, live.script.steps[live.nextStep].toObject()))
            return; // waiting for audio, the end-of-audio message or a timer
        ++live.nextStep;
    }
}

// Each text the script sends goes through here and is reported by stepSent; binary messages,
// "close" and "drop" are not.
void SpeechServer::sendText(Live& live, const QString& text) {
    live.socket->sendTextMessage(text);
    Q_EMIT stepSent(live.index, text);
}

// Returns true when the step is done and the next may follow, false when advance() has to stop and
// wait.
bool SpeechServer::runStep(Live& live, const QJsonObject& step) {
    if (step.contains(QLatin1StringView("waitForAudio")))
        return live.audioBytes >= step.value(QLatin1StringView("waitForAudio")).toInteger();
    if (step.contains(QLatin1StringView("waitForCloseStream")))
        return live.closeStreamSeen;
    if (step.contains(QLatin1StringView("sleep"))) {
        live.sleeping = true;
        Live* raw = &live;
        auto* timer = new QTimer(raw);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, raw, [this, raw, timer] {
            timer->deleteLater();
            if (raw->ended)
                return;
            raw->sleeping = false;
            // The step returned false when the pause began, so advance() did not count it; the
            // timer does so before going on.
            ++raw->nextStep;
            advance(*raw);
        });
        timer->start(step.value(QLatin1StringView("sleep")).toInt());
        return false;
    }
    if (step.contains(QLatin1StringView("results"))) {
        const bool isFinal = step.value(QLatin1StringView("isFinal")).toBool(false);
        QString text = step.value(QLatin1StringView("results")).toString();
        // "results" may also map frequencies to transcripts: with {"440": "one", "880": "two"},
        // audio that is mostly an 880 Hz tone yields "two". This lets a test see from the
        // transcript which audio arrived.
        if (const QJsonObject byTone = step.value(QLatin1StringView("results")).toObject();
            !byTone.isEmpty()) {
            const QByteArray audio = m_records[live.index].audio();
            // Below any possible share, so that even silence (0 for each tone) selects the first
            // entry; an equal share later on does not replace it.
            double strongest = -1;
            for (auto it = byTone.begin(); it != byTone.end(); ++it) {
                const double share = toneShare(audio, it.key().toDouble(), m_script.sampleRate);
                if (share > strongest) {
                    strongest = share;
                    text = it.value().toString();
                }
            }
        }
        const QJsonObject message{
            {QStringLiteral("type"), QStringLiteral("Results")},
            {QStringLiteral("channel_index"), QJsonArray{0, 1}},
            {QStringLiteral("duration"), 1.0},
            {QStringLiteral("start"), 0.0},
            {QStringLiteral("is_final"), isFinal},
            {QStringLiteral("speech_final"), isFinal},
            {QStringLiteral("channel"),
             QJsonObject{{QStringLiteral("alternatives"),
                          QJsonArray{QJsonObject{{QStringLiteral("transcript"), text},
                                                 {QStringLiteral("confidence"), 0.99},
                                                 {QStringLiteral("words"), QJsonArray{}}}}}}},
            {QStringLiteral("metadata"),
             QJsonObject{{QStringLiteral("request_id"), QStringLiteral("local")}}},
        };
        sendText(live, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        return true;
    }
    if (step.contains(QLatin1StringView("metadata"))) {
        const QJsonObject message{
            {QStringLiteral("type"), QStringLiteral("Metadata")},
            {QStringLiteral("request_id"), QStringLiteral("local-%1").arg(live.index)},
            {QStringLiteral("duration"), double(live.audioBytes) / (2.0 * m_script.sampleRate)},
            {QStringLiteral("channels"), 1},
        };
        sendText(live, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        return true;
    }
    if (step.contains(QLatin1StringView("sendText"))) {
        // Sent as it stands, so a script can also send text that is not JSON.
        sendText(live, step.value(QLatin1StringView("sendText")).toString());
        return true;
    }
    if (step.contains(QLatin1StringView("sendJson"))) {
        const QJsonValue value = step.value(QLatin1StringView("sendJson"));
        const QJsonDocument document =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        sendText(live, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
        return true;
    }
    if (step.contains(QLatin1StringView("sendBinary"))) {
        live.socket->sendBinaryMessage(
            step.value(QLatin1StringView("sendBinary")).toString().toUtf8());
        return true;
    }
    if (step.contains(QLatin1StringView("close"))) {
        live.serverClosed = true;
        live.socket->close(
            QWebSocketProtocol::CloseCode(step.value(QLatin1StringView("close")).toInt()),
            step.value(QLatin1StringView("reason")).toString());
        return true;
    }
    if (step.contains(QLatin1StringView("drop"))) {
        // Set first, as abort() can report the disconnection before it returns. No close frame is
        // sent, so the client sees the connection break off.
        live.serverClosed = true;
        live.socket->abort();
        return true;
    }
    // Reached only by a script built in code with an action unknown here, as fromJson() refuses
    // those; the step is skipped.
    return true;
}

} // namespace orivox::test
