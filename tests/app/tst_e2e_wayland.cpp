// End to end on the Wayland test desktop (scripts/with-wayland-test-env: a headless KWin
// with XWayland and the desktop portals): the real orivox, with no access to the input
// devices or uinput, sees its shortcut through the GlobalShortcuts portal and pastes through
// RemoteDesktop, into a Wayland-native window and into an XWayland one. Keys come from
// KWin's fake-input protocol, as from a keyboard.

#include "E2EHarness.h"
#include "WaylandDesktop.h"

#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orivox::e2e;
using wayland::keys;
using wayland::screenshot;

namespace {

// The transcript: accents, a CJK character and an emoji outside the BMP, none of which is
// on the test keymap, so typing them could not work: they must come through the clipboard.
const QString transcript = QStringLiteral("Réponds à 東京 😀 now");

// A text field in a window of either kind; prints {"text": …} on every change.
class Window {
public:
    explicit Window(bool native) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           native ? QStringLiteral("wayland") : QStringLiteral("xcb"));
        m_child = std::make_unique<Child>(
            QStringLiteral("text"), QStringLiteral(ORIVOX_TEXT_WINDOW), QStringList{}, environment);
    }
    // KWin gives a new window the focus.
    bool start() {
        return m_child->start() &&
               m_child->waitStdout(QRegularExpression(QStringLiteral("\"ready\"")), 10000);
    }
    [[nodiscard]] QString text() const {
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
    bool waitText(const QString& expected, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (text() == expected) {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

private:
    std::unique_ptr<Child> m_child;
};

// The settings as a first run leaves them: no shortcut stored.
void forgetShortcut() {
    QFile file(Desktop::configFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    settings.remove(QStringLiteral("dictationShortcut"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
}

bool storesShortcut() {
    QFile file(Desktop::configFile());
    return file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll())
                                                 .object()
                                                 .contains(QStringLiteral("dictationShortcut"));
}

QString waylandClipboard() {
    QByteArray out;
    Desktop::run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, {}, 5000, &out);
    return QString::fromUtf8(out);
}

// Makes Orivox's windows as tall as the screen through a KWin script, so a screenshot shows
// all they hold.
bool stretchOrivoxWindows() {
    const QString script = Desktop::scratch() + QStringLiteral("/stretch.js");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write("for (const w of workspace.clientList()) {\n"
               "    if (String(w.resourceClass).toLowerCase().indexOf('orivox') >= 0)\n"
               "        w.frameGeometry = {x: w.x, y: 0, width: w.width, height: 800};\n"
               "}\n");
    file.close();
    QDBusMessage load = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
        QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    static int loads = 0; // KWin keeps a loaded script under its name
    load.setArguments({script, QStringLiteral("orivox-test-stretch-%1").arg(++loads)});
    const QDBusMessage loaded = QDBusConnection::sessionBus().call(load, QDBus::Block, 5000);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) {
        qWarning().noquote() << "KWin scripting:" << loaded.errorMessage();
        return false;
    }
    // KWin 5.27 serves a loaded script at /<its number>.
    const QDBusMessage run = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"),
        QStringLiteral("/%1").arg(loaded.arguments().first().toInt()),
        QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
    return QDBusConnection::sessionBus().call(run, QDBus::Block, 5000).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace

class TestE2EWayland : public QObject {
    Q_OBJECT

    struct Session {
        std::unique_ptr<Server> server;
        std::unique_ptr<Window> window;
        std::unique_ptr<App> app;
    };

    std::unique_ptr<Session> open(Mode mode, bool nativeWindow, bool storedShortcut = true) {
        auto s = std::make_unique<Session>();
        s->server = std::make_unique<Server>(speakingScript(transcript),
                                             Desktop::scratch() +
                                                 QStringLiteral("/server-%1").arg(++m_sessions));
        if (!s->server->start()) {
            qWarning("speech server did not start");
            return nullptr;
        }
        Desktop::writeSettings(
            s->server->url(),
            {{QStringLiteral("activationMode"),
              mode == Mode::hold ? QStringLiteral("holdToSpeak") : QStringLiteral("tapToToggle")},
             {QStringLiteral("intentCheckEnabled"), false}});
        if (!storedShortcut) {
            forgetShortcut();
        }
        s->window = std::make_unique<Window>(nativeWindow);
        if (!s->window->start()) {
            qWarning("text window did not start");
            return nullptr;
        }
        s->app = std::make_unique<App>();
        // Ready only once the desktop has bound the shortcut.
        if (!s->app->start(20000)) {
            qWarning().noquote() << "orivox did not get ready:" << s->app->child().stderrText();
            return nullptr;
        }
        return s;
    }

    static bool begin(Mode mode) { return wayland::beginWithShortcut(mode); }
    static bool end(Mode mode) { return wayland::endWithShortcut(mode); }

    int m_sessions = 0;

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            QSKIP("needs the Wayland test desktop (scripts/with-wayland-test-env)");
        }
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    // A command with no Orivox to take it is refused, and says why.
    void commandWithoutInstance() {
        QProcess command;
        command.start(QStringLiteral(ORIVOX_BINARY), {QStringLiteral("--toggle")});
        QVERIFY(command.waitForFinished(10000));
        QCOMPARE(command.exitCode(), 1);
        QVERIFY2(command.readAllStandardError().contains("Orivox is not running"),
                 "the refusal does not say that no Orivox runs");
    }

    // A first run stores no shortcut, and Fn, the default elsewhere, cannot be bound here:
    // the first free chord of the defaults stands in, the desktop binds it, Orivox is ready
    // and dictates from it, and the settings still hold no shortcut (the same file on X11
    // keeps Fn).
    void defaultChordFromFreshSettings() {
        auto s = open(Mode::tap, true, false);
        QVERIFY(s);
        App& app = *s->app;
        QVERIFY2(app.child().stderrText().contains(QStringLiteral(
                     "the shortcut is seen through the desktop's GlobalShortcuts portal, bound to "
                     "Ctrl+Alt+Space")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(begin(Mode::tap));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(end(Mode::tap));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(s->window->waitText(transcript, 5000), qPrintable(s->window->text()));
        QCOMPARE(app.child().terminate(), 0);
        QVERIFY2(!storesShortcut(), "the stand-in chord was written to the settings");
    }

    // The home screen and the settings on this desktop, for a look: what the desktop bound
    // and what pastes.
    void windowsOnWayland() {
        Desktop::writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9")),
                               {{QStringLiteral("hasCompletedOnboarding"), true}});
        forgetShortcut();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
        App app(environment);
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR));
        QTest::qWait(1500);
        QVERIFY(stretchOrivoxWindows());
        QTest::qWait(700);
        const QImage home = screenshot();
        QVERIFY2(!home.isNull(), "no screenshot from KWin");
        home.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/wayland-home.png"));
        QCOMPARE(app.child().terminate(), 0);

        environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("0"));
        environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        App settings(environment);
        QVERIFY2(settings.start(20000), qPrintable(settings.child().stderrText()));
        QTest::qWait(1500);
        QVERIFY(stretchOrivoxWindows());
        QTest::qWait(700);
        const QImage shot = screenshot();
        QVERIFY2(!shot.isNull(), "no screenshot from KWin");
        shot.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/wayland-settings.png"));
        QCOMPARE(settings.child().terminate(), 0);
    }

    void dictation_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("nativeWindow");
        QTest::newRow("tap, Wayland window") << Mode::tap << true;
        QTest::newRow("hold, Wayland window") << Mode::hold << true;
        QTest::newRow("tap, XWayland window") << Mode::tap << false;
        QTest::newRow("hold, XWayland window") << Mode::hold << false;
    }

    void dictation() {
        QFETCH(Mode, mode);
        QFETCH(bool, nativeWindow);
        auto s = open(mode, nativeWindow);
        QVERIFY(s);
        App& app = *s->app;
        // Said at the default level: what carries the shortcut and the paste.
        QVERIFY2(app.child().stderrText().contains(QStringLiteral(
                     "the shortcut is seen through the desktop's GlobalShortcuts portal, bound to "
                     "Ctrl+Alt+Space")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(app.child().stderrText().contains(
            QStringLiteral("the paste goes through the desktop's RemoteDesktop portal")));

        QVERIFY(begin(mode));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        if (mode == Mode::tap && nativeWindow) {
            // The panel over a Wayland window: at the bottom centre, above it.
            const QImage shot = screenshot();
            QVERIFY2(!shot.isNull(), "no screenshot from KWin");
            QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR));
            shot.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/wayland-listening.png"));
            const QImage bottom = shot.copy(shot.width() / 2 - 131, shot.height() - 140, 262, 130);
            QVERIFY2(bottom.pixel(131, 100) != shot.pixel(20, shot.height() - 60),
                     "nothing at the bottom centre while listening");
        }
        QVERIFY(end(mode));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(s->window->waitText(transcript, 5000),
                 qPrintable(QStringLiteral("the window holds \"%1\"; orivox said:\n%2")
                                .arg(s->window->text(), app.child().stderrText())));
        // On the Wayland side of the clipboard, byte for byte.
        QCOMPARE(waylandClipboard(), transcript);
        // The shortcut's own keys never reached the window: the desktop took them.
        QCOMPARE(s->window->text(), transcript);
        QCOMPARE(app.child().terminate(), 0);
    }

    // `orivox --toggle`, as a desktop's own shortcut would run it: starts, then ends and
    // pastes.
    void toggleCommand() {
        auto s = open(Mode::tap, true);
        QVERIFY(s);
        App& app = *s->app;
        const auto toggle = [] {
            QProcess command;
            command.start(QStringLiteral(ORIVOX_BINARY), {QStringLiteral("--toggle")});
            return command.waitForFinished(10000) && command.exitCode() == 0;
        };
        QVERIFY(toggle());
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(toggle());
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(s->window->waitText(transcript, 5000), qPrintable(s->window->text()));
        QCOMPARE(app.child().terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2EWayland)
#include "tst_e2e_wayland.moc"
