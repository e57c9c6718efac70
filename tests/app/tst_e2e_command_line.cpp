// The orivox command line, on the real binary: what answers at once without starting
// anything (also beside a running Orivox), what is refused, a missing or refusing display,
// and --background, the start at login.
#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace orivox::e2e;

namespace {

struct Run {
    int status = -1; // -1: crashed, or still running after the wait
    QString out;
    QString err;
};

Run runOrivox(const QStringList& arguments,
              QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    // Whatever it does, nothing of a running Orivox may be started: no trace, no window.
    environment.insert(QStringLiteral("ORIVOX_TRACE_STATE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORIVOX_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The X display numbers in use on this machine, so a free one can be named.
int freeDisplay() {
    for (int n = 90; n < 200; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
            return n;
        }
    }
    return 199;
}

} // namespace

class TestE2ECommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        Desktop::writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9")), {});
    }

    // Answered from the command line alone: status, what stdout holds, and for a refusal
    // one line on stderr naming the problem.
    void answersWithoutStarting_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "^Usage: orivox \\[options\\]\n(.|\n)*--background"
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "^Usage: orivox"
                            << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "^orivox \\d+\\.\\d+\\.\\d+\n$"
            << "";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "^orivox \\d+\\.\\d+\\.\\d+\n$"
                            << "";
        QTest::newRow("help wins over background")
            << QStringList{"--background", "--help"} << 0 << "^Usage: orivox"
            << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "^$"
                                        << "^orivox: Unknown option 'frobnicate'\\.[^\n]*--help";
        QTest::newRow("unknown short option") << QStringList{"-q"} << 2 << "^$"
                                              << "^orivox: Unknown option 'q'";
        QTest::newRow("a value where none goes") << QStringList{"--background=yes"} << 2 << "^$"
                                                 << "^orivox: [^\n]*background";
        QTest::newRow("an argument") << QStringList{"file.txt"} << 2 << "^$"
                                     << "^orivox: unexpected argument 'file.txt'";
    }
    void answersWithoutStarting() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runOrivox(arguments);
        QCOMPARE(run.status, status);
        QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
        if (err.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else {
            QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qPrintable(run.err));
            QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        }
        QVERIFY(!run.err.contains(QStringLiteral("event=")));
    }

    // No display, or one nobody answers on: one sentence and status 1 (QApplication alone
    // aborts with 134 and a page about platform plugins).
    void withoutADisplay_data() {
        QTest::addColumn<QString>("display"); // empty: DISPLAY unset
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("DISPLAY unset") << QString() << QStringList{}
                                       << "^orivox: there is no display to open \\(DISPLAY is "
                                          "not set\\)";
        const QString free = QStringLiteral(":%1").arg(freeDisplay());
        QTest::newRow("no server there")
            << free << QStringList{} << "^orivox: cannot open the display \"" + free + "\"";
        QTest::newRow("-display names it") << QString() << QStringList{"-display", free}
                                           << "^orivox: cannot open the display \"" + free + "\"";
        QTest::newRow("in the background")
            << QString() << QStringList{"--background"} << "^orivox: there is no display";
    }
    void withoutADisplay() {
        QFETCH(QString, display);
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (display.isEmpty()) {
            environment.remove(QStringLiteral("DISPLAY"));
        } else {
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        const Run run = runOrivox(arguments, environment);
        QCOMPARE(run.status, 1);
        QVERIFY2(QRegularExpression(says).match(run.err).hasMatch(), qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    }

    // An X server that is there but refuses this client (it asks for a cookie that the
    // client does not have): the same sentence, not Qt's abort.
    void withADisplayThatRefuses() {
        const QString cookies = Desktop::scratch() + QStringLiteral("/refusing.xauth");
        const int number = freeDisplay();
        const QString display = QStringLiteral(":%1").arg(number);
        QVERIFY(Desktop::run(QStringLiteral("xauth"),
                             {QStringLiteral("-f"), cookies, QStringLiteral("add"), display,
                              QStringLiteral("."),
                              QStringLiteral("00112233445566778899aabbccddeeff")}));
        Child server(QStringLiteral("xvfb"), QStringLiteral("Xvfb"),
                     {display, QStringLiteral("-auth"), cookies, QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        QVERIFY(server.start());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)),
                                 10000);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        // No cookie of ours for it: the server says no.
        environment.insert(QStringLiteral("XAUTHORITY"), Desktop::scratch() + "/no-cookies");
        const Run run = runOrivox({}, environment);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("orivox: the display \"") + display +
                                    QStringLiteral("\" refused the connection (Authorization")),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        server.terminate();
    }

    // With Orivox running, --help and --version still only answer: the running one is not
    // asked to come forward, and they exit 0.
    void answersBesideARunningOrivox() {
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            const Run run = runOrivox({option});
            QCOMPARE(run.status, 0);
            QVERIFY(!run.out.isEmpty());
        }
        // A plain second launch does ask, so the silence above is not for want of asking.
        QCOMPARE(runOrivox({}).status, 0);
        QVERIFY2(app.child().waitStderr(QRegularExpression(QStringLiteral("^event=reopen$")), 3000),
                 qPrintable(app.child().stderrText()));
        QCOMPARE(app.child().stderrText().count(QStringLiteral("event=reopen")), 1);
        QVERIFY(app.child().isRunning());
    }

    // --background (how "Open at login" starts Orivox): no main window once the setup is
    // done, the setup's window while it is not; beside a running Orivox it does nothing.
    void background_data() {
        QTest::addColumn<bool>("setupDone");
        QTest::addColumn<bool>("opens");
        QTest::newRow("setup done: stays in the tray") << true << false;
        QTest::newRow("setup not done: the setup opens") << false << true;
    }
    void background() {
        QFETCH(bool, setupDone);
        QFETCH(bool, opens);
        Desktop::writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9")),
                               {{QStringLiteral("hasCompletedOnboarding"), setupDone}});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
        App app(environment, {QStringLiteral("--background")});
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        // The main window opens 0.2 s after the launch when it opens at all.
        const auto opened = app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), opens ? 5000 : 1500);
        QCOMPARE(opened.has_value(), opens);

        QCOMPARE(runOrivox({QStringLiteral("--background")}).status, 0);
        QTest::qWait(500);
        QVERIFY2(!app.child().stderrText().contains(QStringLiteral("event=reopen")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(app.child().isRunning());
    }
};

QTEST_GUILESS_MAIN(TestE2ECommandLine)
#include "tst_e2e_command_line.moc"
