/*
 * Drives an end-to-end test of a desktop app on X11: it starts the app, a speech server and a text
 * window as child processes and works the desktop through command-line tools. Child turns the
 * output of a process into time-stamped lines, and App, Server and TextWindow each wrap one Child
 * and wait for lines that match a pattern. Desktop holds no process of its own; its helpers go
 * through run(), which blocks until the tool has ended. Times come from one shared clock, so lines
 * of different children can be compared. The server has to be started before its URL is known, and
 * the settings file that carries the URL is written separately from starting the app. The pcm
 * functions judge recorded audio by its samples.
 */
#include "E2EHarness.h"

#include "tests/support/GoneWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace orivox::e2e {

namespace {
// The timer starts at the first call, so times are milliseconds since then and not since the
// launch of the test. It is shared by all children, which is what makes their atMs values
// comparable.
QElapsedTimer& clock() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// Group 1 is the phase and group 2 the rest of the line, which may be empty: "phase=idle status="
// gives "idle" and "".
const QRegularExpression phaseLine(QStringLiteral("^phase=(\\w+) status=(.*)$"));
} // namespace

qint64 nowMs() {
    return clock().elapsed();
}

// --- Child ---------------------------------------------------------------------------

Child::Child(QString name, QString program, QStringList arguments, QProcessEnvironment environment)
    : m_name(std::move(name)) {
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    // The lambdas capture this, so a Child has to stay at its address while the process lives.
    // With m_process as the context object, the connections end together with it.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { drain(QProcess::StandardOutput); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { drain(QProcess::StandardError); });
}

// A child still running is ended here, so dropping its owner is enough to stop it. This can block:
// up to 2 s for SIGTERM and up to 2 s more after the kill.
Child::~Child() {
    if (isRunning()) {
        terminate(2000);
    }
}

bool Child::start() {
    m_process.start();
    return m_process.waitForStarted(5000);
}

// Splits the bytes of one channel into lines and keeps an unfinished tail for the next call.
// "ab\ncd" adds "ab" and keeps "cd"; a following "ef\n" then adds "cdef". Text after the last
// newline stays in m_partial and is not seen by the waits.
void Child::drain(QProcess::ProcessChannel channel) {
    const int i = channel == QProcess::StandardOutput ? 0 : 1;
    // readAll() takes from the current read channel only, so the channel is selected before each
    // read.
    m_process.setReadChannel(channel);
    m_partial[i] += m_process.readAll();
    // This is the time of reading, not of writing. Lines that arrive while the test blocks in
    // Desktop::run() are stamped when the event loop or a wait gets to them, and lines read in one
    // go share one stamp.
    const qint64 at = nowMs();
    qsizetype newline;
    while ((newline = m_partial[i].indexOf('\n')) >= 0) {
        // Decoding waits until the line is complete; a multi-byte character cut in two by a read
        // would otherwise be garbled.
        const QString text = QString::fromUtf8(m_partial[i].left(newline));
        m_partial[i].remove(0, newline + 1);
        (i == 0 ? m_out : m_err).append({at, text});
        if (qEnvironmentVariableIsSet("ORIVOX_E2E_VERBOSE")) {
            qInfo().noquote() << m_name << (i == 0 ? "out:" : "err:") << text;
        }
    }
}

// Returns a copy of the first line at index from or later that matches, or nothing on timeout or
// when the process has ended without one. The list is taken by reference because drain() appends
// to it while this loop runs; checked only moves forward, so a line is tested once.
std::optional<Child::Line> Child::wait(QList<Line>& lines, const QRegularExpression& pattern,
                                       int timeoutMs, qsizetype from) {
    QElapsedTimer waited;
    waited.start();
    qsizetype checked = from;
    for (;;) {
        for (; checked < lines.size(); ++checked) {
            if (pattern.match(lines.at(checked).text).hasMatch()) {
                return lines.at(checked);
            }
        }
        // The time is looked at after the scan, so a timeout of 0 still finds a line that has
        // already been read.
        if (waited.elapsed() >= timeoutMs) {
            return std::nullopt;
        }
        // Lines are only read by the event loop; once the process ended, nothing more
        // arrives.
        if (m_process.state() == QProcess::NotRunning) {
            drain(QProcess::StandardOutput);
            drain(QProcess::StandardError);
            // The two drains may have brought in last lines. If so, the loop goes round once more
            // to test them; if not, waiting longer is pointless.
            if (checked >= lines.size()) {
                return std::nullopt;
            }
            continue;
        }
        // The event loop delivers the output of this child and of the others, and lets the test's
        // own windows react. The short wait on the process keeps the loop from spinning at full
        // speed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_process.waitForReadyRead(5);
    }
}

std::optional<Child::Line> Child::waitStdout(const QRegularExpression& p, int t, qsizetype f) {
    return wait(m_out, p, t, f);
}
std::optional<Child::Line> Child::waitStderr(const QRegularExpression& p, int t, qsizetype f) {
    return wait(m_err, p, t, f);
}

QString Child::stderrText() const {
    QStringList texts;
    for (const auto& line : m_err) {
        texts << line.text;
    }
    return texts.join(QLatin1Char('\n'));
}

// Returns the exit code when the process ended normally, and -1 when a signal ended it or it had
// to be killed after graceMs. A program that does not handle SIGTERM therefore gives -1 as well.
int Child::terminate(int graceMs) {
    // This check must come before the kill: processId() is 0 for a process that is not running,
    // and kill() with 0 signals the whole process group, the test included.
    if (m_process.state() == QProcess::NotRunning) {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(2000);
        return -1;
    }
    // Output written just before the exit may still be unread; taking it now lets callers see the
    // final lines.
    drain(QProcess::StandardOutput);
    drain(QProcess::StandardError);
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// --- Desktop -------------------------------------------------------------------------

QString Desktop::scratch() {
    // The directory is made once per test process. The process id in its name keeps test programs
    // running side by side out of each other's files.
    static const QString path = [] {
        const QString root = qEnvironmentVariableIsSet("ORIVOX_TEST_SCRATCH")
                                 ? qEnvironmentVariable("ORIVOX_TEST_SCRATCH")
                                 : QDir::tempPath();
        const QString dir =
            root + QStringLiteral("/e2e-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        return dir;
    }();
    return path;
}

QString Desktop::configFile() {
    const QString config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                               ? qEnvironmentVariable("XDG_CONFIG_HOME")
                               : QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/orivox/defaults.json");
}

// Replaces the whole settings file; nothing from an earlier one is merged in. The shortcut and the
// server URL are inserted after the caller's settings, so they win over entries with the same
// keys.
void Desktop::writeSettings(const QUrl& server, const QJsonObject& settings) {
    // ⌃⌥Space as the shortcut recorder stores it: Space is 49, control 4 + option 2.
    const QByteArray shortcut = QByteArrayLiteral(R"({"keyCode":49,"modifiers":6})");
    QJsonObject json = settings;
    json.insert(QStringLiteral("dictationShortcut"),
                QJsonObject{{QStringLiteral("data"), QString::fromLatin1(shortcut.toBase64())}});
    json.insert(QStringLiteral("speechServiceURL"), server.toString());
    QDir().mkpath(QFileInfo(configFile()).path());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader does not
    // meet a half-written file.
    QSaveFile file(configFile());
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(json).toJson());
    file.commit();
}

// The key goes in through standard input, not as an argument, which keeps it out of the process
// list. The service and account attributes have to stay the same as in clearKey(), which finds the
// entry by them.
bool Desktop::storeKey(const QString& key) {
    return run(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Orivox test key"),
                QStringLiteral("service"), QStringLiteral("app.orivox.Orivox"),
                QStringLiteral("account"), QStringLiteral("deepgramAPIKey")},
               key.toUtf8());
}

bool Desktop::clearKey() {
    // secret-tool clear succeeds also when there is nothing to clear.
    return run(QStringLiteral("secret-tool"),
               {QStringLiteral("clear"), QStringLiteral("service"),
                QStringLiteral("app.orivox.Orivox"), QStringLiteral("account"),
                QStringLiteral("deepgramAPIKey")});
}

QString Desktop::screenshot(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return path;
}

bool Desktop::activate(const QStringList& search) {
    // xdotool runs this as a chain: windowactivate acts on what search found. With --sync, search
    // waits for a window to appear, so it is the 5 s limit below that ends a search without a
    // match; three such tries take about 15 s.
    const QStringList arguments =
        QStringList{QStringLiteral("search"), QStringLiteral("--sync"),
                    QStringLiteral("--onlyvisible")} +
        search + QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync")};
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (run(QStringLiteral("xdotool"), arguments, {}, 5000)) {
            return true;
        }
    }
    return false;
}

// Parses the text that xwininfo prints for the window chosen by which. When the query fails or
// prints nothing, the default WindowInfo comes back without found being set here.
Desktop::WindowInfo Desktop::windowInfo(const QStringList& which) {
    QByteArray out;
    WindowInfo window;
    if (!run(QStringLiteral("xwininfo"), which, {}, 15000, &out) || out.isEmpty()) {
        return window;
    }
    const QString info = QString::fromUtf8(out);
    window.found = true;
    window.viewable = info.contains(QStringLiteral("Map State: IsViewable"));
    const auto number = [&info](const char* label) {
        // The minus sign is allowed because a window can lie left of or above the screen's origin.
        // A label that is not in the text gives an empty capture and so 0.
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    window.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                            number("Width"), number("Height"));
    return window;
}

// Runs a tool to its end and returns whether it exited normally with code 0. Only a window query
// that failed on a vanished window is repeated, with a new process each time; a failed start or a
// timeout returns at once. With a limit of 3 attempts, the first two may be repeated and the third
// gives the result.
bool Desktop::run(const QString& program, const QStringList& arguments, const QByteArray& input,
                  int timeoutMs, QByteArray* output) {
    // Another client's window vanishing under a window query is no failure of the query.
    for (int attempt = 1;; ++attempt) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted(5000)) {
            qWarning() << "cannot start" << program;
            return false;
        }
        process.write(input);
        // Closing standard input gives the tool its end of input. Tools that read a key or text
        // from there would otherwise wait until the timeout.
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            qWarning() << program << arguments << "timed out";
            return false;
        }
        const QByteArray errors = process.readAllStandardError();
        const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok && attempt < test::goneWindowAttempts && test::isWindowQuery(program, arguments) &&
            test::endedOnGoneWindow(errors)) {
            continue;
        }
        // What the helper said goes where it went before: into this test's log.
        if (!errors.isEmpty()) {
            std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
        }
        // The output is also handed over when the tool exited with an error. After a failed start
        // or a timeout, the caller's array is left as it was.
        if (output) {
            *output = process.readAllStandardOutput();
        }
        return ok;
    }
}

// Builds a recording of a spoken sentence followed by a sine tone, once per test process. Each
// step needs the file of the one before, so the first failure skips the rest. An empty path then
// stands for the failure and is kept, with no new try on later calls.
QString Desktop::speechRecording() {
    static const QString path = [] {
        const QString dir = scratch();
        const QString spoken = dir + QStringLiteral("/spoken.wav");
        const QString speech = dir + QStringLiteral("/speech16.wav");
        const QString tone = dir + QStringLiteral("/tone.wav");
        const QString out = dir + QStringLiteral("/recording.wav");
        bool ok = run(QStringLiteral("espeak-ng"),
                      {QStringLiteral("-s"), QStringLiteral("190"), QStringLiteral("-w"), spoken,
                       QStringLiteral("Add a retry to the upload and log every failure")});
        ok = ok && run(QStringLiteral("sox"),
                       {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                        QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), speech});
        // The tone is made with the same rate, channel count and sample size as the speech, since
        // sox joins its inputs one after the other only when their rates and channels agree.
        ok = ok && run(QStringLiteral("sox"),
                       {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                        QStringLiteral("16"), tone, QStringLiteral("synth"),
                        QString::number(toneSeconds), QStringLiteral("sine"),
                        QString::number(toneHz), QStringLiteral("vol"), QStringLiteral("0.5")});
        ok = ok && run(QStringLiteral("sox"), {speech, tone, out});
        return ok ? out : QString();
    }();
    return path;
}

double Desktop::recordingSeconds() {
    QFile file(speechRecording());
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Takes off the 44-byte WAV header and divides by 16000 samples of 2 bytes per second: a file
    // of 32044 bytes lasts 1 s.
    return double(file.size() - 44) / (16000.0 * 2);
}

// Plays into the audio sink named vmic and returns when paplay has ended, so the call blocks for
// the length of the recording. The timeout of run() has to be longer than that.
bool Desktop::play(const QString& wav) {
    return run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vmic"), wav});
}

bool Desktop::key(const QString& combo) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), combo});
}
bool Desktop::keyDown(const QString& combo) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), combo});
}
bool Desktop::keyUp(const QString& combo) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), combo});
}

// In tap mode a full press begins and another one ends; in the other mode the keys stay down
// between the two calls. Begin and end need the same mode, or the keys are left held down.
bool Desktop::beginWithShortcut(Mode mode) {
    return mode == Mode::tap ? key(shortcutKeys) : keyDown(shortcutKeys);
}

bool Desktop::endWithShortcut(Mode mode) {
    return mode == Mode::tap ? key(shortcutKeys) : keyUp(shortcutKeys);
}

// An empty string can mean an empty clipboard or a failed xclip call.
QString Desktop::clipboard() {
    QByteArray out;
    run(QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, {}, 5000,
        &out);
    return QString::fromUtf8(out);
}

// The returned Child owns the selection, so the caller keeps it for as long as the text has to be
// on the clipboard; destroying it ends xclip. Returns null when xclip cannot be started.
std::unique_ptr<Child> Desktop::setClipboard(const QString& text) {
    // -loops 0 -quiet keeps xclip in the foreground as the owner until we end it.
    auto child =
        std::make_unique<Child>(QStringLiteral("xclip"), QStringLiteral("xclip"),
                                QStringList{QStringLiteral("-selection"),
                                            QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    if (!child->start()) {
        return nullptr;
    }
    child->process().write(text.toUtf8());
    child->process().waitForBytesWritten(2000);
    child->process().closeWriteChannel();
    // xclip takes ownership once it has read its input.
    for (int i = 0; i < 100 && clipboard() != text; ++i) {
        QThread::msleep(20);
    }
    return child;
}

// --- Server --------------------------------------------------------------------------

Server::Server(const QJsonObject& script, QString recordDir) : m_recordDir(std::move(recordDir)) {
    QDir().mkpath(m_recordDir);
    m_scriptPath = m_recordDir + QStringLiteral("/script.json");
    QFile file(m_scriptPath);
    file.open(QIODevice::WriteOnly);
    QJsonObject withKey = script;
    // A key given by the script is kept; the fake one is filled in only when there is none.
    if (!withKey.contains(QStringLiteral("apiKey"))) {
        withKey.insert(QStringLiteral("apiKey"), fakeDeepgramKey);
    }
    file.write(QJsonDocument(withKey).toJson());
}

bool Server::start() {
    m_child =
        std::make_unique<Child>(QStringLiteral("server"), QStringLiteral(ORIVOX_SPEECH_SERVER),
                                QStringList{QStringLiteral("--script"), m_scriptPath,
                                            QStringLiteral("--record"), m_recordDir});
    if (!m_child->start()) {
        return false;
    }
    // The server prints its address once it runs, and m_url is taken from that line. It is
    // therefore not set before start() has returned true.
    const auto line = m_child->waitStdout(QRegularExpression(QStringLiteral("^ws://")), 5000);
    if (!line) {
        return false;
    }
    m_url = QUrl(line->text.trimmed());
    return true;
}

// Polls for the record of connection n, counted from 1, and looks at least once even with a
// timeout of 0. Events are processed between the looks so that the children's output keeps being
// read.
std::optional<QJsonObject> Server::connection(int n, int timeoutMs) const {
    const QString path = m_recordDir + QStringLiteral("/connection-%1.json").arg(n);
    QElapsedTimer waited;
    waited.start();
    do {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            return QJsonDocument::fromJson(file.readAll()).object();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    } while (waited.elapsed() < timeoutMs);
    return std::nullopt;
}

QByteArray Server::audio(int n) const {
    QFile file(m_recordDir + QStringLiteral("/connection-%1.raw").arg(n));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts upwards from 1 and stops at the first number without a file, so the numbering must have
// no gaps: with files 1, 2 and 4 the result is 2.
int Server::connectionCount() const {
    int count = 0;
    while (QFile::exists(m_recordDir + QStringLiteral("/connection-%1.json").arg(count + 1))) {
        ++count;
    }
    return count;
}

// --- App -----------------------------------------------------------------------------

App::App(QProcessEnvironment environment, const QStringList& arguments) {
    // The phase and latency lines are read from the app's stderr. These two variables are set over
    // whatever the caller's environment holds for them.
    environment.insert(QStringLiteral("ORIVOX_TRACE_STATE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ORIVOX_LOG_STDERR"), QStringLiteral("1"));
    // The tests type into a window of their own, which the main window would otherwise take
    // the focus from 0.2 s after the launch; a test of the main window asks for it.
    if (!environment.contains(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"))) {
        environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("0"));
    }
    m_child = std::make_unique<Child>(QStringLiteral("orivox"), QStringLiteral(ORIVOX_BINARY),
                                      arguments, environment);
}

// The timeout covers only the wait for the ready line; starting the process has its own limit of 5
// s in Child::start().
bool App::start(int timeoutMs) {
    return m_child->start() &&
           m_child->waitStderr(QRegularExpression(QStringLiteral("^event=ready$")), timeoutMs);
}

// Waits for the next line with this phase, searching from m_from. Phases passed over on the way
// are gone for later calls: after a trace of a, b, c and a wait for c, a wait for b needs a new b.
// On a timeout m_from stays put, so another phase can still be looked for from the same place.
std::optional<PhaseLine> App::waitPhase(const QString& phase, int timeoutMs,
                                        const QString& status) {
    const QString pattern =
        QStringLiteral("^phase=") + QRegularExpression::escape(phase) + QStringLiteral(" status=") +
        (status.isEmpty() ? QStringLiteral(".*")
                          : QRegularExpression::escape(status) + QStringLiteral("$"));
    const QRegularExpression re(pattern);
    // Advance past the match so successive waits follow the trace in order.
    const auto line = m_child->waitStderr(re, timeoutMs, m_from);
    if (!line) {
        // What the app did instead, so a failure in a CI log says why.
        qWarning().noquote() << "waited" << timeoutMs << "ms for" << pattern << "; since then:";
        const auto& lines = m_child->stderrLines();
        for (qsizetype i = std::max<qsizetype>(0, m_from - 3); i < lines.size(); ++i) {
            qWarning().noquote() << "  " << lines.at(i).atMs << "ms:" << lines.at(i).text;
        }
        return std::nullopt;
    }
    const auto& lines = m_child->stderrLines();
    // wait() returns the line but not its index, so the same search is repeated from the same
    // start to find it. A match at index 7 sets m_from to 8.
    for (qsizetype i = m_from; i < lines.size(); ++i) {
        if (re.match(lines.at(i).text).hasMatch()) {
            m_from = i + 1;
            break;
        }
    }
    const auto m = phaseLine.match(line->text);
    return PhaseLine{line->atMs, m.captured(1), m.captured(2)};
}

// Gives the whole trace from the launch on, whatever waitPhase() has already passed, and does not
// move its position.
QList<PhaseLine> App::phases() const {
    QList<PhaseLine> result;
    for (const auto& line : m_child->stderrLines()) {
        if (const auto m = phaseLine.match(line.text); m.hasMatch()) {
            result.append({line.atMs, m.captured(1), m.captured(2)});
        }
    }
    return result;
}

// Takes the first number after name= from each line that has one. The pattern is not tied to the
// start of a word, so the name must not be the ending of another name in the trace.
QList<qint64> App::latencies(const QString& name) const {
    QList<qint64> values;
    const QRegularExpression re(QRegularExpression::escape(name) + QStringLiteral("=(\\d+)"));
    for (const auto& line : m_child->stderrLines()) {
        if (const auto m = re.match(line.text); m.hasMatch()) {
            values.append(m.captured(1).toLongLong());
        }
    }
    return values;
}

// --- TextWindow ----------------------------------------------------------------------

bool TextWindow::start() {
    m_child = std::make_unique<Child>(QStringLiteral("text"), QStringLiteral(ORIVOX_TEXT_WINDOW),
                                      QStringList{});
    if (!m_child->start()) {
        qWarning().noquote() << "the text window did not start:" << m_child->stderrText();
        return false;
    }
    // It says "ready" once it has the focus. The window manager may keep the focus where it
    // was (its focus-stealing prevention, after another test's windows came and went), so
    // the window is given it when it does not take it by itself; a cold start of a Qt
    // program on a loaded machine can take seconds.
    const QRegularExpression ready(QStringLiteral("\"ready\""));
    // The second wait is reached only when the first ran out and the window could then be
    // activated; a failed activation ends the start without the further 20 s.
    if (!m_child->waitStdout(ready, 3000) && !(focus() && m_child->waitStdout(ready, 20000))) {
        qWarning().noquote() << "the text window did not get ready:" << m_child->stderrText();
        return false;
    }
    // The ready line tells of a focus the window had at some point. Activating it again makes sure
    // that it has the focus when the caller begins to type.
    if (!focus()) {
        qWarning() << "the text window did not get the focus";
        return false;
    }
    return true;
}

bool TextWindow::focus() {
    return Desktop::activate({QStringLiteral("--pid"), QString::number(m_child->pid()),
                              QStringLiteral("--name"), QStringLiteral("^orivox-e2e-text$")});
}

// Searches backwards for the newest report with a text, passing over other lines such as the ready
// one. Pending events are handled first so that output already delivered counts. An empty result
// can mean an empty window or no report yet.
QString TextWindow::text() const {
    QCoreApplication::processEvents();
    const auto& lines = m_child->stdoutLines();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i).text.toUtf8()).object();
        if (o.contains(QStringLiteral("text"))) {
            return o.value(QStringLiteral("text")).toString();
        }
    }
    return {};
}

std::optional<qint64> TextWindow::waitText(const QString& expected, int timeoutMs) {
    // Exact: on X11 Orivox grabs its shortcut, so not even the shortcut's Space reaches the
    // focused window.
    const QString encoded =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("text"), expected}})
                              .toJson(QJsonDocument::Compact));
    const QString prefix = QStringLiteral("{\"text\":\"");
    const QString rest = encoded.mid(prefix.size());
    const auto found = m_child->waitStdout(
        QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                           QRegularExpression::escape(rest) + QStringLiteral("$")),
        timeoutMs);
    if (!found) {
        return std::nullopt;
    }
    // This is when the report was read. The window may have changed since, as the match is against
    // a reported line and not against the present text.
    return found->atMs;
}

QString TextWindow::pasted() const {
    return text();
}

// --- pcm -----------------------------------------------------------------------------

namespace pcm {

// Expects bare 16-bit little-endian samples without a header and works on hosts of either byte
// order. An odd last byte is dropped: 5 bytes give 2 samples.
QList<qint16> samples(const QByteArray& bytes) {
    QList<qint16> s(bytes.size() / 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        s[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    }
    return s;
}

// Returns the share of the window's power that lies at hz: about 1 for a pure tone filling it,
// near 0 when that frequency is absent. The division uses the full length even if the samples end
// sooner, so a pure tone filling only half the window gives about 0.5.
double toneShare(const QList<qint16>& s, qsizetype begin, qsizetype length, double hz,
                 double rate) {
    // Goertzel: the power at one frequency, against the window's total power.
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (qsizetype i = begin; i < begin + length && i < s.size(); ++i) {
        const double x = s.at(i);
        energy += x * x;
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Silence or a window past the end has no energy, and the division below would be 0 by 0.
    if (energy <= 0) {
        return 0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A pure tone filling the window gives power = energy * length / 2.
    return power / (energy * double(length) / 2.0);
}

// Counts the 20 ms windows that are louder than the threshold. At 16000 Hz a window has 320
// samples, and a shorter remainder is left out: 1000 samples make 3 windows, with 40 unused. The
// rate must be at least 50, or the window length becomes 0 and the loop does not advance.
int voicedWindows(const QList<qint16>& s, double rate) {
    const qsizetype window = qsizetype(rate * 0.02);
    int voiced = 0;
    for (qsizetype begin = 0; begin + window <= s.size(); begin += window) {
        double energy = 0;
        for (qsizetype i = begin; i < begin + window; ++i) {
            energy += double(s.at(i)) * s.at(i);
        }
        // -40 dBFS RMS.
        if (std::sqrt(energy / double(window)) > 327.0) {
            ++voiced;
        }
    }
    return voiced;
}

} // namespace pcm

} // namespace orivox::e2e
