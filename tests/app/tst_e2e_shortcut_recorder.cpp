// End to end: the real orivox binary with its settings window open (ORIVOX_OPEN_SETTINGS=1),
// the shortcut recorded there with xdotool clicks and keys, and the new shortcut starting a
// dictation at once, without a restart. Where the build has no settings window holding the
// recorder (its layout report never names "shortcutRecorder"), the test says so and skips.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

using namespace orivox::e2e;

namespace {

// The recorder's lines in the "orivox.platform.keys" log.
const QRegularExpression recordingStarted(QStringLiteral("recording a new shortcut$"));
const QRegularExpression recordingCancelled(QStringLiteral("shortcut recording cancelled$"));
// Stops before the name, so it matches any recorded shortcut; used to show that none was recorded.
const QRegularExpression recordedAny(QStringLiteral("recorded the shortcut "));
// The name is escaped because "+" is a quantifier in a pattern: unescaped, "Shift+Super+K" would
// not match its own text. The "$" keeps a name from matching the start of a longer one.
QRegularExpression recorded(const QString& name) {
    return QRegularExpression(QStringLiteral("recorded the shortcut ") +
                              QRegularExpression::escape(name) + QStringLiteral("$"));
}

// The stored shortcut, as defaults.json holds it.
QByteArray storedShortcut() {
    // The setting is an object whose "data" is base64 of a small JSON text, so a stored value
    // beginning "eyJr" decodes to one beginning {"k. A missing file or entry gives an empty array,
    // which equals no expected shortcut, so a QTRY_COMPARE on it goes on polling.
    QFile file(Desktop::configFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    return QByteArray::fromBase64(settings.value(QStringLiteral("dictationShortcut"))
                                      .toObject()
                                      .value("data")
                                      .toString()
                                      .toLatin1());
}

// Counts the bells the X server rings (XKB bell notifications), whoever asks for them: the
// desktop's bell is what a refused key must sound.
class BellWatch {
public:
    // Opens a connection of its own and asks for bell events on it. The query fills m_xkbEvent
    // with the event number XKB uses on this server; if any step fails it is set to -1, which
    // isWatching() reports.
    BellWatch() : m_display(XOpenDisplay(nullptr)) {
        int opcode = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (!m_display ||
            !XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor) ||
            !XkbSelectEvents(m_display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
            m_xkbEvent = -1;
        }
        if (m_display) {
            // Makes sure the server has handled the request before the test presses a key, so that
            // an early bell is not missed.
            XSync(m_display, False);
        }
    }
    ~BellWatch() {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    // A copy would close the same display a second time.
    BellWatch(const BellWatch&) = delete;
    BellWatch& operator=(const BellWatch&) = delete;

    // Check this before count(), which needs an open display.
    [[nodiscard]] bool isWatching() const { return m_xkbEvent >= 0; }
    // Bells rung so far.
    int count() {
        // The round trip brings in the events the server has already sent, so the loop below does
        // not miss a bell still on its way. Events are used up as they are read, which is why the
        // total is kept in m_bells.
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // XKB sends all its events under one event number; the kind is in xkb_type, reached
            // through the cast.
            if (event.type == m_xkbEvent &&
                reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbBellNotify) {
                ++m_bells;
            }
        }
        return m_bells;
    }

private:
    Display* m_display;
    int m_xkbEvent = -1;
    int m_bells = 0;
};

} // namespace

// One app and one window serve all the tests, so their order matters: the shortcut recorded by the
// first is the one the second expects to find unchanged. Log lines are used up in order through
// m_from, so each step waits for a line of its own.
class TestE2EShortcutRecorder : public QObject {
    Q_OBJECT

    std::unique_ptr<Server> m_server;
    // Declared after the server, so it is also destroyed before it.
    std::unique_ptr<App> m_app;
    QString m_window;
    // Relative to the settings window, as click() expects.
    QPoint m_recorderCentre;
    // Index of the first stderr line that waitLine() has not used yet.
    qsizetype m_from = 0;

    bool xdotool(const QStringList& arguments) {
        return Desktop::run(QStringLiteral("xdotool"), arguments);
    }
    bool click(QPoint at) {
        return xdotool({"mousemove", "--window", m_window, QString::number(at.x()),
                        QString::number(at.y()), "click", "1"});
    }
    // The next recorder line from here on.
    bool waitLine(const QRegularExpression& re, int timeoutMs = 3000) {
        // The wait returns the line but not its place, so the loop below looks it up. With m_from
        // at 50 and the match at 57, m_from becomes 58 and the same line cannot satisfy a later
        // wait. On a timeout m_from stays where it was.
        const auto line = m_app->child().waitStderr(re, timeoutMs, m_from);
        if (!line) {
            return false;
        }
        const auto& lines = m_app->child().stderrLines();
        for (qsizetype i = m_from; i < lines.size(); ++i) {
            if (re.match(lines.at(i).text).hasMatch()) {
                m_from = i + 1;
                break;
            }
        }
        return true;
    }
    // Looks at what has already arrived, without waiting, so let the event loop run before relying
    // on a false result.
    [[nodiscard]] bool seenSince(const QRegularExpression& re) const {
        const auto& lines = m_app->child().stderrLines();
        for (qsizetype i = m_from; i < lines.size(); ++i) {
            if (re.match(lines.at(i).text).hasMatch()) {
                return true;
            }
        }
        return false;
    }
    // Waiting for the log line keeps the next key press from arriving before the recorder is
    // listening.
    bool startRecording() { return click(m_recorderCentre) && waitLine(recordingStarted); }
    // A tap of the shortcut starts a dictation; Escape ends it without a paste.
    bool shortcutStartsADictation(const QString& keys) {
        m_app->mark();
        // Each step runs if the one before it succeeded. Waiting for idle at the end leaves the
        // app ready for the next recording.
        return Desktop::key(keys) &&
               m_app->waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")) &&
               Desktop::key(QStringLiteral("Escape")) &&
               m_app->waitPhase(QStringLiteral("idle"), 3000);
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        const QString dir = Desktop::scratch() + QStringLiteral("/recorder");
        m_server = std::make_unique<Server>(speakingScript(scriptedTranscript), dir);
        QVERIFY(m_server->start());
        // With tap to toggle, a short press leaves the dictation running until Escape. With hold
        // to speak, letting go of the key would end it.
        Desktop::writeSettings(m_server->url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), false}});

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        // Turns on the debug output of the category whose lines the patterns above look for.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("orivox.platform.keys.debug=true"));
        m_app = std::make_unique<App>(environment);
        QVERIFY2(m_app->start(), qPrintable(m_app->child().stderrText()));

        // Where the recorder is, from the settings window's layout report.
        const QRegularExpression report(
            QStringLiteral("^settings-window (\\{.*\"shortcutRecorder\".*\\})$"));
        // A skip in initTestCase() skips the tests of the whole class.
        const auto line = m_app->child().waitStderr(report, 8000);
        if (!line) {
            QSKIP("this build's settings window holds no shortcut recorder");
        }
        const QJsonArray rect =
            QJsonDocument::fromJson(report.match(line->text).captured(1).toUtf8())
                .object()
                .value(QStringLiteral("shortcutRecorder"))
                .toArray();
        QCOMPARE(rect.size(), 4);
        // The size is pinned because the centre below is computed from half of it: 61 of 122 and
        // 16 of 32. A recorder at [300, 200, 122, 32] is clicked at (361, 216).
        QCOMPARE(rect.at(2).toInt(), 122);
        QCOMPARE(rect.at(3).toInt(), 32);
        m_recorderCentre = QPoint(rect.at(0).toInt() + 61, rect.at(1).toInt() + 16);

        QByteArray id;
        QVERIFY(Desktop::run(QStringLiteral("xdotool"),
                             {"search", "--sync", "--onlyvisible", "--name", "^Orivox Settings$"},
                             {}, 10000, &id));
        m_window = QString::fromLatin1(id.split('\n').first().trimmed());
        QVERIFY(!m_window.isEmpty());
        // Key presses go to the active window, so the settings window has to be that before the
        // first recording.
        QVERIFY(xdotool({"windowactivate", "--sync", m_window}));
        // Starts after the lines logged during start-up, so none of them can pass for an answer to
        // a test's own action.
        m_from = m_app->child().stderrLines().size();
    }

    // The app goes first, so that its server is there for as long as it runs.
    void cleanupTestCase() {
        m_app.reset();
        m_server.reset();
    }

    void bareKeyIsRefusedThenSuperShiftKWorksAtOnce() {
        BellWatch bells;
        QVERIFY(bells.isWatching());
        QVERIFY(startRecording());
        // Starting to record must not ring, so that the one bell counted below belongs to the
        // refused key.
        QCOMPARE(bells.count(), 0);
        QVERIFY(Desktop::key(QStringLiteral("k")));
        // The bell rings some time after the key press, so the count is polled.
        QTRY_COMPARE(bells.count(), 1);
        QVERIFY(Desktop::key(QStringLiteral("shift")));
        // A line that must not appear cannot be waited for; this gives a wrong one time to arrive
        // before the two checks.
        QTest::qWait(300);
        QVERIFY(!seenSince(recordingCancelled));
        QVERIFY(!seenSince(recordedAny));
        QCOMPARE(bells.count(), 1); // a modifier alone is no refused key

        // The same recording is still going on: neither the refused key nor the lone modifier
        // ended it. The log names Shift before Super although Super is pressed first.
        QVERIFY(Desktop::key(QStringLiteral("super+shift+k")));
        QVERIFY(waitLine(recorded(QStringLiteral("Shift+Super+K"))));
        QCOMPARE(bells.count(), 1);
        // Polled because the file is written by the app in its own time. The comparison is byte
        // for byte, so the order of the fields and the lack of spaces count too.
        QTRY_COMPARE(storedShortcut(), QByteArray(R"({"keyCode":40,"modifiers":9})"));
        QVERIFY(shortcutStartsADictation(QStringLiteral("super+shift+k")));
    }

    void escapeAndAClickElsewhereCancel() {
        QVERIFY(startRecording());
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(waitLine(recordingCancelled));

        // The first cancel line has been used up, so the wait after the click needs a second one.
        QVERIFY(startRecording());
        QVERIFY(click(QPoint(20, 20)));
        QVERIFY(waitLine(recordingCancelled));
        // Nothing changed: the shortcut still starts a dictation.
        QCOMPARE(storedShortcut(), QByteArray(R"({"keyCode":40,"modifiers":9})"));
        QVERIFY(shortcutStartsADictation(QStringLiteral("super+shift+k")));
    }

    // Unlike the bare "k" above, a function key is accepted without a modifier.
    void f5Alone() {
        QVERIFY(startRecording());
        QVERIFY(Desktop::key(QStringLiteral("F5")));
        QVERIFY(waitLine(recorded(QStringLiteral("F5"))));
        QTRY_COMPARE(storedShortcut(), QByteArray(R"({"keyCode":96,"modifiers":0})"));
        QVERIFY(shortcutStartsADictation(QStringLiteral("F5")));
    }
};

// This process opens no window of its own: it reaches the desktop through Xlib and xdotool, so an
// application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestE2EShortcutRecorder)
#include "tst_e2e_shortcut_recorder.moc"
