// End to end: the orivox process itself — the signals a desktop session sends it, the
// single-instance guard and its socket, what it does with a settings path that holds no
// settings file, and what it logs. The real binary, driven only from outside.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orivox::e2e;

namespace {

const QString socketName = QStringLiteral("app.orivox.Orivox.socket");
const QString debugRules = QStringLiteral("orivox.*.debug=true");

// Listens until the end of audio, then answers; a dictation stays in "listening" until then.
QJsonObject listeningScript() {
    return QJsonObject{
        {QStringLiteral("steps"),
         QJsonArray{step("waitForCloseStream", true),
                    QJsonObject{{QStringLiteral("results"), QStringLiteral("never pasted")},
                                {QStringLiteral("isFinal"), true}},
                    step("metadata", true), step("close", 1000)}}};
}

QProcessEnvironment environment(const QString& loggingRules = debugRules) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    return env;
}

// Whether no running Orivox holds the instance lock in $XDG_RUNTIME_DIR.
bool instanceLockIsFree() {
    const QByteArray path =
        qgetenv("XDG_RUNTIME_DIR") + QByteArrayLiteral("/app.orivox.Orivox.lock");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Whether the audio server lists a recording stream of Orivox (none when it could not be
// asked).
std::optional<bool> orivoxRecording() {
    QByteArray streams;
    if (!Desktop::run(QStringLiteral("pactl"),
                      {QStringLiteral("list"), QStringLiteral("source-outputs")}, {}, 5000,
                      &streams)) {
        return std::nullopt;
    }
    return streams.contains("application.name = \"Orivox\"");
}

// Resident memory of a process in KiB, from /proc.
qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QString text = QString::fromLatin1(status.readAll());
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The folder's mode bits and owner, without following a link.
struct Owner {
    bool exists = false;
    bool isDirectory = false;
    uint uid = 0;
    uint mode = 0;
};
Owner ownerOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return {true, S_ISDIR(st.st_mode), st.st_uid, uint(st.st_mode & 07777)};
}

int linesMatching(const Child& child, const QRegularExpression& pattern) {
    int count = 0;
    for (const auto& line : child.stderrLines()) {
        count += pattern.match(line.text).hasMatch() ? 1 : 0;
    }
    return count;
}

QRegularExpression literal(const QString& text) {
    return QRegularExpression(QRegularExpression::escape(text));
}

// What is at the runtime folder when the guard starts.
enum class Runtime { unset, empty, missing, openToOthers };
// What is already at the fallback folder's name.
enum class Squatter { otherOwner, openToOthers, link };

} // namespace

class TestE2EProcess : public QObject {
    Q_OBJECT

private:
    int m_folders = 0;

    // A fresh folder of this test run.
    QString freshFolder(const QString& name) {
        const QString path =
            Desktop::scratch() + QStringLiteral("/%1-%2").arg(name).arg(++m_folders);
        QDir().mkpath(path);
        return path;
    }

    // A private runtime folder of its own, so the guard's socket is this test's alone.
    QProcessEnvironment ownRuntime(QString* socketPath) {
        const QString runtime = freshFolder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        *socketPath = runtime + QLatin1Char('/') + socketName;
        return env;
    }

    // A second launch in `env` ends at once, and `first` is asked to come forward.
    static void secondLaunchBringsForward(App& first, const QProcessEnvironment& env) {
        const qsizetype from = first.child().stderrLines().size();
        App second(env);
        QVERIFY(second.child().start());
        QVERIFY(second.child().process().waitForFinished(10000));
        QCOMPARE(second.child().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.child().process().exitCode(), 0);
        QVERIFY2(first.child().waitStderr(QRegularExpression(QStringLiteral("^event=reopen$")),
                                          5000, from),
                 qPrintable(second.child().stderrText()));
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        // The flood below writes to a socket that Orivox drops.
        std::signal(SIGPIPE, SIG_IGN);
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    void cleanup() { QFile::remove(Desktop::configFile()); }

    // The signals that ask a process to end, in the middle of a dictation (microphone and
    // connection open): each ends it the orderly way.
    void quitSignalsEndCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP (its terminal closed)") << int(SIGHUP);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void quitSignalsEndCleanly() {
        QFETCH(int, signal);
        Server server(listeningScript(), freshFolder(QStringLiteral("server")));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
        TextWindow window;
        QVERIFY2(window.start(), "text window did not get the focus");
        App app(environment());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000),
                 qPrintable(app.child().stderrText()));
        QCOMPARE(orivoxRecording(), std::optional<bool>(true));

        QProcess& process = app.child().process();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(10000));
        // Collects what it wrote last; nothing matches, and an ended process is not waited for.
        app.child().waitStderr(QRegularExpression(QStringLiteral("$^")), 1000);
        const QString said = app.child().stderrText();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(said.contains(QRegularExpression(
                     QStringLiteral("orivox\\.app\\.process: received SIG\\w+ - quitting"))),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("QThread: Destroyed")) &&
                     !said.contains(QStringLiteral("Sanitizer")),
                 qPrintable(said));
        QVERIFY(
            QTest::qWaitFor([] { return orivoxRecording() == std::optional<bool>(false); }, 5000));
        QCOMPARE(window.pasted(), QString());

        // The instance lock is free: the next launch is the one instance, not a second.
        App next(environment());
        QVERIFY2(next.start(), qPrintable(next.child().stderrText()));
        QCOMPARE(next.child().terminate(), 0);
    }

    // The real thing behind SIGHUP: Orivox started from a terminal whose window goes away.
    // The shell there dies of the hangup, and the kernel then hangs up Orivox too.
    void closingItsTerminalEndsItCleanly() {
        const QString log = freshFolder(QStringLiteral("terminal")) + QStringLiteral("/orivox.err");
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("ORIVOX_TRACE_STATE"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORIVOX_LOG_STDERR"), QStringLiteral("1"));
        Child terminal(QStringLiteral("xterm"), QStringLiteral("xterm"),
                       {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("\"$0\" 2>\"$1\""), QStringLiteral(ORIVOX_BINARY), log},
                       env);
        QVERIFY(terminal.start());
        const auto said = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY2(
            QTest::qWaitFor([&] { return said().contains(QStringLiteral("event=ready")); }, 10000),
            qPrintable(said()));

        terminal.process().kill(); // the window is closed
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return said().contains(
                             QStringLiteral("orivox.app.process: ending with status 0"));
                     },
                     10000),
                 qPrintable(said()));
        QVERIFY2(said().contains(QStringLiteral("orivox.app.process: received SIGHUP - quitting")),
                 qPrintable(said()));
        // Its last log line comes a moment before the process is gone with its lock; then
        // the next launch is the one instance.
        QVERIFY(QTest::qWaitFor([] { return instanceLockIsFree(); }, 10000));
        App next(environment());
        QVERIFY2(next.start(), qPrintable(next.child().stderrText()));
        QCOMPARE(next.child().terminate(), 0);
    }

    // Signals that mean nothing to Orivox leave it running, and it still answers.
    void otherSignalsAreIgnored_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("logged");
        QTest::newRow("SIGUSR1") << int(SIGUSR1) << "orivox.app.process: ignoring SIGUSR1";
        QTest::newRow("SIGUSR2") << int(SIGUSR2) << "orivox.app.process: ignoring SIGUSR2";
        QTest::newRow("SIGPIPE") << int(SIGPIPE) << QString();
    }

    void otherSignalsAreIgnored() {
        QFETCH(int, signal);
        QFETCH(QString, logged);
        QString socket;
        const QProcessEnvironment env = ownRuntime(&socket);
        App app(env);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        ::kill(pid_t(app.child().pid()), signal);
        if (!logged.isEmpty()) {
            QVERIFY2(app.child().waitStderr(literal(logged), 5000),
                     qPrintable(app.child().stderrText()));
        }
        // A signal is delivered before the process runs on, so once it has answered this,
        // it has lived through the signal.
        secondLaunchBringsForward(app, env);
        QVERIFY(app.child().isRunning());
        QCOMPARE(app.child().terminate(), 0);
    }

    // Without a usable runtime folder the lock goes to a private folder of this user in
    // the temporary folder, and there is still only one Orivox.
    void withoutRuntimeFolderTheGuardStaysPrivateAndSingle_data() {
        QTest::addColumn<Runtime>("runtime");
        QTest::newRow("XDG_RUNTIME_DIR unset") << Runtime::unset;
        QTest::newRow("XDG_RUNTIME_DIR empty") << Runtime::empty;
        QTest::newRow("XDG_RUNTIME_DIR missing") << Runtime::missing;
        QTest::newRow("XDG_RUNTIME_DIR open to others") << Runtime::openToOthers;
    }

    void withoutRuntimeFolderTheGuardStaysPrivateAndSingle() {
        QFETCH(Runtime, runtime);
        const QString tmp = freshFolder(QStringLiteral("tmp"));
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        switch (runtime) {
        case Runtime::unset: env.remove(QStringLiteral("XDG_RUNTIME_DIR")); break;
        case Runtime::empty: env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString()); break;
        case Runtime::missing:
            // Under a folder that is not there either, so that no one makes it on the way.
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp + QStringLiteral("/gone/runtime"));
            break;
        case Runtime::openToOthers: {
            const QString open = freshFolder(QStringLiteral("open-runtime"));
            QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), open);
            break;
        }
        }

        App first(env);
        QVERIFY2(first.start(), qPrintable(first.child().stderrText()));
        const QString folder = tmp + QStringLiteral("/orivox-%1").arg(::geteuid());
        const Owner owner = ownerOf(folder);
        QVERIFY2(owner.isDirectory, qPrintable(QDir(tmp).entryList(QDir::AllEntries).join(' ')));
        QCOMPARE(owner.uid, uint(::geteuid()));
        QCOMPARE(owner.mode, 0700u);
        QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + socketName));
        // Nothing of the guard lies in the shared folder itself.
        QCOMPARE(QDir(tmp).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());

        secondLaunchBringsForward(first, env);
        QVERIFY(first.child().isRunning());
        QCOMPARE(first.child().terminate(), 0);
    }

    // Someone else got to the fallback folder's name first: Orivox does not put its lock
    // and socket where another user could reach them; it says so and runs unguarded.
    void fallbackFolderThatIsNotPrivateIsNotUsed_data() {
        QTest::addColumn<Squatter>("squatter");
        QTest::newRow("owned by another user") << Squatter::otherOwner;
        QTest::newRow("open to others") << Squatter::openToOthers;
        QTest::newRow("a link to a folder") << Squatter::link;
    }

    void fallbackFolderThatIsNotPrivateIsNotUsed() {
        QFETCH(Squatter, squatter);
        const QString tmp = freshFolder(QStringLiteral("tmp"));
        const QString folder = tmp + QStringLiteral("/orivox-%1").arg(::geteuid());
        const QByteArray native = QFile::encodeName(folder);
        QString problem;
        switch (squatter) {
        case Squatter::otherOwner:
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            if (::chown(native.constData(), 65534, 65534) != 0) {
                QSKIP("needs root to make a folder of another user");
            }
            problem = QStringLiteral("owned by another user");
            break;
        case Squatter::openToOthers:
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            QVERIFY(::chmod(native.constData(), 0777) == 0);
            problem = QStringLiteral("open to other users");
            break;
        case Squatter::link: {
            const QString target = freshFolder(QStringLiteral("link-target"));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0700) == 0);
            QVERIFY(QFile::link(target, folder));
            problem = QStringLiteral("not a directory");
            break;
        }
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        App app(env);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        const QString said = app.child().stderrText();
        QVERIFY2(said.contains(
                     QStringLiteral("orivox.app.process: cannot keep the instance lock in %1 (%2)")
                         .arg(folder, problem)),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(
                     "orivox.app.process: running without the single-instance guard")),
                 qPrintable(said));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(app.child().terminate(), 0);
    }

    // A client of the instance socket that sends without end, or never sends, or comes
    // in crowds, is dropped: Orivox does not grow, and still answers a real launch.
    void instanceSocketDropsGreedyClients() {
        QString socketPath;
        const QProcessEnvironment env = ownRuntime(&socketPath);
        App app(env);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        const qint64 pid = app.child().pid();
        const qint64 before = residentKiB(pid);
        QVERIFY(before > 0);

        // Megabytes without a line end.
        constexpr qint64 floodBytes = 64LL * 1024 * 1024;
        const QByteArray chunk(64 * 1024, 'x');
        QLocalSocket flood;
        flood.connectToServer(socketPath);
        QVERIFY(flood.waitForConnected(5000));
        qint64 written = 0;
        while (written < floodBytes && flood.state() == QLocalSocket::ConnectedState) {
            if (flood.write(chunk) < 0) {
                break;
            }
            if (!flood.waitForBytesWritten(5000)) {
                break;
            }
            written += chunk.size();
        }
        QVERIFY2(written < floodBytes, "Orivox took 64 MiB from one client without dropping it");
        const qint64 after = residentKiB(pid);
        QVERIFY2(
            after - before < 8 * 1024,
            qPrintable(
                QStringLiteral("resident memory grew from %1 to %2 KiB").arg(before).arg(after)));

        // Silent clients, more than it serves at once: the surplus at once, the rest after
        // a while.
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        for (int i = 0; i < 20; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            silent.back()->connectToServer(socketPath);
            QVERIFY(silent.back()->waitForConnected(5000));
        }
        const auto dropped = [&] {
            return std::count_if(silent.begin(), silent.end(), [](const auto& s) {
                if (s->state() != QLocalSocket::UnconnectedState) {
                    s->waitForDisconnected(0); // notices a close without the event loop
                }
                return s->state() == QLocalSocket::UnconnectedState;
            });
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return linesMatching(app.child(), literal(QStringLiteral(
                                                               "too many instance clients"))) >= 1;
                     },
                     10000),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(QTest::qWaitFor([&] { return dropped() == qsizetype(silent.size()); }, 15000),
                 qPrintable(QStringLiteral("%1 of %2 silent clients still connected")
                                .arg(qsizetype(silent.size()) - dropped())
                                .arg(silent.size())));

        secondLaunchBringsForward(app, env);
        QVERIFY(app.child().isRunning());
        QCOMPARE(app.child().terminate(), 0);
    }

    // A pipe or an endless device where the settings file should be: Orivox starts
    // without waiting for it, says so, answers a second launch and ends on SIGTERM.
    void settingsPathThatIsNoFileDoesNotStallStartUp_data() {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("pipe") << true;
        QTest::newRow("link to /dev/zero") << false;
    }

    void settingsPathThatIsNoFileDoesNotStallStartUp() {
        QFETCH(bool, pipe);
        const QString path = Desktop::configFile();
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        if (pipe) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        QString socket;
        const QProcessEnvironment env = ownRuntime(&socket);
        App app(env);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(
            app.child().stderrText().contains(
                QStringLiteral("orivox.platform.settings: settings file %1 is not a regular file")
                    .arg(path)),
            qPrintable(app.child().stderrText()));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 3000, QStringLiteral("Press Fn to speak")));
        secondLaunchBringsForward(app, env);
        QCOMPARE(app.child().terminate(), 0);
        QFileInfo after(path);
        QVERIFY(pipe ? after.exists() && !after.isFile() : after.isSymLink());
    }

    // Settings of the wrong kind fall back to their defaults, each named in a warning on
    // the log, which is there without asking for debug output.
    void settingsOfTheWrongKindAreNamedInTheLog() {
        const QString path = Desktop::configFile();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            QJsonDocument(QJsonObject{
                              {QStringLiteral("activationMode"), 1},
                              {QStringLiteral("intentCheckEnabled"), QStringLiteral("no")},
                              {QStringLiteral("dictationShortcut"),
                               QJsonObject{{QStringLiteral("data"),
                                            QString::fromLatin1(QByteArray("{}").toBase64())}}},
                              {QStringLiteral("speechServiceURL"), 443},
                          })
                .toJson());
        file.close();
        QString socket;
        QProcessEnvironment env = ownRuntime(&socket);
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        App app(env);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        const QString said = app.child().stderrText();
        for (const QString& line :
             {QStringLiteral("orivox.platform.settings: setting \"activationMode\" is not a text; "
                             "ignoring it"),
              QStringLiteral(
                  "orivox.platform.settings: setting \"intentCheckEnabled\" is not a Boolean; "
                  "ignoring it"),
              QStringLiteral(
                  "orivox.platform.settings: setting \"dictationShortcut\" does not hold a "
                  "shortcut; using the Fn key alone"),
              QStringLiteral(
                  "orivox.platform.settings: setting \"speechServiceURL\" is not a text; "
                  "ignoring it")}) {
            QVERIFY2(said.contains(line), qPrintable(line + QStringLiteral("\nnot in:\n") + said));
        }
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 3000, QStringLiteral("Press Fn to speak")));
        QCOMPARE(app.child().terminate(), 0);
    }

    // Orivox's own categories say nothing in a healthy start until debug output is asked
    // for; then they say what happened, never the key.
    void loggingIsSilentUntilAskedFor() {
        QString socket;
        QProcessEnvironment quiet = ownRuntime(&socket);
        quiet.remove(QStringLiteral("QT_LOGGING_RULES"));
        {
            App app(quiet);
            QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
            QCOMPARE(app.child().terminate(), 0);
            const QRegularExpression ours(
                QStringLiteral("^orivox\\.(app\\.process|platform\\.settings): "));
            QVERIFY2(linesMatching(app.child(), ours) == 0, qPrintable(app.child().stderrText()));
        }
        App app(ownRuntime(&socket));
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^orivox\\.app\\.process: ready$")), 5000));
        QVERIFY(
            app.child().waitStderr(QRegularExpression(QStringLiteral(
                                       "^orivox\\.app\\.process: the one instance; listening on ")),
                                   0));
        QCOMPARE(app.child().terminate(), 0);
        QVERIFY(app.child().stderrText().contains(
            QStringLiteral("orivox.app.process: received SIGTERM")));
        QVERIFY(!app.child().stderrText().contains(fakeDeepgramKey));
    }
};

QTEST_GUILESS_MAIN(TestE2EProcess)
#include "tst_e2e_process.moc"
