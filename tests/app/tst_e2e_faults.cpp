// Faults: the audio server, the keyring or the display going away while the real orivox
// binary runs, and coming back. Runs on a test desktop of its own (CTest starts a fresh
// scripts/with-test-env for it), since it takes pieces of that desktop away.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace orivox::e2e;

namespace {

const QString faultTranscript = QStringLiteral("Still here after the fault");

// Every connection gets the final transcript as the answer to the end of audio.
QJsonObject answeringScript() {
    return QJsonObject{{QStringLiteral("steps"),
                        QJsonArray{step("waitForCloseStream", true),
                                   QJsonObject{{QStringLiteral("results"), faultTranscript},
                                               {QStringLiteral("isFinal"), true}},
                                   step("metadata", true), step("close", 1000)}}};
}

// scripts/test-desktop: "stop audio", "start display"…
bool desktop(const QString& action, const QString& piece, QByteArray* output = nullptr) {
    return Desktop::run(QStringLiteral(ORIVOX_SOURCE_DIR "/scripts/test-desktop"), {action, piece},
                        {}, 20000, output);
}

} // namespace

class TestE2EFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Server> m_server;
    std::unique_ptr<TextWindow> m_window;
    std::unique_ptr<App> m_app;

    // Orivox with a focused window to paste into, as after a fresh login.
    void launch() {
        m_window = std::make_unique<TextWindow>();
        QVERIFY2(m_window->start(), "text window did not get the focus");
        m_app = std::make_unique<App>();
        QVERIFY2(m_app->start(), qPrintable(m_app->child().stderrText()));
    }

    [[nodiscard]] int pastes() const { return int(m_window->text().count(faultTranscript)); }

    // One whole dictation that must paste the transcript once more into the window.
    void dictateSuccessfully(int pastedBefore) {
        App& app = *m_app;
        app.mark();
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000),
                 qPrintable(app.child().stderrText()));
        QTest::qWait(300);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 3000));
        QVERIFY2(QTest::qWaitFor([&] { return pastes() == pastedBefore + 1; }, 3000),
                 qPrintable(m_window->text()));
    }

    // A press that must fail with `message`, paste nothing, and be back in idle after 2 s.
    void dictationFails(const QString& message) {
        App& app = *m_app;
        const int before = pastes();
        app.mark();
        QVERIFY(Desktop::key(shortcutKeys));
        const auto failed = app.waitPhase(QStringLiteral("failure"), 8000, message);
        QVERIFY2(failed, qPrintable(app.child().stderrText()));
        const auto idle = app.waitPhase(QStringLiteral("idle"), 4000);
        QVERIFY(idle);
        QVERIFY(idle->atMs - failed->atMs >= 1900);
        QTest::qWait(300);
        QCOMPARE(pastes(), before);
        QVERIFY(app.child().isRunning());
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        m_server = std::make_unique<Server>(answeringScript(),
                                            Desktop::scratch() + QStringLiteral("/faults-server"));
        QVERIFY(m_server->start());
        Desktop::writeSettings(m_server->url(), {{QStringLiteral("intentCheckEnabled"), false}});
    }

    void init() { launch(); }

    void cleanup() {
        if (m_app) {
            m_app->child().terminate();
        }
        m_app.reset();
        m_window.reset();
    }

    // While listening the audio server dies: the dictation ends at once, and what was heard
    // is still transcribed and pasted; while it is gone a dictation fails with a clear message;
    // once it is back dictation works again, without restarting Orivox.
    void audioServerGoesAwayAndComesBack() {
        App& app = *m_app;
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QTest::qWait(300);
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("audio")));
        // The dictation ends by itself with what was heard; no finishing press is needed.
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000,
                               QStringLiteral("The microphone stopped. Inserted what was heard")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(QTest::qWaitFor([&] { return pastes() == 1; }, 3000));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 3000));

        dictationFails(QStringLiteral(
            "Can't reach the audio server. Start PipeWire or PulseAudio, then try again"));
        if (QTest::currentTestFailed()) {
            return;
        }

        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("audio")));
        dictateSuccessfully(1);
    }

    // A keyring daemon shows its unlock prompt for the key and dies with it on screen. The
    // dictation waiting for the key does not stay at "Connecting securely": it fails saying
    // the keyring did not answer, and once a keyring is back the next press reads the key
    // afresh, without restarting Orivox.
    void keyringDiesWithItsPromptShowing() {
        cleanup();
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("keyring")));
        // The tests after this one need the real keyring back, also when this one fails.
        auto restart =
            qScopeGuard([] { desktop(QStringLiteral("start"), QStringLiteral("keyring")); });
        Child fake(QStringLiteral("fake-secret-service"),
                   QStringLiteral(ORIVOX_FAKE_SECRET_SERVICE), {fakeDeepgramKey});
        QVERIFY(fake.start());
        QVERIFY(fake.waitStdout(QRegularExpression(QStringLiteral("^ready$")), 5000));
        launch();
        // The read at launch meets the locked item and asks for the prompt.
        QVERIFY(fake.waitStdout(QRegularExpression(QStringLiteral("^prompt shown$")), 10000));
        App& app = *m_app;
        app.mark();
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 3000,
                              QStringLiteral("Connecting securely")));
        ::kill(pid_t(fake.pid()), SIGKILL);
        QVERIFY2(app.waitPhase(QStringLiteral("failure"), 8000,
                               QStringLiteral("The system keyring didn't answer. Press the "
                                              "shortcut to try again")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 4000));

        restart.dismiss();
        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("keyring")));
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        dictateSuccessfully(0);
    }

    // The keyring daemon dies. An Orivox that has read the key keeps it in memory and
    // dictates on. One that has not (no key when it started) cannot read it now: the
    // dictation fails saying that no keyring runs, rather than asking for a new key. Once the
    // keyring is back with a key the same running Orivox reads it.
    void keyringGoesAwayAndComesBack() {
        // The cases after this one need the keyring, also when this one fails half-way.
        auto restart =
            qScopeGuard([] { desktop(QStringLiteral("start"), QStringLiteral("keyring")); });
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("keyring")));
        dictateSuccessfully(0);
        if (QTest::currentTestFailed()) {
            return;
        }

        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("keyring")));
        QVERIFY(Desktop::clearKey());
        cleanup();
        launch();
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("keyring")));
        // No Secret Service on the bus at all: the words say what to start, not to unlock.
        dictationFails(QStringLiteral(
            "No system keyring is running. Install and start one (GNOME Keyring, package "
            "\u201cgnome-keyring\u201d, or KeePassXC with its Secret Service on), then try again"));
        if (QTest::currentTestFailed()) {
            return;
        }

        restart.dismiss();
        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("keyring")));
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        dictateSuccessfully(0);
    }

    // The display dies in the middle of a dictation. No X11 application outlives its
    // display: Orivox must end cleanly (an exit, not a crash), leave no microphone
    // stream behind, and start and dictate again once a display is back.
    void displayGoesAwayAndComesBack() {
        App& app = *m_app;
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QTest::qWait(300);

        // Whether the audio server lists a recording stream of Orivox (none when it could not
        // be asked): there now, gone after.
        const auto orivoxRecording = []() -> std::optional<bool> {
            QByteArray streams;
            if (!Desktop::run(QStringLiteral("pactl"),
                              {QStringLiteral("list"), QStringLiteral("source-outputs")}, {}, 5000,
                              &streams)) {
                return std::nullopt;
            }
            return streams.contains("application.name = \"Orivox\"");
        };
        QCOMPARE(orivoxRecording(), std::optional<bool>(true));

        const QString display = qEnvironmentVariable("DISPLAY");
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("display")));
        QVERIFY(QTest::qWaitFor([&] { return !app.child().isRunning(); }, 10000));
        QProcess& process = app.child().process();
        const QString said = app.child().stderrText();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(said.contains(QStringLiteral("X11 connection broke")) ||
                     said.contains(QStringLiteral("X connection to")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Sanitizer")) &&
                     !said.contains(QStringLiteral("QThread: Destroyed")),
                 qPrintable(said));

        QCOMPARE(orivoxRecording(), std::optional<bool>(false));

        qputenv("ORIVOX_TEST_DISPLAY", display.mid(1).toLocal8Bit());
        QByteArray started;
        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("display"), &started));
        qunsetenv("ORIVOX_TEST_DISPLAY");
        QCOMPARE(QString::fromLatin1(started.trimmed()), display.mid(1));

        launch();
        if (QTest::currentTestFailed()) {
            return;
        }
        dictateSuccessfully(0);
    }
};

QTEST_GUILESS_MAIN(TestE2EFaults)
#include "tst_e2e_faults.moc"
