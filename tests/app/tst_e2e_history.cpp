// End to end: what a dictation leaves behind, with the real orivox binary on the test
// desktop. The history file after twenty dictations of every ending, after SIGKILL and after
// a cut; "Paste Last Dictation" from the tray (the test is the panel, over dbusmenu) and from
// `orivox --paste-last`, into a Tk text widget and an xterm; the clipboard given back to an
// image after the paste; and the sound cues, as a null sink of the audio server hears them.
#include "E2EHarness.h"

#include "tests/menubar/StatusNotifierHost.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace orivox::e2e;
using orivox::test::StatusNotifierHost;

namespace {

// A text that survives only a byte-exact paste: accents, a dash, an emoji, a line break.
const QString multiLine =
    QStringLiteral("Grüße an café naïve — déjà vu \U0001F600\nand a second line, tab\there");

enum class Target { tk, xterm };

// A window to paste into that writes what reached it to a file: a Tk text widget (every
// change of its text), or an xterm whose shell copies every byte it receives (raw mode).
class TargetWindow {
public:
    bool start(Target kind, const QString& dir) {
        m_kind = kind;
        m_out = dir + QStringLiteral("/target-received");
        const QString ready = dir + QStringLiteral("/target-ready");
        QFile::remove(m_out);
        QFile::remove(ready);
        QString title;
        if (kind == Target::tk) {
            title = QStringLiteral("orivox-e2e-tk");
            const QString script = dir + QStringLiteral("/target.tcl");
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly)) {
                return false;
            }
            file.write(R"TCL(
wm title . orivox-e2e-tk
text .t -width 60 -height 8
pack .t
lassign $argv out ready
proc save {} {
    set f [open $::out w]
    fconfigure $f -encoding utf-8 -translation lf
    puts -nonewline $f [.t get 1.0 end-1c]
    close $f
    .t edit modified 0
}
bind .t <<Modified>> save
update
focus -force .t
close [open $ready w]
)TCL");
            file.close();
            m_child = std::make_unique<Child>(QStringLiteral("wish"), QStringLiteral("wish"),
                                              QStringList{script, m_out, ready});
        } else {
            title = QStringLiteral("orivox-e2e-xterm");
            m_child = std::make_unique<Child>(
                QStringLiteral("xterm"), QStringLiteral("xterm"),
                QStringList{QStringLiteral("-T"), title, QStringLiteral("-u8"),
                            QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("stty raw -echo && : >\"$1\" && exec cat >\"$2\""),
                            QStringLiteral("sh"), ready, m_out});
        }
        return m_child->start() && QTest::qWaitFor([&] { return QFile::exists(ready); }, 10000) &&
               Desktop::activate({QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    }

    [[nodiscard]] QByteArray received() const {
        QFile file(m_out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The bytes the target gets for `text`: xterm turns line breaks into carriage returns,
    // as if Return had been typed.
    [[nodiscard]] QByteArray expected(const QString& text) const {
        QByteArray bytes = text.toUtf8();
        return m_kind == Target::xterm ? bytes.replace('\n', '\r') : bytes;
    }

    bool waitFor(const QString& text, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return received() == expected(text); }, timeoutMs);
    }

private:
    Target m_kind = Target::tk;
    QString m_out;
    std::unique_ptr<Child> m_child;
};

// A speech server connection: words as an interim result once audio flows, then `final` at
// the end of audio.
QJsonObject saying(const QString& final) {
    return QJsonObject{
        {QStringLiteral("steps"),
         QJsonArray{
             step("waitForAudio", 3200),
             QJsonObject{{QStringLiteral("results"), QStringLiteral("some words")},
                         {QStringLiteral("isFinal"), false}},
             step("waitForCloseStream", true),
             QJsonObject{{QStringLiteral("results"), final}, {QStringLiteral("isFinal"), true}},
             step("metadata", true), step("close", 1000)}}};
}

// Words, then the connection is cut (no close frame).
QJsonObject droppingAfter(const QString& words) {
    return QJsonObject{
        {QStringLiteral("steps"), QJsonArray{step("waitForAudio", 3200),
                                             QJsonObject{{QStringLiteral("results"), words},
                                                         {QStringLiteral("isFinal"), false}},
                                             step("sleep", 300), step("drop", true)}}};
}

// Words, then nothing until the user gives up.
QJsonObject stallingAfter(const QString& words) {
    return QJsonObject{
        {QStringLiteral("steps"), QJsonArray{step("waitForAudio", 3200),
                                             QJsonObject{{QStringLiteral("results"), words},
                                                         {QStringLiteral("isFinal"), false}},
                                             step("sleep", 20000)}}};
}

struct Record {
    QString text;
    QString outcome;
    QDateTime time;
};

QList<Record> readHistory(const QString& path) {
    QFile file(path);
    QList<Record> records;
    if (!file.open(QIODevice::ReadOnly)) {
        return records;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty()) {
            records.append({o.value(QStringLiteral("text")).toString(),
                            o.value(QStringLiteral("outcome")).toString(),
                            QDateTime::fromString(o.value(QStringLiteral("time")).toString(),
                                                  Qt::ISODateWithMs)});
        }
    }
    return records;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QByteArray xclipOut(const QString& type) {
    QByteArray out;
    Desktop::run(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                  QStringLiteral("-t"), type},
                 {}, 5000, &out);
    return out;
}

QString pactl(const QStringList& arguments) {
    QByteArray out;
    if (!Desktop::run(QStringLiteral("pactl"), arguments, {}, 10000, &out)) {
        return {};
    }
    return QString::fromUtf8(out).trimmed();
}

} // namespace

class TestE2EHistory : public QObject {
    Q_OBJECT

    int m_sessions = 0;
    QString m_dir;

    // A folder of this test's own, and the environment of an Orivox whose state goes there.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir + QStringLiteral("/state"));
        return env;
    }
    QString historyPath() const { return m_dir + QStringLiteral("/state/orivox/history"); }

    // Seeds the history as an earlier run would have left it.
    void seedHistory(const QString& text) const {
        QDir().mkpath(QFileInfo(historyPath()).path());
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QJsonObject record{
            {QStringLiteral("time"), QStringLiteral("2026-01-02T03:04:05.000Z")},
            {QStringLiteral("text"), text},
            {QStringLiteral("outcome"), QStringLiteral("pasteFailed")}};
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    }

    static QString shortSound() {
        static const QString path = [] {
            const QString wav = Desktop::scratch() + QStringLiteral("/short-tone.wav");
            Desktop::run(QStringLiteral("sox"),
                         {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                          QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                          QStringLiteral("0.4"), QStringLiteral("sine"), QStringLiteral("440"),
                          QStringLiteral("vol"), QStringLiteral("0.3")});
            return wav;
        }();
        return path;
    }

    // One tap-to-toggle dictation of a short tone (the server answers with its script).
    static bool dictate(App& app, const QString& ending = QStringLiteral("Inserted")) {
        app.mark();
        if (!Desktop::beginWithShortcut(Mode::tap) ||
            !app.waitPhase(QStringLiteral("listening"), 5000)) {
            return false;
        }
        // An idle microphone (a suspended null sink) delivers nothing at all: a short sound.
        if (!Desktop::play(shortSound())) {
            return false;
        }
        if (!Desktop::endWithShortcut(Mode::tap)) {
            return false;
        }
        return bool(app.waitPhase(QStringLiteral("success"), 5000, ending));
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    void init() {
        m_dir = Desktop::scratch() + QStringLiteral("/history-%1").arg(++m_sessions);
        QDir(m_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir));
    }

    // Twenty dictations of every ending leave twenty records; SIGKILL right after "Inserted"
    // keeps that one; a file cut in a line loses that line only.
    void everyDictationIsKept() {
        QJsonArray connections;
        QStringList texts;
        QStringList outcomes;
        for (int n = 1; n <= 20; ++n) {
            if (n == 7) {
                connections.append(stallingAfter(QStringLiteral("words before Escape")));
                texts.append(QStringLiteral("words before Escape"));
                outcomes.append(QStringLiteral("cancelled"));
            } else if (n == 13) {
                connections.append(droppingAfter(QStringLiteral("words before the cut")));
                texts.append(QStringLiteral("words before the cut"));
                outcomes.append(QStringLiteral("connectionLost"));
            } else {
                const QString text = QStringLiteral("Dictation number %1, ünïcode").arg(n);
                connections.append(saying(text));
                texts.append(text);
                outcomes.append(QStringLiteral("inserted"));
            }
        }
        connections.append(saying(QStringLiteral("Dictation number 21")));
        Server server(QJsonObject{{QStringLiteral("connections"), connections}},
                      m_dir + QStringLiteral("/server"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
        TextWindow window;
        QVERIFY(window.start());
        {
            App app(environment());
            QVERIFY(app.start());
            const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-1);
            for (int n = 1; n <= 20; ++n) {
                if (n == 7) {
                    app.mark();
                    QVERIFY(Desktop::beginWithShortcut(Mode::tap));
                    QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
                    QVERIFY(Desktop::play(shortSound()));
                    QTest::qWait(300); // the words arrive
                    QVERIFY(Desktop::key(QStringLiteral("Escape")));
                    QVERIFY(app.waitPhase(QStringLiteral("failure"), 3000,
                                          QStringLiteral("Cancelled")));
                } else if (n == 13) {
                    app.mark();
                    QVERIFY(Desktop::beginWithShortcut(Mode::tap));
                    QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
                    QVERIFY(Desktop::play(shortSound()));
                    QVERIFY(app.waitPhase(QStringLiteral("failure"), 5000));
                } else {
                    QVERIFY2(
                        dictate(app),
                        qPrintable(
                            QJsonDocument(server.connection(n).value_or(QJsonObject())).toJson()));
                }
                QVERIFY(app.waitPhase(QStringLiteral("idle"), 4000));
            }
            QTRY_COMPARE_WITH_TIMEOUT(readHistory(historyPath()).size(), 20, 3000);
            const QList<Record> records = readHistory(historyPath());
            for (int i = 0; i < 20; ++i) {
                QCOMPARE(records[i].text, texts[i]);
                QCOMPARE(records[i].outcome, outcomes[i]);
                QVERIFY(records[i].time >= began &&
                        records[i].time <= QDateTime::currentDateTimeUtc());
            }
            QCOMPARE(modeOf(historyPath()), mode_t(0600));
            QCOMPARE(modeOf(QFileInfo(historyPath()).path()), mode_t(0700));
            QFile written(historyPath());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(!written.readAll().contains(fakeDeepgramKey.toUtf8()));

            // Killed the moment it says "Inserted": the record is on disk already.
            QVERIFY(dictate(app));
            ::kill(pid_t(app.child().pid()), SIGKILL);
            QVERIFY(app.child().process().waitForFinished(5000));
            const QList<Record> afterKill = readHistory(historyPath());
            QCOMPARE(afterKill.size(), 21);
            QCOMPARE(afterKill.last().text, QStringLiteral("Dictation number 21"));
            QCOMPARE(afterKill.last().outcome, QStringLiteral("inserted"));
        }

        // Cut in the middle of the last line (a crash in the middle of a write): only that
        // record is lost, the file as it was is kept beside, and the next run goes on.
        QFile file(historyPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        QVERIFY(file.resize(whole.size() - 12));
        file.close();
        Server next(saying(QStringLiteral("After the cut")), m_dir + QStringLiteral("/server2"));
        QVERIFY(next.start());
        Desktop::writeSettings(next.url(), {{QStringLiteral("intentCheckEnabled"), false}});
        QVERIFY(window.focus());
        App app(environment());
        QVERIFY(app.start());
        QVERIFY(dictate(app));
        QTRY_COMPARE_WITH_TIMEOUT(readHistory(historyPath()).size(), 21, 3000);
        const QList<Record> records = readHistory(historyPath());
        QCOMPARE(records[19].text, texts[19]);
        QCOMPARE(records[20].text, QStringLiteral("After the cut"));
        QCOMPARE(QFile(historyPath() + QStringLiteral(".bad")).size(), whole.size() - 12);
        QCOMPARE(modeOf(historyPath()), mode_t(0600));
        QCOMPARE(app.child().terminate(), 0);
    }

    void keepHistoryOffWritesNothing() {
        Server server(saying(QStringLiteral("not to be kept")), m_dir + QStringLiteral("/server"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false},
                                              {QStringLiteral("keepHistory"), false}});
        TextWindow window;
        QVERIFY(window.start());
        App app(environment());
        QVERIFY(app.start());
        QVERIFY(dictate(app));
        QVERIFY(window.waitText(QStringLiteral("not to be kept"), 3000));
        QCOMPARE(app.child().terminate(), 0);
        QVERIFY(!QFile::exists(historyPath()));
        QVERIFY(!QFileInfo::exists(QFileInfo(historyPath()).path()));
    }

    // The newest entry of the history, pasted again byte for byte.
    void pasteLast_data() {
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("Tk, tray") << Target::tk << true;
        QTest::newRow("Tk, command line") << Target::tk << false;
        QTest::newRow("xterm, tray") << Target::xterm << true;
        QTest::newRow("xterm, command line") << Target::xterm << false;
    }

    void pasteLast() {
        QFETCH(Target, target);
        QFETCH(bool, fromTray);
        seedHistory(multiLine);
        Server server(saying(QStringLiteral("unused")), m_dir + QStringLiteral("/server"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        StatusNotifierHost host;
        if (fromTray) {
            QVERIFY(host.start());
        }
        TargetWindow window;
        QVERIFY(window.start(target, m_dir));
        App app(environment());
        QVERIFY(app.start());

        if (fromTray) {
            QVERIFY(host.waitForItem(5000));
            QTRY_VERIFY_WITH_TIMEOUT(
                host.menu() && host.menu()->child(QStringLiteral("Paste Last Dictation")) &&
                    host.menu()->child(QStringLiteral("Paste Last Dictation"))->isEnabled(),
                3000);
            QVERIFY(host.click(QStringLiteral("Paste Last Dictation")));
        } else {
            QProcess command;
            command.setProcessEnvironment(environment());
            command.start(QStringLiteral(ORIVOX_BINARY), {QStringLiteral("--paste-last")});
            QVERIFY(command.waitForFinished(10000));
            QCOMPARE(command.exitCode(), 0);
        }
        QVERIFY(app.waitPhase(QStringLiteral("success"), 3000, QStringLiteral("Inserted")));
        QVERIFY2(window.waitFor(multiLine),
                 qPrintable(QString::fromUtf8(window.received().toHex(' '))));
        // Pasting again is no new dictation.
        QCOMPARE(readHistory(historyPath()).size(), 1);
        QCOMPARE(app.child().terminate(), 0);
    }

    void pasteLastWithoutOrivoxSaysSo() {
        QProcess command;
        command.setProcessEnvironment(environment());
        command.start(QStringLiteral(ORIVOX_BINARY), {QStringLiteral("--paste-last")});
        QVERIFY(command.waitForFinished(10000));
        QCOMPARE(command.exitCode(), 1);
        QVERIFY(command.readAllStandardError().contains("Orivox is not running"));
    }

    // An image and a text on the clipboard before; after the paste the target has the
    // transcript and the clipboard the image and the text again — unless the setting is off.
    void clipboardGivenBack_data() {
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("restore");
        QTest::newRow("Tk, restored") << Target::tk << true;
        QTest::newRow("xterm, restored") << Target::xterm << true;
        QTest::newRow("Tk, setting off") << Target::tk << false;
        QTest::newRow("xterm, setting off") << Target::xterm << false;
    }

    void clipboardGivenBack() {
        QFETCH(Target, target);
        QFETCH(bool, restore);
        const QString png = m_dir + QStringLiteral("/copied.png");
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        QVERIFY(image.save(png));
        QFile pngFile(png);
        QVERIFY(pngFile.open(QIODevice::ReadOnly));
        const QByteArray pngBytes = pngFile.readAll();
        const QString copiedText = QStringLiteral("the text copied with the image");
        Child owner(QStringLiteral("clipboard-owner"), QStringLiteral(ORIVOX_CLIPBOARD_OWNER),
                    {png, copiedText});
        QVERIFY(owner.start());
        QVERIFY(owner.waitStdout(QRegularExpression(QStringLiteral("^ready$")), 5000));
        QCOMPARE(xclipOut(QStringLiteral("image/png")), pngBytes);

        const QString said = QStringLiteral("Put the transcript where the cursor is");
        Server server(saying(said), m_dir + QStringLiteral("/server"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false},
                                              {QStringLiteral("restoreClipboard"), restore}});
        TargetWindow window;
        QVERIFY(window.start(target, m_dir));
        App app(environment());
        QVERIFY(app.start());
        QVERIFY(dictate(app));
        QVERIFY2(window.waitFor(said), window.received().constData());
        if (restore) {
            QTRY_COMPARE_WITH_TIMEOUT(xclipOut(QStringLiteral("image/png")), pngBytes, 3000);
            QCOMPARE(QString::fromUtf8(xclipOut(QStringLiteral("UTF8_STRING"))), copiedText);
        } else {
            QTest::qWait(2000); // longer than any restore would wait
            QCOMPARE(QString::fromUtf8(xclipOut(QStringLiteral("UTF8_STRING"))), said);
            QVERIFY(xclipOut(QStringLiteral("image/png")).isEmpty());
        }
        // Given back once, not again and again: the target still has one paste.
        QCOMPARE(window.received(), window.expected(said));
        QCOMPARE(app.child().terminate(), 0);
        owner.terminate();
    }

    // What the audio server plays from Orivox, caught on a null sink of its own.
    void soundCues_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void soundCues() {
        QFETCH(bool, on);
        const QString sink = QStringLiteral("orivox_cues_%1").arg(m_sessions);
        const QString module =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + sink});
        QVERIFY2(!module.isEmpty(), "cannot make a null sink");
        const auto unload = qScopeGuard([&] { pactl({QStringLiteral("unload-module"), module}); });
        const QString recording = m_dir + QStringLiteral("/cues.raw");
        // parec writes what it records to its standard output only.
        Child recorder(QStringLiteral("parec"), QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec parec --device=\"$1\" --format=s16le --rate=16000 "
                                       "--channels=1 --raw --latency-msec=20 >\"$2\""),
                        QStringLiteral("sh"), sink + QStringLiteral(".monitor"), recording});
        QVERIFY(recorder.start());

        Server server(saying(QStringLiteral("with a sound")), m_dir + QStringLiteral("/server"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false},
                                              {QStringLiteral("playSounds"), on}});
        TextWindow window;
        QVERIFY(window.start());
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PULSE_SINK"), sink);
        App app(env);
        QVERIFY(app.start());
        QVERIFY(dictate(app));
        QTest::qWait(1500); // the "complete" sound is about a second long
        QCOMPARE(app.child().terminate(), 0);
        recorder.terminate();

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<qint16> samples = pcm::samples(file.readAll());
        // An idle null sink is suspended and its monitor records nothing: only the sounds.
        int loud = 0;
        for (const qint16 s : samples) {
            loud += qAbs(int(s)) > 300 ? 1 : 0;
        }
        if (on) {
            QVERIFY2(loud > 1600,
                     qPrintable(QStringLiteral("%1 loud samples of %2; orivox said:\n%3")
                                    .arg(loud)
                                    .arg(samples.size())
                                    .arg(app.child().stderrText())));
        } else {
            QCOMPARE(loud, 0);
        }
    }
};

QTEST_MAIN(TestE2EHistory)
#include "tst_e2e_history.moc"
