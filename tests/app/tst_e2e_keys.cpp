// End to end: the real orivox binary with the shortcut ⌃⌥Space and a terminal in front. A
// terminal types Ctrl+Alt+Space as a character, so it shows whether the shortcut reached
// it; the dictated text must arrive there whole and alone, Escape must still reach it.

#include "E2EHarness.h"

#include "core/IntentCheckBuilder.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

using namespace orivox::e2e;

namespace {

// An xterm whose shell writes every byte that reaches it to a file, unchanged (raw mode,
// no echo), as a program running in the terminal would read them.
class Terminal {
public:
    bool start(const QString& dir) {
        m_typed = dir + QStringLiteral("/terminal-typed");
        const QString ready = dir + QStringLiteral("/terminal-ready");
        QFile::remove(m_typed);
        QFile::remove(ready);
        m_child = std::make_unique<Child>(
            QStringLiteral("xterm"), QStringLiteral("xterm"),
            QStringList{QStringLiteral("-T"), QStringLiteral("orivox-e2e-terminal"),
                        QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("stty raw -echo && : >\"$1\" && exec cat >\"$2\""),
                        QStringLiteral("sh"), ready, m_typed});
        return m_child->start() && QTest::qWaitFor([&] { return QFile::exists(ready); }, 10000) &&
               Desktop::activate(
                   {QStringLiteral("--name"), QStringLiteral("^orivox-e2e-terminal$")});
    }

    [[nodiscard]] QByteArray typed() const {
        QFile file(m_typed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    std::unique_ptr<Child> m_child;
    QString m_typed;
};

// xterm pastes line breaks as carriage returns, as if Return had been typed.
QByteArray asPastedIntoTerminal(const QString& text) {
    return text.toUtf8().replace('\n', '\r');
}

} // namespace

class TestE2EKeys : public QObject {
    Q_OBJECT

    struct Session {
        std::unique_ptr<Server> server;
        Terminal terminal;
        std::unique_ptr<App> app;
    };

    std::unique_ptr<Session> open(Mode mode, bool intentCheck) {
        auto s = std::make_unique<Session>();
        const QString dir = Desktop::scratch() + QStringLiteral("/keys-%1").arg(++m_sessions);
        s->server = std::make_unique<Server>(speakingScript(scriptedTranscript), dir);
        if (!s->server->start()) {
            qWarning("speech server did not start");
            return nullptr;
        }
        Desktop::writeSettings(
            s->server->url(),
            {{QStringLiteral("activationMode"),
              mode == Mode::hold ? QStringLiteral("holdToSpeak") : QStringLiteral("tapToToggle")},
             {QStringLiteral("intentCheckEnabled"), intentCheck}});
        if (!s->terminal.start(dir)) {
            qWarning("the terminal did not start or get the focus");
            return nullptr;
        }
        s->app = std::make_unique<App>();
        if (!s->app->start()) {
            qWarning().noquote() << "orivox did not start:" << s->app->child().stderrText();
            return nullptr;
        }
        return s;
    }

    static QByteArray waitTyped(const Terminal& terminal, const QByteArray& expected) {
        (void)QTest::qWaitFor([&] { return terminal.typed().size() >= expected.size(); }, 5000);
        QTest::qWait(300); // anything stray after it
        return terminal.typed();
    }

    int m_sessions = 0;

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
    }

    void init() { QVERIFY(Desktop::storeKey(fakeDeepgramKey)); }

    // The terminal holds exactly the dictated text: none of the shortcut's presses reached
    // it. Hold-to-speak ends on the release, which the grab must not hide.
    void terminalGetsOnlyThePaste_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("tap to toggle") << Mode::tap;
        QTest::newRow("hold to speak") << Mode::hold;
    }
    void terminalGetsOnlyThePaste() {
        QFETCH(Mode, mode);
        auto s = open(mode, false);
        QVERIFY(s);
        App& app = *s->app;

        auto letGo = qScopeGuard([] { Desktop::keyUp(shortcutKeys); }); // even when failing
        QVERIFY(Desktop::beginWithShortcut(mode));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(Desktop::endWithShortcut(mode));
        letGo.dismiss();
        QVERIFY(app.waitPhase(QStringLiteral("processing"), 3000, QStringLiteral("Finishing")));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        const QByteArray expected = asPastedIntoTerminal(scriptedTranscript);
        QCOMPARE(waitTyped(s->terminal, expected), expected);
    }

    // Confirming the intent check pastes on the press, while the shortcut is still held
    // and so still taken by Orivox: the paste must reach the terminal all the same.
    void confirmingWhileHeldPastesIntoTheTerminal() {
        auto s = open(Mode::tap, true);
        QVERIFY(s);
        App& app = *s->app;
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(
            app.waitPhase(QStringLiteral("reviewing"), 5000, QStringLiteral("Check the intent")));

        QVERIFY(Desktop::keyDown(shortcutKeys));
        auto letGo = qScopeGuard([] { Desktop::keyUp(shortcutKeys); });
        QVERIFY(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")));
        const QByteArray expected = asPastedIntoTerminal(
            orivox::IntentCheckBuilder::build(scriptedTranscript).formattedInstruction());
        QVERIFY2(QTest::qWaitFor([&] { return s->terminal.typed() == expected; }, 5000),
                 s->terminal.typed().constData());
        letGo.dismiss();
        QVERIFY(Desktop::keyUp(shortcutKeys));
        QCOMPARE(waitTyped(s->terminal, expected), expected);
    }

    // A settings file whose shortcut is a bare key (edited by hand, or by another tool):
    // Orivox says so and keeps Fn, and the key goes on reaching the application in front
    // instead of starting and stopping the microphone.
    void bareKeyFromTheSettingsFileIsNoShortcut_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("arrives");
        QTest::newRow("letter") << QByteArray(R"({"keyCode":0,"modifiers":0})")
                                << QStringLiteral("a") << QByteArray("a");
        QTest::newRow("digit") << QByteArray(R"({"keyCode":18,"modifiers":0})")
                               << QStringLiteral("1") << QByteArray("1");
        QTest::newRow("Space") << QByteArray(R"({"keyCode":49,"modifiers":0})")
                               << QStringLiteral("space") << QByteArray(" ");
    }
    void bareKeyFromTheSettingsFileIsNoShortcut() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, typed);
        QFETCH(QByteArray, arrives);
        const QString dir = Desktop::scratch() + QStringLiteral("/keys-%1").arg(++m_sessions);
        Server server(speakingScript(scriptedTranscript), dir);
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        {
            QFile file(Desktop::configFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            settings.insert(
                QStringLiteral("dictationShortcut"),
                QJsonObject{{QStringLiteral("data"), QString::fromLatin1(stored.toBase64())}});
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(settings).toJson());
        }
        Terminal terminal;
        QVERIFY(terminal.start(dir));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_LOG_STDERR"), QStringLiteral("1"));
        App app(environment);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));

        QVERIFY(Desktop::key(typed));
        QVERIFY(Desktop::key(typed));
        QCOMPARE(waitTyped(terminal, arrives + arrives), arrives + arrives);
        QVERIFY(!app.child().stderrText().contains(QStringLiteral("phase=listening")));
        QVERIFY(!app.child().stderrText().contains(QStringLiteral("phase=processing")));
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("dictationShortcut.*without a modifier.*"
                                              "using the Fn key alone")),
            1000));
    }

    // Escape is never taken: it cancels and still reaches the terminal, alone.
    void escapeCancelsAndReachesTheTerminal() {
        auto s = open(Mode::tap, false);
        QVERIFY(s);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(s->app->waitPhase(QStringLiteral("listening"), 5000));
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(s->app->waitPhase(QStringLiteral("failure"), 3000, QStringLiteral("Cancelled")));
        QCOMPARE(waitTyped(s->terminal, "\x1b"), QByteArray("\x1b"));
    }
};

QTEST_GUILESS_MAIN(TestE2EKeys)
#include "tst_e2e_keys.moc"
