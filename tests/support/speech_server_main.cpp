// orivox-speech-server: the local speech service of the tests as a program, so that
// end-to-end tests can point the real app at it and read afterwards what it received.

#include "SpeechServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QtEndian>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using orivox::test::SpeechScript;
using orivox::test::SpeechServer;

namespace {

// Runs a SpeechServer in a Qt event loop and reports on it twice: progress lines on stdout while
// it runs, and three files per connection when recording is on. main builds a script from the
// options, starts listening, then hooks lambdas to the server's signals, which carry a zero-based
// index that is printed and filed counting from one. SIGINT and SIGTERM enter the same loop
// through signalPipe, so both end in an ordinary quit. record is called when a connection closes,
// and after the loop for those still open.
int signalPipe[2] = {-1, -1};

// Only write() is called because a signal handler may use nothing but async-signal-safe functions,
// and Qt's quit() is not one. The byte's value carries no meaning; its arrival wakes the notifier
// in main.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Fills a zeroed 44-byte buffer at fixed offsets, little-endian whatever the host's byte order.
// For 3200 bytes at 16000 Hz it gives a RIFF size of 3236, a byte rate of 32000 and a data size of
// 3200, which is 0.1 s of sound. Both sizes are 32-bit fields, so the audio has to stay below 4
// GiB less 36 bytes.
QByteArray wavHeader(qsizetype dataBytes, int sampleRate) {
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, header.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, header.data() + at); };
    header.replace(0, 4, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header, then the audio.
    put32(4, quint32(36 + dataBytes));
    // Two tags in one go: the form type at 8 and the chunk id at 12, whose trailing space pads it
    // to four characters.
    header.replace(8, 8, "WAVEfmt ");
    // Length of the format chunk's body, offsets 20 to 35.
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, quint32(sampleRate));
    // Bytes per second: one channel of two bytes per sample.
    put32(28, quint32(sampleRate * 2));
    // Bytes per sample frame, then bits per sample; both must agree with the byte rate above.
    put16(32, 2);
    put16(34, 16);
    header.replace(36, 4, "data");
    put32(40, quint32(dataBytes));
    return header;
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a test that polls the
// folder does not meet a half-written file. If opening or writing fails, commit() is not reached
// and a file already there stays as it was.
bool writeFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

// connection-<n>.raw / .wav hold the audio as received; connection-<n>.json the request
// check, every text message and the size of every audio message, with times.
void record(const QDir& dir, int index, const SpeechServer::Connection& c, int sampleRate) {
    const QString stem = dir.filePath(QStringLiteral("connection-%1").arg(index + 1));
    // An array of [name, value] pairs, not an object: an object would lose the order of the items
    // and keep one value per name, while keyterm may occur several times.
    QJsonArray query;
    for (const auto& [name, value] : c.query)
        query.append(QJsonArray{name, value});
    QJsonArray frames;
    for (const auto& frame : c.frames) {
        // Audio messages are listed by size and time only; their bytes go to the .raw and .wav
        // files.
        if (frame.binary)
            frames.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("binary")},
                                      {QStringLiteral("bytes"), frame.payload.size()},
                                      {QStringLiteral("atMs"), frame.atMs}});
        else
            frames.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                      {QStringLiteral("text"), QString::fromUtf8(frame.payload)},
                                      {QStringLiteral("atMs"), frame.atMs}});
    }
    // The two optional codes become JSON null when unset, so a reader can tell "no close code
    // came" from a number.
    QJsonObject json{
        {QStringLiteral("path"), c.path},
        {QStringLiteral("peerPort"), c.peerPort},
        {QStringLiteral("query"), query},
        {QStringLiteral("rawQuery"), c.rawQuery},
        {QStringLiteral("authorizationMatched"), c.authorizationMatched},
        {QStringLiteral("requestProblem"), c.requestProblem},
        {QStringLiteral("refusedWith"), c.refusedWith ? QJsonValue(*c.refusedWith) : QJsonValue()},
        {QStringLiteral("clientCloseCode"),
         c.clientCloseCode ? QJsonValue(*c.clientCloseCode) : QJsonValue()},
        {QStringLiteral("openedAtMs"), c.openedAtMs},
        {QStringLiteral("closedAtMs"), c.closedAtMs},
        {QStringLiteral("audioBytes"), c.audio().size()},
        {QStringLiteral("frames"), frames},
    };
    const QByteArray audio = c.audio();
    writeFile(stem + QStringLiteral(".raw"), audio);
    writeFile(stem + QStringLiteral(".wav"), wavHeader(audio.size(), sampleRate) + audio);
    // Written after both audio files, so when it first appears in a fresh folder the work on those
    // is over.
    writeFile(stem + QStringLiteral(".json"), QJsonDocument(json).toJson());
}

} // namespace

// Exit status 2 means an unusable script or record folder, 1 that listening or the signal socket
// failed; otherwise it is the event loop's own.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orivox-speech-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the streaming speech service, for tests.\n"
        "Listens on 127.0.0.1 and prints its URL (ws://127.0.0.1:<port>) as the first line "
        "on stdout: use it as the speechServiceURL setting. Then it prints "
        "\"opened connection=<n> port=<client port>\" when connection n is upgraded and "
        "\"first-audio connection=<n>\" when it brings its first audio.\n"
        "It checks each upgrade request (path /v1/listen, the query in order with any "
        "language and any keyterm items at its end, \"Authorization: Token <key>\") and "
        "refuses a wrong one with HTTP 400; the record keeps the query decoded (\"query\") "
        "and as it was sent (\"rawQuery\").\n\n"
        "A script (--script) is a JSON object:\n"
        "  {\"apiKey\": \"test-key-123\", \"sampleRate\": 16000,\n"
        "   \"refuse\": {\"status\": 401, \"body\": \"...\"},\n"
        "   \"steps\": [ ...one action per step... ]}\n"
        "or {\"apiKey\": ..., \"connections\": [ {\"refuse\"..., \"steps\"...}, ... ]} where\n"
        "connection n plays entry n and the last entry repeats. Beside them, \"stepsByLanguage\":\n"
        "{\"es\": [...]} gives the steps a request for that language plays instead.\n"
        "Steps run in order:\n"
        "  {\"waitForAudio\": 3200}        until that many audio bytes arrived\n"
        "  {\"waitForCloseStream\": true}  until {\"type\":\"CloseStream\"} arrived\n"
        "  {\"sleep\": 150}                milliseconds\n"
        "  {\"results\": \"hello\", \"isFinal\": true}   a Results message\n"
        "  {\"results\": {\"1000\": \"a\", \"1500\": \"b\"}}  the text of the tone (Hz) strongest\n"
        "                                in the audio so far\n"
        "  {\"metadata\": true}            a Metadata message\n"
        "  {\"sendText\": \"...\"}           any text message (e.g. malformed JSON)\n"
        "  {\"sendJson\": {...}}           any JSON value as a text message\n"
        "  {\"sendBinary\": \"...\"}         the text's bytes as a binary message\n"
        "  {\"close\": 1000, \"reason\": \"\"}  a close frame with that code\n"
        "  {\"drop\": true}                cut the TCP connection, no close frame\n"
        "Without --script, every end-of-audio gets one final result (--transcript), a "
        "Metadata message and close code 1000.\n\n"
        "With --record DIR, each finished connection n leaves connection-n.raw and "
        "connection-n.wav (the audio as received) and connection-n.json (request check, "
        "text messages, audio message sizes, times, the client's close code)."));
    parser.addHelpOption();
    const QCommandLineOption scriptOption(
        QStringLiteral("script"), QStringLiteral("JSON script file."), QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("Folder for what was received."),
                                          QStringLiteral("dir"));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"),
        QStringLiteral("Final transcript of the default script (default: \"hello world\")."),
        QStringLiteral("text"), QStringLiteral("hello world"));
    // The default of 0 stands for no limit; the closing handler counts only when the number is
    // above 0.
    const QCommandLineOption exitAfterOption(
        QStringLiteral("exit-after"),
        QStringLiteral("Exit once this many connections have ended (default: run until "
                       "SIGINT/SIGTERM)."),
        QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({scriptOption, portOption, recordOption, transcriptOption, exitAfterOption});
    // Ends the program by itself for --help and for unknown options, so the code below sees a
    // valid command line.
    parser.process(app);

    QTextStream err(stderr);
    // The default script is built first and replaced as a whole by --script, so --transcript has
    // no effect once a script file is given.
    SpeechScript script = SpeechScript::finalOnClose(parser.value(transcriptOption));
    if (parser.isSet(scriptOption)) {
        QFile file(parser.value(scriptOption));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "orivox-speech-server: cannot read " << file.fileName() << "\n";
            return 2;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // False for text that does not parse and also for valid JSON of another kind, such as an
        // array.
        if (!document.isObject()) {
            err << "orivox-speech-server: " << file.fileName()
                << " is not a JSON object: " << error.errorString() << "\n";
            return 2;
        }
        auto parsed = SpeechScript::fromJson(document.object());
        // The result holds either a message saying what is wrong or the finished script; get_if
        // gives null for the second case.
        if (auto* problem = std::get_if<QString>(&parsed)) {
            err << "orivox-speech-server: " << *problem << "\n";
            return 2;
        }
        script = std::get<SpeechScript>(std::move(parsed));
    }

    // Stays empty without --record; the closing handler and the loop at exit both test it before
    // they write.
    std::optional<QDir> recordDir;
    if (parser.isSet(recordOption)) {
        recordDir = QDir(parser.value(recordOption));
        // Creates the folder itself with any missing parents, and succeeds if it already exists.
        if (!recordDir->mkpath(QStringLiteral("."))) {
            err << "orivox-speech-server: cannot create " << recordDir->path() << "\n";
            return 2;
        }
    }

    // Copied out before the script is moved into the server; record still needs it for the WAV
    // headers.
    const int sampleRate = script.sampleRate;
    SpeechServer server(std::move(script));
    if (!server.listen(quint16(parser.value(portOption).toUInt()))) {
        err << "orivox-speech-server: cannot listen on 127.0.0.1:" << parser.value(portOption)
            << "\n";
        return 1;
    }

    const int exitAfter = parser.value(exitAfterOption).toInt();
    int ended = 0;
    // Recording comes before dropReceived, because record reads the frames and audio that are then
    // let go.
    QObject::connect(&server, &SpeechServer::connectionClosed, &app, [&](int index) {
        if (recordDir) {
            record(*recordDir, index, server.connections().at(index), sampleRate);
            // On disk now: a server that runs for thousands of dictations stays small.
            server.dropReceived(index);
        }
        // With --exit-after 2 the first closing makes ended 1 and the second makes it 2, which
        // quits. Recording is done by then, so the last connection's files are written too.
        if (exitAfter > 0 && ++ended >= exitAfter)
            QCoreApplication::quit();
    });

    // The handler writes to end 1 and the notifier watches end 0. The pair must exist before the
    // handlers are installed, or a signal would write to descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The byte is not read back, since the first one already quits the loop. A signal that comes
    // before exec() is not lost: its byte waits in the socket until the loop starts.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QTextStream out(stdout);
    // Qt::endl flushes, which a reader on a pipe depends on. The URL is the first line because the
    // handlers that print others are connected below and need the running loop.
    out << server.url().toString() << Qt::endl;
    QObject::connect(&server, &SpeechServer::connectionOpened, &app, [&](int index) {
        out << "opened connection=" << index + 1
            << " port=" << server.connections().at(index).peerPort << Qt::endl;
    });
    // Lets a watcher time the first audio of each connection on its own clock.
    QList<bool> heardAudio;
    QObject::connect(&server, &SpeechServer::frameReceived, &app, [&](int index) {
        // Grows the list to cover this index, with new entries false. The max keeps a late frame
        // of an older connection from shrinking it: with 3 entries and index 0 the size stays 3,
        // not 1.
        heardAudio.resize(std::max<qsizetype>(heardAudio.size(), index + 1));
        const auto& frames = server.connections().at(index).frames;
        // Looks at the newest frame alone, so text messages ahead of the audio do not count, and
        // the flag limits the line to one per connection. The empty check must come first, as
        // constLast() needs an element.
        if (!heardAudio[index] && !frames.isEmpty() && frames.constLast().binary) {
            heardAudio[index] = true;
            out << "first-audio connection=" << index + 1 << Qt::endl;
        }
    });

    const int status = app.exec();
    // Connections still open at exit are recorded as they are.
    if (recordDir) {
        for (int i = 0; i < server.connections().size(); ++i) {
            // Closed connections were filed by the closing handler, which then dropped their data;
            // recording them again could overwrite good files with emptied ones.
            if (!server.connections().at(i).closed)
                record(*recordDir, i, server.connections().at(i), sampleRate);
        }
    }
    return status;
}
