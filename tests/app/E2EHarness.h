#pragma once

// Drives the real orivox binary from outside, as a user on an X11 desktop would: a text
// window to paste into, xdotool for the keyboard, the virtual microphone for speech, the
// local speech server, and the test keyring. Used by the end-to-end tests and benchmarks;
// needs scripts/with-test-env.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orivox::e2e {

// The fake key of the tests; it only ever reaches the local speech server.
inline const QString fakeDeepgramKey = QStringLiteral("e2e-fake-key-0000");

// The dictation shortcut writeSettings() stores (⌃⌥Space), as xdotool names it.
inline const QString shortcutKeys = QStringLiteral("ctrl+alt+space");

// One step of a speech server script: {"<action>": value}.
[[nodiscard]] inline QJsonObject step(const char* action, const QJsonValue& value) {
    return QJsonObject{{QLatin1String(action), value}};
}

// What the scripted speech server answers as the final transcript.
inline const QString scriptedTranscript =
    QStringLiteral("Add a retry to the upload, and log every failure");

// An interim result once some audio arrived (so the first-text latency has something to
// measure), then `finalText` as the answer to the end of audio.
[[nodiscard]] inline QJsonObject speakingScript(const QString& finalText) {
    return QJsonObject{
        {QStringLiteral("steps"),
         QJsonArray{
             step("waitForAudio", 16000),
             QJsonObject{{QStringLiteral("results"), QStringLiteral("Add a retry")},
                         {QStringLiteral("isFinal"), false}},
             step("waitForCloseStream", true),
             QJsonObject{{QStringLiteral("results"), finalText}, {QStringLiteral("isFinal"), true}},
             step("metadata", true), step("close", 1000)}}};
}

// How a test ends a dictation: a second press, or letting go of the shortcut.
enum class Mode { tap, hold };

// Milliseconds on one clock shared by every reader, so lines of different processes can be
// ordered and subtracted.
[[nodiscard]] qint64 nowMs();

// A child process whose stdout and stderr lines are kept with the time they arrived.
class Child {
public:
    struct Line {
        qint64 atMs = 0;
        QString text;
    };

    Child(QString name, QString program, QStringList arguments,
          QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool start();
    // First line of stdout (or stderr) after `from` matching `pattern`, waiting up to
    // `timeoutMs` while the event loop runs.
    std::optional<Line> waitStdout(const QRegularExpression& pattern, int timeoutMs,
                                   qsizetype from = 0);
    std::optional<Line> waitStderr(const QRegularExpression& pattern, int timeoutMs,
                                   qsizetype from = 0);
    [[nodiscard]] const QList<Line>& stdoutLines() const { return m_out; }
    [[nodiscard]] const QList<Line>& stderrLines() const { return m_err; }
    [[nodiscard]] QString stderrText() const;

    // SIGTERM, then SIGKILL after `graceMs`. Returns the exit code (-1 when it had to be
    // killed or crashed).
    int terminate(int graceMs = 3000);
    [[nodiscard]] bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    [[nodiscard]] QProcess& process() { return m_process; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

private:
    std::optional<Line> wait(QList<Line>& lines, const QRegularExpression& pattern, int timeoutMs,
                             qsizetype from);
    void drain(QProcess::ProcessChannel channel);

    QString m_name;
    QProcess m_process;
    QByteArray m_partial[2];
    QList<Line> m_out;
    QList<Line> m_err;
};

// One recorded trace line of orivox: "phase=<kind> status=<text>".
struct PhaseLine {
    qint64 atMs = 0;
    QString phase;
    QString status;
};

class Desktop {
public:
    // Files of this run (speech recording, settings, server records) go under it.
    [[nodiscard]] static QString scratch();
    [[nodiscard]] static QString configFile();

    // settings: "activationMode", "intentCheckEnabled", … as JSON values; the shortcut
    // ⌃⌥Space and the local server's URL are added.
    static void writeSettings(const QUrl& server, const QJsonObject& settings);
    // Through secret-tool, the key on stdin (never on a command line).
    [[nodiscard]] static bool storeKey(const QString& key);
    [[nodiscard]] static bool clearKey();

    // The whole test desktop as a PNG at `path` (its folder made first), for the test's output
    // and for a look at it; returns `path`.
    static QString screenshot(const QString& path);

    // Runs a helper to completion; false when it failed or timed out.
    static bool run(const QString& program, const QStringList& arguments,
                    const QByteArray& input = {}, int timeoutMs = 15000,
                    QByteArray* output = nullptr);

    // Gives the focus to the window an xdotool search (`search`: its arguments) finds, once
    // it is visible. Now and then the window manager lets an activation go by (the window
    // was mapped a moment before) and xdotool's wait for it never ends: it is asked again.
    [[nodiscard]] static bool activate(const QStringList& search);

    // A window of the X display as xwininfo reports it, picked by xwininfo's own arguments
    // ({"-name", title} finds override-redirect windows too; {"-id", id}). The geometry is
    // the window's inside on the screen, without the frame the window manager adds.
    struct WindowInfo {
        bool found = false;
        bool viewable = false;
        QRect geometry;
    };
    [[nodiscard]] static WindowInfo windowInfo(const QStringList& which);

    // The speech recording (speech, then a 1 kHz tone as its tail), made once with
    // espeak-ng and sox. Returns the path of a 16 kHz mono WAV file.
    [[nodiscard]] static QString speechRecording();
    [[nodiscard]] static double recordingSeconds();
    static constexpr double toneHz = 1000.0;
    static constexpr double toneSeconds = 0.4;

    // Plays a file into the virtual microphone and waits until it has been played.
    static bool play(const QString& wav);

    // xdotool: "ctrl+alt+space", "Escape"…
    static bool key(const QString& combo);
    static bool keyDown(const QString& combo);
    static bool keyUp(const QString& combo);
    // The shortcut going down to begin a dictation and to end it, as `mode` does it: a tap
    // each time, or holding it down and letting go.
    static bool beginWithShortcut(Mode mode);
    static bool endWithShortcut(Mode mode);

    [[nodiscard]] static QString clipboard();
    // Owned by a background xclip that the returned child keeps alive.
    static std::unique_ptr<Child> setClipboard(const QString& text);
};

// The speech server child: records into `recordDir`.
class Server {
public:
    Server(const QJsonObject& script, QString recordDir);
    [[nodiscard]] bool start();
    [[nodiscard]] QUrl url() const { return m_url; }
    [[nodiscard]] QString recordDir() const { return m_recordDir; }
    // What connection n (1-based) left in the record folder, once it ended.
    [[nodiscard]] std::optional<QJsonObject> connection(int n, int timeoutMs = 3000) const;
    [[nodiscard]] QByteArray audio(int n) const;
    [[nodiscard]] int connectionCount() const;
    Child& child() { return *m_child; }

private:
    QString m_recordDir;
    QString m_scriptPath;
    QUrl m_url;
    std::unique_ptr<Child> m_child;
};

// The real orivox binary with its state trace on. It leaves its main window closed at the
// launch unless `environment` sets ORIVOX_MAIN_WINDOW_AT_LAUNCH itself.
class App {
public:
    explicit App(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                 const QStringList& arguments = {});
    // Starts and waits until the key monitor runs.
    [[nodiscard]] bool start(int timeoutMs = 10000);
    // Next trace line at or after index `from` whose phase is `phase` (and whose status
    // matches, when given).
    std::optional<PhaseLine> waitPhase(const QString& phase, int timeoutMs,
                                       const QString& status = {});
    [[nodiscard]] QList<PhaseLine> phases() const;
    // Every number logged under `name` ("time_to_first_text_ms").
    [[nodiscard]] QList<qint64> latencies(const QString& name) const;
    // Forget the trace so far, so the next waitPhase looks only at what follows.
    void mark() { m_from = m_child->stderrLines().size(); }
    Child& child() { return *m_child; }

private:
    std::unique_ptr<Child> m_child;
    qsizetype m_from = 0;
};

// The receiving window; everything pasted shows up in text().
class TextWindow {
public:
    [[nodiscard]] bool start();
    [[nodiscard]] QString text() const;
    // The text the window holds (the paste, nothing typed before it).
    [[nodiscard]] QString pasted() const;
    // Waits until the text is `expected`; returns the time it arrived.
    std::optional<qint64> waitText(const QString& expected, int timeoutMs);
    // Makes it the focused window again (after another window took focus).
    bool focus();
    Child& child() { return *m_child; }

private:
    std::unique_ptr<Child> m_child;
};

// Audio analysis of 16-bit mono PCM.
namespace pcm {
[[nodiscard]] QList<qint16> samples(const QByteArray& bytes);
// Strength of `hz` in a window, relative to the window's energy (0…1).
[[nodiscard]] double toneShare(const QList<qint16>& s, qsizetype begin, qsizetype length, double hz,
                               double rate);
// Number of 20 ms windows louder than a threshold.
[[nodiscard]] int voicedWindows(const QList<qint16>& s, double rate);
} // namespace pcm

} // namespace orivox::e2e
