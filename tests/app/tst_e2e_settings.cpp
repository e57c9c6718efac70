// End to end: the settings window of the real orivox on the test desktop, driven from
// outside with xdotool as a user would (scroll, click, type), against the real keyring. The
// window is opened at start with ORIVOX_OPEN_SETTINGS=1; where its controls are comes from
// its "settings-window {json}" trace line (ORIVOX_TRACE_STATE), which never holds the key.
// Screenshots go to output/.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orivox::e2e;

namespace {

// storedKey() searches by this name together with the account, so both have to equal what orivox
// files its item under. A mismatch would make a saved key look missing.
const QString keyringService = QStringLiteral("app.orivox.Orivox");
// Compared with the whole of "keyStatus" in the report, so changing the wording in the window
// makes the wait for a saved key time out.
const QString keySaved = QStringLiteral("Key saved in the system keyring");

// What `secret-tool lookup` finds for the key; none when there is no item or it fails.
std::optional<QString> storedKey() {
    QByteArray out;
    if (!Desktop::run(QStringLiteral("secret-tool"),
                      {QStringLiteral("lookup"), QStringLiteral("service"), keyringService,
                       QStringLiteral("account"), QStringLiteral("deepgramAPIKey")},
                      {}, 10000, &out)) {
        return std::nullopt;
    }
    // Taken untrimmed, so the tests compare the key exactly: a space or newline stored along with
    // it would show as a difference.
    return QString::fromUtf8(out);
}

// Asks the Secret Service over D-Bus to lock the login collection. The reply is not read, so true
// says that the call went through, not which collections it locked. restartKeyring() is the way
// back to an unlocked keyring.
bool lockKeyring() {
    return Desktop::run(QStringLiteral("gdbus"),
                        {QStringLiteral("call"), QStringLiteral("--session"),
                         QStringLiteral("--dest"), QStringLiteral("org.freedesktop.secrets"),
                         QStringLiteral("--object-path"),
                         QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                         QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                         QStringLiteral("['/org/freedesktop/secrets/collection/login']")},
                        {}, 10000, nullptr);
}

// A fresh keyring daemon, unlocked, with what was stored before.
bool restartKeyring() {
    return Desktop::run(QStringLiteral(ORIVOX_SOURCE_DIR "/scripts/test-desktop"),
                        {QStringLiteral("start"), QStringLiteral("keyring")});
}

// The settings window as its trace shows it.
class SettingsWindow {
public:
    // Keeps a reference, so the App has to outlive this object. The X window id stays empty until
    // appear() succeeds, and click() and screenshot() need it.
    explicit SettingsWindow(App& app) : m_app(app) {}

    // Waits until the window is mapped and has reported its controls.
    bool appear() {
        // Without a report line yet, report() gives an empty object, which holds no "tapCard", so
        // the wait goes on.
        if (!waitReport([](const QJsonObject& r) { return r.contains(QStringLiteral("tapCard")); },
                        10000)) {
            return false;
        }
        QByteArray out;
        // The report tells where the controls are but not which X window they are in. The search
        // supplies that id, and --sync makes xdotool wait for a match. The anchored pattern keeps
        // out windows that merely have these words in a longer title.
        if (!Desktop::run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("^Orivox Settings$")},
                          {}, 10000, &out)) {
            return false;
        }
        // xdotool prints one id per line and the first is taken. With no output, value(0) gives an
        // empty string instead of reading past the end, and appear() returns false.
        m_id = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !m_id.isEmpty();
    }

    [[nodiscard]] const QString& id() const { return m_id; }

    // The latest report, after the event loop ran a little.
    QJsonObject report() {
        QTest::qWait(50);
        const auto& lines = m_app.child().stderrLines();
        // Searched from the end because each report replaces the ones before it: after a scroll,
        // an older line would give positions that no longer hold. A line that does not parse gives
        // an empty object, the same as no report at all.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).text.startsWith(prefix)) {
                return QJsonDocument::fromJson(lines.at(i).text.mid(prefix.size()).toUtf8())
                    .object();
            }
        }
        return {};
    }

    bool waitReport(const std::function<bool(const QJsonObject&)>& condition, int timeoutMs) {
        // Each check goes through report(), which itself waits 50 ms, so a wait can overrun
        // timeoutMs a little.
        return QTest::qWaitFor([&] { return condition(report()); }, timeoutMs);
    }

    // Scrolls with the wheel over the window until `name` shows whole and has come to rest
    // (a wheel scroll goes on moving for a while), then clicks its centre, as a user would.
    bool click(const QString& name) {
        // The band, in window coordinates, in which a control counts as visible. It is 640 - 88 =
        // 552 high; a taller control never fits and click() gives up on it.
        const int viewportTop = 88;
        const int viewportBottom = 640;
        // The last rectangle seen inside the band. It starts empty, so the first sighting is never
        // clicked at once.
        QJsonArray before;
        // Each round does one thing: note a new position, click, or scroll. The limit ends the
        // search when the control cannot be brought into the band.
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QJsonArray r = report().value(name).toArray();
            if (r.size() == 4) {
                const int top = r[1].toInt();
                const int bottom = top + r[3].toInt();
                // In view, but not where it was last time, so it may still be moving. Seen at top
                // 500, then at 480, then at 480 again, it is clicked on the third look; clicking
                // on the first would hit the place it was leaving.
                if (top >= viewportTop && bottom <= viewportBottom && r != before) {
                    before = r;
                    QTest::qWait(250);
                    continue;
                }
                if (top >= viewportTop && bottom <= viewportBottom) {
                    // The report holds x, y, width and height, so [40, 300, 120, 30] is clicked at
                    // 40 + 60, 300 + 15, that is (100, 315). With --window the point is relative
                    // to the settings window, wherever that is on the screen.
                    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_id,
                                    QString::number(r[0].toInt() + r[2].toInt() / 2),
                                    QString::number(top + r[3].toInt() / 2),
                                    QStringLiteral("click"), QStringLiteral("1")});
                }
                // Button 4 scrolls up, 5 down.
                scroll(top < viewportTop ? 4 : 5);
            } else {
                // A control missing from the report gives an empty array. Scrolling is not tried
                // for it, so the call fails at once.
                return false;
            }
        }
        return false;
    }

    bool type(const QString& text) {
        // No window is named, so the text goes to whatever has the keyboard focus. Click the field
        // first.
        return xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    QImage screenshot(const QString& name) {
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/%1.png").arg(name);
        // Gives the window time to finish painting what was just changed.
        QTest::qWait(300);
        // A failed capture gives a null image, as does a file that cannot be loaded, so callers
        // need to check just isNull().
        if (!Desktop::run(QStringLiteral("import"), {QStringLiteral("-window"), m_id, path})) {
            return {};
        }
        return QImage(path);
    }

private:
    // The space at the end belongs to the prefix: cutting off prefix.size() characters then leaves
    // text that starts with the JSON.
    static inline const QString prefix = QStringLiteral("settings-window ");

    void scroll(int button) {
        // The wheel acts on what lies under the pointer, so the pointer first moves to a point
        // inside the band click() uses. The result is dropped: if scrolling fails, click() runs
        // out of attempts and reports that.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_id,
                 QStringLiteral("275"), QStringLiteral("360"), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QStringLiteral("2"), QString::number(button)});
        QTest::qWait(150);
    }

    static bool xdotool(const QStringList& arguments) {
        return Desktop::run(QStringLiteral("xdotool"), arguments);
    }

    App& m_app;
    QString m_id;
};

// Built on the test's own environment so that the child keeps the display and session bus it
// needs. Callers can add variables before passing it to App.
QProcessEnvironment settingsAtStart() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
    return environment;
}

} // namespace

// Each test writes its own settings and starts its own Server and App, so none depends on the
// window state another left. The keyring is shared, which is why the tests set the key they need
// first and cleanup() repairs it afterwards.
class TestE2ESettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        // Checked up front, since a failure here stops the run before any window is opened,
        // instead of in the middle of a dictation.
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
    }

    // Qt Test runs this after a failed test too, so a test that stops between lockKeyring() and
    // restartKeyring() is covered. A key that was merely removed is stored again; the daemon is
    // restarted when that fails as well.
    void cleanup() {
        // Never leave the shared desktop's keyring locked behind.
        if (!storedKey() && !Desktop::storeKey(fakeDeepgramKey)) {
            QVERIFY(restartKeyring());
        }
    }

    // Type, Return, read back from gnome-keyring; remove; a locked keyring says so and
    // keeps the text.
    void keyThroughTheWindow() {
        // Storing first shows that the keyring takes writes and gives clearKey() an item to
        // remove, so the test starts without a key whatever ran before.
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        QVERIFY(Desktop::clearKey());
        // The server comes before the app because its address goes into the settings that the app
        // starts with.
        Server server(speakingScript(scriptedTranscript), Desktop::scratch() + "/server-key");
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        App app(settingsAtStart());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        SettingsWindow window(app);
        QVERIFY2(window.appear(), qPrintable(app.child().stderrText()));
        QCOMPARE(window.report().value("keyStatus").toString(),
                 QStringLiteral("Required for transcription"));
        QCOMPARE(window.report().value("keyButtonTitle").toString(), QStringLiteral("Save"));
        QVERIFY(!window.report().contains("removeButton"));
        const QImage without = window.screenshot(QStringLiteral("settings-e2e-without-key"));
        QVERIFY(!without.isNull());

        QVERIFY(window.click(QStringLiteral("keyField")));
        // The newline is a Return of its own; the second Return meets an empty field.
        QVERIFY(window.type(QStringLiteral(" ") + fakeDeepgramKey + QStringLiteral("\n")));
        // The checks below expect the saved key and its status to survive this empty entry.
        QVERIFY(Desktop::key(QStringLiteral("Return")));
        QVERIFY2(
            window.waitReport(
                [](const QJsonObject& r) { return r.value("keyStatus").toString() == keySaved; },
                5000),
            qPrintable(QJsonDocument(window.report()).toJson(QJsonDocument::Compact) +
                       app.child().stderrText().right(1500).toUtf8()));
        QJsonObject report = window.report();
        QCOMPARE(report.value("keyStatusSymbol").toString(),
                 QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(report.value("keyButtonTitle").toString(), QStringLiteral("Replace"));
        // The trace gives the length in place of the text; 0 means that the field was emptied
        // after saving.
        QCOMPARE(report.value("keyFieldLength").toInt(), 0);
        QVERIFY(report.contains("removeButton"));
        // The key was typed with a space in front, so an exact match also shows that the space was
        // dropped before storing.
        QCOMPARE(storedKey(), fakeDeepgramKey);
        const QImage with = window.screenshot(QStringLiteral("settings-e2e-with-key"));
        QVERIFY(!with.isNull());
        // Guards against a window that reports the new state without painting it.
        QVERIFY(with != without);

        QVERIFY(window.click(QStringLiteral("removeButton")));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("keyStatus").toString() == QStringLiteral("Key removed");
            },
            5000));
        report = window.report();
        QCOMPARE(report.value("keyStatusSymbol").toString(),
                 QStringLiteral("exclamationmark.circle"));
        QCOMPARE(report.value("keyButtonTitle").toString(), QStringLiteral("Save"));
        QVERIFY(!report.contains("removeButton"));
        QCOMPARE(storedKey(), std::nullopt);

        // Locked while the app is running, so the next save meets a keyring that worked a moment
        // ago.
        QVERIFY(lockKeyring());
        QVERIFY(window.click(QStringLiteral("keyField")));
        QVERIFY(window.type(fakeDeepgramKey));
        QVERIFY(Desktop::key(QStringLiteral("Return")));
        QVERIFY2(window.waitReport(
                     [](const QJsonObject& r) {
                         return r.value("keyStatus")
                             .toString()
                             .contains(QStringLiteral("locked"), Qt::CaseInsensitive);
                     },
                     15000),
                 qPrintable(window.report().value("keyStatus").toString()));
        // Nothing was lost: the field still holds as many characters as were typed, this time
        // without a leading space.
        QCOMPARE(window.report().value("keyFieldLength").toInt(), fakeDeepgramKey.size());
        QCOMPARE(window.report().value("keyButtonTitle").toString(), QStringLiteral("Save"));
        window.screenshot(QStringLiteral("settings-e2e-locked-keyring"));
        // The keyring has to be unlocked before the lookup. Against a locked one, finding nothing
        // would not prove that the failed save left nothing behind.
        QVERIFY(restartKeyring());
        QCOMPARE(storedKey(), std::nullopt);
        QCOMPARE(app.child().terminate(), 0);
    }

    // What the window changes, the running controller uses at the very next dictation.
    void windowChangesTheNextDictation() {
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        Server server(speakingScript(scriptedTranscript), Desktop::scratch() + "/server-next");
        QVERIFY(server.start());
        // Both values are the opposite of what is chosen below, so each click has to make a real
        // change.
        Desktop::writeSettings(server.url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), true}});
        TextWindow text;
        QVERIFY(text.start());
        App app(settingsAtStart());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        SettingsWindow window(app);
        QVERIFY2(window.appear(), qPrintable(app.child().stderrText()));

        QVERIFY(window.click(QStringLiteral("holdCard")));
        QVERIFY(window.click(QStringLiteral("intentToggle")));
        // A report without the field counts as still checked, so the wait cannot end on a missing
        // value.
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) { return !r.value("intentToggleChecked").toBool(true); },
            3000));
        // The idle hint names the hold gesture once the controller itself, and not just the
        // window, has taken over the new mode.
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 3000,
                              QStringLiteral("Hold Ctrl+Alt+Space to speak")));
        QFile settings(Desktop::configFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(settings.readAll()).object();
        QCOMPARE(stored.value("activationMode").toString(), QStringLiteral("holdToSpeak"));
        // The default of true makes a missing entry fail: false has to be written out in the file.
        QCOMPARE(stored.value("intentCheckEnabled").toBool(true), false);

        // Hold to speak, pasted straight away: no second press, no intent check.
        QVERIFY(text.focus());
        app.mark();
        QVERIFY(Desktop::beginWithShortcut(Mode::hold));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(Desktop::endWithShortcut(Mode::hold));
        const auto inserted =
            app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted"));
        QVERIFY2(inserted, qPrintable(app.child().stderrText()));
        QVERIFY(text.waitText(scriptedTranscript, 3000));
        // Text that arrives after a review would pass the checks above, so the phases are searched
        // for one as well.
        for (const PhaseLine& line : app.phases()) {
            QVERIFY2(line.phase != QStringLiteral("reviewing"), "went through the intent check");
        }
        QCOMPARE(app.child().terminate(), 0);
    }

    // "Clear History" in the running Orivox deletes the history file and the kept-aside copy.
    void clearHistoryDeletesTheFile() {
        const QString state = Desktop::scratch() + QStringLiteral("/settings-clear-state");
        // Leftovers of an earlier run would otherwise mix with the files written here.
        QDir(state).removeRecursively();
        // Has to be the path orivox builds from XDG_STATE_HOME, which is set to `state` below;
        // otherwise the test would watch a file that the app never touches.
        const QString history = state + QStringLiteral("/orivox/history");
        QVERIFY(QDir().mkpath(QFileInfo(history).path()));
        for (const QString& path : {history, history + QStringLiteral(".bad")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The newline is a separate ordinary literal because a raw string would keep the
            // backslash and the n as two characters. The file is closed at the end of each pass,
            // so the content is on disk before the app starts.
            file.write(R"({"time":"2026-01-02T03:04:05.000Z","text":"words","outcome":"inserted"})"
                       "\n");
        }
        Server server(speakingScript(scriptedTranscript), Desktop::scratch() + "/server-clear");
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {});
        QProcessEnvironment environment = settingsAtStart();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
        App app(environment);
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        SettingsWindow window(app);
        QVERIFY2(window.appear(), qPrintable(app.child().stderrText()));
        QVERIFY(window.click(QStringLiteral("clearHistoryButton")));
        // The deletion happens in the other process some time after the click, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(history), 5000);
        QVERIFY(!QFile::exists(history + QStringLiteral(".bad")));
        QCOMPARE(app.child().terminate(), 0);
    }
};

// The test class is declared in this .cpp file, so the moc output has to be included after it for
// its slots to be known.
QTEST_MAIN(TestE2ESettings)
#include "tst_e2e_settings.moc"
