// End to end: the real orivox binary on the test desktop, driven only from outside.

#include "E2EHarness.h"

#include "core/IntentCheckBuilder.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace orivox::e2e;

// Drives a separately started Orivox process through whole dictations and judges it by its phase
// lines on stderr, its latency lines, the text window it pastes into and what the scripted speech
// server received. Tests that dictate call open() for a session of their own, press the shortcut,
// wait for "listening", and usually play recorded speech before finishing or breaking off. Waits
// follow the order in which phases are reported, so moving a step usually breaks the next wait.
// The launch, crash and second instance tests do without server and window and use App alone.
// Desktop state such as key, settings, clipboard and default source is shared between tests.
class TestE2EDictation : public QObject {
    Q_OBJECT

private:
    // One user session: server, Orivox, and the focused text window.
    struct Session {
        // Members are destroyed in reverse order: the window goes first, then Orivox, and the
        // server last, so the server outlives the client that talks to it.
        std::unique_ptr<Server> server;
        std::unique_ptr<App> app;
        TextWindow window;
    };

    // Brings a session up in the order its parts depend on each other and returns null, after a
    // warning, when a part fails to start. Callers check the pointer with QVERIFY, since a QVERIFY
    // in here could not return a value.
    std::unique_ptr<Session>
    open(const QJsonObject& script, Mode mode, bool intentCheck,
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
        auto s = std::make_unique<Session>();
        // The counter gives each session a path of its own, /server-1, /server-2 and so on, so
        // what one server leaves there does not mix with the next one's.
        s->server = std::make_unique<Server>(
            script, Desktop::scratch() + QStringLiteral("/server-%1").arg(++m_sessions));
        if (!s->server->start()) {
            qWarning("speech server did not start");
            return nullptr;
        }
        // The URL is asked for only once the server has started, and the settings are written
        // before Orivox is launched against them.
        Desktop::writeSettings(
            s->server->url(),
            {{QStringLiteral("activationMode"),
              mode == Mode::hold ? QStringLiteral("holdToSpeak") : QStringLiteral("tapToToggle")},
             {QStringLiteral("intentCheckEnabled"), intentCheck}});
        // The window has to hold the focus before a dictation starts, as the tests look for the
        // pasted text there.
        if (!s->window.start()) {
            qWarning("text window did not get the focus");
            return nullptr;
        }
        s->app = std::make_unique<App>(environment);
        if (!s->app->start()) {
            qWarning().noquote() << "orivox did not start:" << s->app->child().stderrText();
            return nullptr;
        }
        return s;
    }

    // A failing QVERIFY returns from this helper only: the test is marked as failed, but the
    // caller's next lines still run.
    static void press(Mode mode) { QVERIFY(Desktop::beginWithShortcut(mode)); }
    static void release(Mode mode) { QVERIFY(Desktop::endWithShortcut(mode)); }

    // The audio still in flight in the audio server when playback returns.
    static void settle(int ms = 300) { QTest::qWait(ms); }

    // Qt Test runs all functions and data rows on one object, so the count carries on from test to
    // test.
    int m_sessions = 0;

private Q_SLOTS:
    // A failure here keeps the test functions from running at all, so a desktop without usable
    // speech is reported once.
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
    }

    // Runs before each data row, which puts the key back after the "no key" row of failures() has
    // cleared it.
    void init() { QVERIFY(Desktop::storeKey(fakeDeepgramKey)); }

    void dictation_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("intentCheck");
        QTest::newRow("tap, direct paste") << Mode::tap << false;
        QTest::newRow("tap, intent check") << Mode::tap << true;
        QTest::newRow("hold, direct paste") << Mode::hold << false;
        QTest::newRow("hold, intent check") << Mode::hold << true;
    }

    // Follows one successful dictation from the shortcut to the pasted text, then checks timing,
    // latency lines and the audio that arrived at the server.
    void dictation() {
        QFETCH(Mode, mode);
        QFETCH(bool, intentCheck);
        auto s = open(speakingScript(scriptedTranscript), mode, intentCheck);
        QVERIFY(s);
        App& app = *s->app;

        press(mode);
        // "processing" comes twice, before listening and after the release; the message tells the
        // two apart.
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 3000,
                              QStringLiteral("Connecting securely")));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 3000, QStringLiteral("Listening")));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        // Finishing at once could cut off the end of the recording, and checkWholeRecording()
        // needs its full length and the closing tone.
        settle();
        release(mode);
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 3000, QStringLiteral("Finishing")));

        QString expected = scriptedTranscript;
        if (intentCheck) {
            QVERIFY(app.waitPhase(QStringLiteral("reviewing"), 3000,
                                  QStringLiteral("Check the intent")));
            // Reviewing waits for the user: nothing may reach the window meanwhile.
            QTest::qWait(600);
            QCOMPARE(s->window.pasted(), QString());
            expected = orivox::IntentCheckBuilder::build(scriptedTranscript).formattedInstruction();
            // If the built instruction equalled the raw transcript, the paste check below could
            // not tell a reviewed insertion from a direct one.
            QVERIFY(expected != scriptedTranscript);
            if (mode == Mode::tap) {
                // In tap mode one more tap confirms the card. In hold mode a short down and up
                // does, leaving no key held.
                press(mode);
            } else {
                QVERIFY(Desktop::keyDown(shortcutKeys));
                QVERIFY(Desktop::keyUp(shortcutKeys));
            }
        }
        const auto inserted =
            app.waitPhase(QStringLiteral("success"), 3000, QStringLiteral("Inserted"));
        QVERIFY2(inserted, qPrintable(app.child().stderrText()));
        QVERIFY2(s->window.waitText(expected, 3000),
                 qPrintable(QStringLiteral("the window holds: \"%1\"; orivox said:\n%2")
                                .arg(s->window.text(), app.child().stderrText())));
        const auto idle = app.waitPhase(QStringLiteral("idle"), 3000);
        QVERIFY(idle);
        // The limit sits 100 ms below the 0.65 s in the message to allow for timing jitter:
        // success at 10000 and idle at 10550 passes, idle at 10540 fails.
        QVERIFY2(idle->atMs - inserted->atMs >= 550, "hidden before 0.65 s after success");

        // Exactly one of each latency line, with plausible numbers.
        const auto firstText = app.latencies(QStringLiteral("time_to_first_text_ms"));
        const auto releaseToInsert = app.latencies(QStringLiteral("key_release_to_insert_ms"));
        // The size checks also guard the calls to first() below, which must not be made on an
        // empty list.
        QCOMPARE(firstText.size(), 1);
        QCOMPARE(releaseToInsert.size(), 1);
        QVERIFY(firstText.first() >= 0 && firstText.first() < 5000);
        QVERIFY(releaseToInsert.first() >= 0);
        // In the intent check path it includes the review time.
        if (intentCheck) {
            // The 600 ms are the wait during "reviewing" above, which lies between the release and
            // the insertion.
            QVERIFY(releaseToInsert.first() >= 600);
        }

        // What the server received: a correct request and the whole recording.
        const auto record = s->server->connection(1);
        QVERIFY(record);
        QCOMPARE(record->value(QStringLiteral("requestProblem")).toString(), QString());
        // A missing value reads as false, so the server must have recorded the match for this to
        // pass.
        QVERIFY(record->value(QStringLiteral("authorizationMatched")).toBool());
        checkWholeRecording(s->server->audio(1));
    }

    // A transcript that looks like markup is shown in the overlay and the card as it stands
    // (no request reaches the address an <img> names) and pasted byte for byte.
    void outsideTextIsPastedAsItIsAndFetchesNothing_data() {
        QTest::addColumn<bool>("intentCheck");
        QTest::newRow("direct paste") << false;
        QTest::newRow("intent check") << true;
    }

    // Offers Orivox a transcript whose image address points at a listener in this process, so that
    // fetching it would show up as a connection.
    void outsideTextIsPastedAsItIsAndFetchesNothing() {
        QFETCH(bool, intentCheck);
        QTcpServer listener;
        // Without a port argument the system picks a free one. Listening has to come first,
        // because the port is written into the transcript.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        int requests = 0;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. Sockets are closed unanswered, as the attempt alone is what counts.
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                ++requests;
                socket->close();
                socket->deleteLater();
            }
        });
        // Tags, an entity, right-to-left letters and a zero-width space: each would be altered or
        // lost if the text were rendered, unescaped or tidied on the way to the window.
        const QString transcript =
            QStringLiteral("<img src=\"http://127.0.0.1:%1/p.png\"> <b>bold</b> "
                           "<font size=6>big</font> fish &amp; chips <a href=\"x\">y</a> "
                           "\u05e9\u05dc\u05d5\u05dd a\u200bb")
                .arg(listener.serverPort());
        auto s = open(speakingScript(transcript), Mode::tap, intentCheck);
        QVERIFY(s);
        App& app = *s->app;
        press(Mode::tap);
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 3000));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        settle();
        release(Mode::tap);
        QString expected = transcript;
        if (intentCheck) {
            QVERIFY(app.waitPhase(QStringLiteral("reviewing"), 3000));
            QTest::qWait(600); // the card is drawn with the goal and requirements
            expected = orivox::IntentCheckBuilder::build(transcript).formattedInstruction();
            press(Mode::tap);
        }
        QVERIFY(app.waitPhase(QStringLiteral("success"), 3000));
        QVERIFY2(s->window.waitText(expected, 3000),
                 qPrintable(QStringLiteral("the window holds: \"%1\"").arg(s->window.text())));
        QCOMPARE(s->window.text().toUtf8(), expected.toUtf8());
        // The wait runs the event loop, without which the listener could not report a late
        // connection and the count would stay at 0 regardless.
        QTest::qWait(300);
        QCOMPARE(requests, 0);
    }

    // Escape during listening: cancelled, nothing pasted, the user's clipboard untouched.
    void escapeCancels_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("tap") << Mode::tap;
        QTest::newRow("hold") << Mode::hold;
    }

    void escapeCancels() {
        QFETCH(Mode, mode);
        auto s = open(speakingScript(scriptedTranscript), mode, false);
        QVERIFY(s);
        const QString sentinel = QStringLiteral("the user's own clipboard");
        // The returned owner is kept until the test ends, because an X11 clipboard is served by
        // whoever owns it.
        auto owner = Desktop::setClipboard(sentinel);
        QVERIFY(owner);
        // Confirms the starting state, so that the same comparison at the end really speaks about
        // Orivox.
        QCOMPARE(Desktop::clipboard(), sentinel);

        press(mode);
        QVERIFY(s->app->waitPhase(QStringLiteral("listening"), 3000));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        // In hold mode the shortcut keys are still down at this point, so Escape arrives on top of
        // them.
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        const auto cancelled =
            s->app->waitPhase(QStringLiteral("failure"), 3000, QStringLiteral("Cancelled"));
        QVERIFY(cancelled);
        if (mode == Mode::hold) {
            // Lifts the keys still held from press(), which would otherwise stay down for later
            // tests. The checks below thereby also cover a release that comes after the
            // cancellation.
            QVERIFY(Desktop::keyUp(shortcutKeys));
        }
        const auto idle = s->app->waitPhase(QStringLiteral("idle"), 3000);
        QVERIFY(idle);
        QVERIFY(idle->atMs - cancelled->atMs >= 250);
        // Leaves time for a late paste to appear before the window and clipboard are compared.
        QTest::qWait(300);
        QCOMPARE(s->window.pasted(), QString());
        QCOMPARE(Desktop::clipboard(), sentinel);
        for (const auto& line : s->app->phases()) {
            QVERIFY(line.phase != QStringLiteral("success"));
        }
        QVERIFY(s->app->latencies(QStringLiteral("key_release_to_insert_ms")).isEmpty());
    }

    // "setup" names a change to the desktop made before launch, and is empty when the server's
    // script alone brings about the failure.
    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("message");

        QTest::newRow("no key") << QStringLiteral("noKey") << speakingScript(scriptedTranscript)
                                << QStringLiteral("Add your Deepgram API key in Settings");
        QTest::newRow("refused key (401)")
            << QString()
            << QJsonObject{{QStringLiteral("refuse"),
                            QJsonObject{{QStringLiteral("status"), 401},
                                        {QStringLiteral("body"),
                                         QStringLiteral(R"({"err_code":"INVALID_AUTH"})")}}}}
            << QStringLiteral("The speech service rejected the API key. Check it in Settings");
        QTest::newRow("server drops mid-dictation")
            << QString()
            << QJsonObject{{QStringLiteral("steps"),
                            QJsonArray{step("waitForAudio", 16000), step("drop", true)}}}
            << QStringLiteral("The connection to the speech service was lost");
        QTest::newRow("no microphone")
            << QStringLiteral("noMicrophone") << speakingScript(scriptedTranscript)
            << QStringLiteral("No microphone is available");
        // The client drops blank segments, so a blank transcript arrives as no transcript.
        QTest::newRow("blank transcript")
            << QString()
            << QJsonObject{{QStringLiteral("steps"),
                            QJsonArray{
                                step("waitForCloseStream", true),
                                QJsonObject{{QStringLiteral("results"), QStringLiteral("  \n ")},
                                            {QStringLiteral("isFinal"), true}},
                                step("metadata", true), step("close", 1000)}}}
            << QStringLiteral("No speech was transcribed");
    }

    // Runs one dictation that must fail with the given message, return to idle by itself after
    // about two seconds, and paste nothing.
    void failures() {
        QFETCH(QString, setup);
        QFETCH(QJsonObject, script);
        QFETCH(QString, message);

        if (setup == QStringLiteral("noKey")) {
            // Must happen before open(), so that Orivox starts with no key stored.
            QVERIFY(Desktop::clearKey());
        }
        // Only a monitor of an output left as the default source: no microphone at all.
        struct RestoreSource {
            // The destructor restores the source on every way out, including a failed QVERIFY.
            // Being declared before the session, it runs after Orivox has gone.
            bool active = false;
            ~RestoreSource() {
                if (active) {
                    Desktop::run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                                           QStringLiteral("vmic_src")});
                }
            }
        } restore;
        if (setup == QStringLiteral("noMicrophone")) {
            // Set before the command, so the source is restored even if the change reports
            // failure.
            restore.active = true;
            QVERIFY(Desktop::run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                                           QStringLiteral("vmic.monitor")}));
        }

        auto s = open(script, Mode::tap, false);
        QVERIFY(s);
        App& app = *s->app;
        press(Mode::tap);
        // Some failures come at once or while listening, others only when the dictation is
        // finished; a press after a failure would begin the next dictation.
        const QRegularExpression failure(QStringLiteral("^phase=failure "));
        // Accepts whichever phase comes first: a row that fails at once skips the playback and the
        // finishing press.
        const auto listening = app.child().waitStderr(
            QRegularExpression(QStringLiteral("^phase=(listening|failure) ")), 3000);
        QVERIFY(listening);
        if (listening->text.startsWith(QStringLiteral("phase=listening"))) {
            // Played in the background, so a failure while speaking is seen when it comes.
            Child player(
                QStringLiteral("paplay"), QStringLiteral("paplay"),
                {QStringLiteral("-d"), QStringLiteral("vmic"), Desktop::speechRecording()});
            QVERIFY(player.start());
            // A timeout of 0 only looks at whether a failure line is there, which lets qWaitFor
            // ask repeatedly while the player runs.
            const auto failed = [&] { return app.child().waitStderr(failure, 0).has_value(); };
            QVERIFY(QTest::qWaitFor([&] { return failed() || !player.isRunning(); }, 15000));
            if (!failed()) {
                settle();
            }
            // Asked again because the failure may have arrived during settle().
            if (!failed()) {
                press(Mode::tap);
            }
        }
        const auto failed = app.waitPhase(QStringLiteral("failure"), 5000, message);
        QVERIFY2(failed, qPrintable(app.child().stderrText()));
        const auto idle = app.waitPhase(QStringLiteral("idle"), 4000);
        QVERIFY(idle);
        const qint64 hiddenAfter = idle->atMs - failed->atMs;
        // Bounds on both sides: failure at 5000 ms and idle at 7000 gives 2000 and passes, while
        // idle at 7700 gives 2700 and fails.
        QVERIFY2(hiddenAfter >= 1900 && hiddenAfter <= 2600,
                 qPrintable(QStringLiteral("back to idle after %1 ms").arg(hiddenAfter)));
        QCOMPARE(s->window.pasted(), QString());
        for (const auto& line : app.phases()) {
            QVERIFY(line.phase != QStringLiteral("success"));
        }
        if (setup == QStringLiteral("noKey")) {
            // Gives a late connection time to arrive before the count is taken: without a key the
            // server must not be contacted.
            QTest::qWait(200);
            QCOMPARE(s->server->connectionCount(), 0);
        }
        // The fake key never shows up in what Orivox writes.
        QVERIFY(!app.child().stderrText().contains(fakeDeepgramKey));
    }

    // The second process must exit by itself with code 0 and without reporting ready, while the
    // first reports the reopen and keeps running.
    void secondLaunchBringsFirstForward() {
        App first;
        QVERIFY(first.start());
        App second;
        QVERIFY(second.child().start());
        QVERIFY(second.child().process().waitForFinished(6000));
        QCOMPARE(second.child().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.child().process().exitCode(), 0);
        QVERIFY(!second.child().stderrText().contains(QStringLiteral("event=ready")));
        QVERIFY(
            first.child().waitStderr(QRegularExpression(QStringLiteral("^event=reopen$")), 3000));
        QVERIFY(first.child().isRunning());
        QCOMPARE(first.child().terminate(), 0);
    }

    // SIGKILL leaves the socket behind; the next launch must not mistake it for a
    // running instance.
    void launchAfterCrash() {
        App crashed;
        QVERIFY(crashed.start());
        crashed.child().process().kill();
        // Waits until the killed process is really gone, so the next launch meets only what it
        // left behind and not a live instance.
        QVERIFY(crashed.child().process().waitForFinished(3000));
        App next;
        QVERIFY2(next.start(), "a stale socket blocked the next launch");
        QCOMPARE(next.child().terminate(), 0);
    }

    void signalsEndCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    // Even in the middle of a dictation, with the microphone and the connection open.
    void signalsEndCleanly() {
        QFETCH(int, signal);
        auto s = open(speakingScript(scriptedTranscript), Mode::tap, false);
        QVERIFY(s);
        press(Mode::tap);
        QVERIFY(s->app->waitPhase(QStringLiteral("listening"), 3000));
        // Uses the system call because QProcess offers only SIGTERM and SIGKILL, and one row needs
        // SIGINT.
        QProcess& process = s->app->child().process();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(5000));
        // A process killed by an unhandled signal reports CrashExit, so a normal exit shows that
        // Orivox caught the signal and shut down.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

private:
    // 16 kHz mono PCM holding all the speech and the 1 kHz tail tone: measuring the tone
    // at 1 kHz proves the rate (at another rate it would sit at another frequency).
    static void checkWholeRecording(const QByteArray& audio) {
        QFile source(Desktop::speechRecording());
        QVERIFY(source.open(QIODevice::ReadOnly));
        const auto sent = pcm::samples(source.readAll().mid(44));
        const auto received = pcm::samples(audio);
        const double rate = 16000;
        // More samples than were sent is fine: recording starts before playback and goes on
        // through settle(), which adds silence at both ends.
        QVERIFY2(received.size() >= sent.size(), qPrintable(QStringLiteral("received %1 s of %2 s")
                                                                .arg(received.size() / rate)
                                                                .arg(sent.size() / rate)));
        const int sentVoiced = pcm::voicedWindows(sent, rate);
        const int receivedVoiced = pcm::voicedWindows(received, rate);
        // Allows a tenth of the voiced windows to be lost. Multiplying first matters in integer
        // arithmetic: 55 * 9 / 10 gives 49, whereas 9 / 10 alone would be 0.
        QVERIFY2(
            receivedVoiced >= sentVoiced * 9 / 10,
            qPrintable(
                QStringLiteral("%1 of %2 voiced windows").arg(receivedVoiced).arg(sentVoiced)));

        // The last voiced stretch is the tone.
        const qsizetype window = 320;
        qsizetype end = received.size();
        // Steps back over trailing silence in windows of 320 samples, 20 ms at this rate. With
        // 48000 samples and the last 4800 silent, 15 steps leave end at 43200.
        while (end >= window && pcm::voicedWindows(received.mid(end - window, window), rate) == 0) {
            end -= window;
        }
        const qsizetype toneLength = qsizetype(rate * 0.3);
        // 0.3 s is 4800 samples; with fewer before end, the start passed to toneShare() would be
        // negative.
        QVERIFY(end >= toneLength);
        const double share =
            pcm::toneShare(received, end - toneLength, toneLength, Desktop::toneHz, rate);
        QVERIFY2(share > 0.8, qPrintable(QStringLiteral("tail tone share %1").arg(share)));
    }
};

// A QCoreApplication is enough here: the test needs an event loop for its waits, processes and
// sockets, but no GUI of its own.
QTEST_GUILESS_MAIN(TestE2EDictation)
#include "tst_e2e_dictation.moc"
