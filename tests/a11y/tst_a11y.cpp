// End to end: the real orivox read and driven as a screen reader does, through the
// accessibility bus (at-spi2) that its own test desktop starts (ORIVOX_TEST_A11Y=1 in
// scripts/with-test-env), with pyatspi in tests/a11y/atspi.py. Every button and switch of
// the setup, the home screen and the settings offers an action that works, password fields
// have a name, the home screen's phase is in the tree and its changes are sent as name
// changes, and Tab walks into the practice area and out of it. Screenshots are left in
// output/.
#include "tests/app/E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QTest>

using namespace orivox::e2e;

namespace {

// The application as the accessibility bus names it.
const QString appName = QStringLiteral("Orivox");

// Runs atspi.py and returns what it printed (one JSON document), or an empty value with the
// reason in `error`.
QJsonValue atspi(const QStringList& arguments, QString* error = nullptr) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(ORIVOX_ATSPI_SCRIPT)} + arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonArray tree(QString* error = nullptr) {
    return atspi({QStringLiteral("tree"), appName}, error).toArray();
}

QStringList strings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list.append(v.toString());
    return list;
}

// The objects of the window whose frame is named `window` (its path's first index).
QList<QJsonObject> windowObjects(const QJsonArray& all, const QString& window) {
    int index = -1;
    for (const QJsonValue& v : all) {
        const QJsonObject node = v.toObject();
        if (node[QStringLiteral("role")].toString() == u"frame" &&
            node[QStringLiteral("name")].toString() == window &&
            strings(node[QStringLiteral("states")]).contains(QStringLiteral("showing")))
            index = node[QStringLiteral("path")].toArray().at(0).toInt();
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& v : all) {
        const QJsonArray path = v.toObject()[QStringLiteral("path")].toArray();
        if (index >= 0 && !path.isEmpty() && path.at(0).toInt() == index)
            objects.append(v.toObject());
    }
    return objects;
}

std::optional<QJsonObject> find(const QList<QJsonObject>& objects, const QString& role,
                                const QString& name) {
    for (const QJsonObject& node : objects) {
        if (node[QStringLiteral("role")].toString() == role &&
            node[QStringLiteral("name")].toString() == name)
            return node;
    }
    return std::nullopt;
}

bool showing(const QJsonObject& node) {
    return strings(node[QStringLiteral("states")]).contains(QStringLiteral("showing"));
}

QString describe(const QJsonObject& node) {
    return QStringLiteral("%1 \"%2\" at %3, actions %4, states %5")
        .arg(node[QStringLiteral("role")].toString(), node[QStringLiteral("name")].toString(),
             QString::fromUtf8(QJsonDocument(node[QStringLiteral("path")].toArray())
                                   .toJson(QJsonDocument::Compact)),
             strings(node[QStringLiteral("actions")]).join(u','),
             strings(node[QStringLiteral("states")]).join(u','));
}

// What a screen reader needs of a window: each control the user can press or switch offers
// the action that does it, and each password field says what it is for. Returns the faults.
QStringList faults(const QList<QJsonObject>& objects) {
    static const QSet<QString> pressable = {
        QStringLiteral("push button"), QStringLiteral("toggle button"),
        QStringLiteral("check box"),   QStringLiteral("radio button"),
        QStringLiteral("link"),        QStringLiteral("switch")};
    QStringList found;
    for (const QJsonObject& node : objects) {
        const QString role = node[QStringLiteral("role")].toString();
        const QStringList actions = strings(node[QStringLiteral("actions")]);
        if (pressable.contains(role) && !actions.contains(QStringLiteral("Press")) &&
            !actions.contains(QStringLiteral("Toggle")))
            found.append(QStringLiteral("no Press or Toggle: ") + describe(node));
        if (role == u"password text" && node[QStringLiteral("name")].toString().isEmpty())
            found.append(QStringLiteral("no name: ") + describe(node));
    }
    return found;
}

int countRole(const QList<QJsonObject>& objects, const QString& role) {
    return int(std::count_if(objects.begin(), objects.end(), [&](const QJsonObject& node) {
        return node[QStringLiteral("role")].toString() == role;
    }));
}

bool doAction(const QJsonObject& node, const QString& action, QString* error) {
    const QJsonObject answer =
        atspi({QStringLiteral("do"), appName,
               QString::fromUtf8(QJsonDocument(node[QStringLiteral("path")].toArray())
                                     .toJson(QJsonDocument::Compact)),
               action},
              error)
            .toObject();
    return answer[QStringLiteral("done")].toBool();
}

// The objects that have the keyboard focus.
QList<QJsonObject> focused() {
    QList<QJsonObject> list;
    for (const QJsonValue& v : atspi({QStringLiteral("focused"), appName}).toArray())
        list.append(v.toObject());
    return list;
}

// atspi.py watch, in the background: every name change and focus event of orivox.
class Watch {
public:
    bool start() {
        m_child = std::make_unique<Child>(
            QStringLiteral("atspi-watch"), QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(ORIVOX_ATSPI_SCRIPT), QStringLiteral("watch"), appName});
        return m_child->start() &&
               m_child->waitStdout(QRegularExpression(QStringLiteral("watching")), 10000);
    }
    // The first event after line `from` whose JSON has these fields.
    std::optional<QJsonObject> wait(const QString& event, const QString& role,
                                    const QRegularExpression& name, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            for (const Child::Line& line : m_child->stdoutLines()) {
                const QJsonObject e = QJsonDocument::fromJson(line.text.toUtf8()).object();
                if (e[QStringLiteral("event")].toString() == event &&
                    e[QStringLiteral("role")].toString() == role &&
                    name.match(e[QStringLiteral("name")].toString()).hasMatch())
                    return e;
            }
            QTest::qWait(50);
        }
        return std::nullopt;
    }
    [[nodiscard]] QString lines() const {
        QStringList all;
        for (const Child::Line& line : m_child->stdoutLines())
            all.append(line.text);
        return all.join(u'\n') + m_child->stderrText();
    }
    ~Watch() {
        if (m_child) {
            m_child->process().closeWriteChannel();
            m_child->terminate(2000);
        }
    }

private:
    std::unique_ptr<Child> m_child;
};

QProcessEnvironment withMainWindow() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
    // The recorder's lines ("recording a new shortcut", "recorded the shortcut …").
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("orivox.platform.keys.debug=true"));
    return env;
}

void screenshot(const QString& name) {
    Desktop::screenshot(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png"));
}

// The settings of a user past the setup, with the shortcut Ctrl+Alt+Space, or with Fn alone
// (the shortcut of a fresh install, which no keyboard of the test desktop reports).
void writeSettings(const QUrl& server, bool fnShortcut) {
    Desktop::writeSettings(server,
                           {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                            {QStringLiteral("intentCheckEnabled"), false},
                            {QStringLiteral("hasCompletedOnboarding"), true}});
    if (!fnShortcut)
        return;
    QFile in(Desktop::configFile());
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    json.remove(QStringLiteral("dictationShortcut"));
    QSaveFile out(Desktop::configFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(json).toJson());
    QVERIFY(out.commit());
}

// One value of the settings file, as Orivox stored it.
QJsonValue storedSetting(const QString& name) {
    QFile file(Desktop::configFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(name);
}

#define TREE_OF(objects, window)                                                                   \
    QList<QJsonObject> objects;                                                                    \
    {                                                                                              \
        QString error_;                                                                            \
        QTRY_VERIFY2_WITH_TIMEOUT(                                                                 \
            !(objects = windowObjects(tree(&error_), QStringLiteral(window))).isEmpty(),           \
            qPrintable(QStringLiteral("no window \"" window "\" on the accessibility bus: ") +     \
                       error_),                                                                    \
            10000);                                                                                \
    }

} // namespace

class TestA11y : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(qEnvironmentVariable("ORIVOX_TEST_A11Y") == u"1",
                 "needs the accessibility bus: ORIVOX_TEST_A11Y=1 scripts/with-test-env");
    }

    // A new user with a screen reader walks the setup: every control can be pressed from
    // the reader, the key field says what it is, and "Continue" pressed through the bus goes
    // to the next step.
    void setupAnswersTheScreenReader() {
        // A fresh desktop: no key stored, no settings.
        QFile::remove(Desktop::configFile());
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));

        TREE_OF(welcome, "Orivox");
        QVERIFY(find(welcome, QStringLiteral("progress bar"), QStringLiteral("Step 1 of 4")));
        const QStringList welcomeFaults = faults(welcome);
        QVERIFY2(welcomeFaults.isEmpty(), qPrintable(welcomeFaults.join(u'\n')));
        QVERIFY(countRole(welcome, QStringLiteral("push button")) >= 2);

        const auto next = find(welcome, QStringLiteral("push button"), QStringLiteral("Continue"));
        QVERIFY(next);
        QVERIFY2(showing(*next), qPrintable(describe(*next)));
        QString error;
        QVERIFY2(doAction(*next, QStringLiteral("Press"), &error), qPrintable(error));
        QList<QJsonObject> keyStep;
        QTRY_VERIFY_WITH_TIMEOUT(
            (keyStep = windowObjects(tree(), QStringLiteral("Orivox")),
             find(keyStep, QStringLiteral("progress bar"), QStringLiteral("Step 2 of 4"))),
            5000);
        screenshot(QStringLiteral("a11y-setup-key-step"));
        const QStringList keyFaults = faults(keyStep);
        QVERIFY2(keyFaults.isEmpty(), qPrintable(keyFaults.join(u'\n')));
        QVERIFY(countRole(keyStep, QStringLiteral("password text")) == 1);
        app.child().terminate();
    }

    // The home screen: its controls answer the reader, the phase is a status whose name says
    // "Listening" while listening and "Needs attention" with the message after a failure,
    // and each change reaches the reader as a name change.
    void homeScreenTellsThePhase() {
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        // The local server hears a few words, then drops the connection: the dictation
        // fails, and its words go into the history.
        Server server(
            QJsonObject{
                {QStringLiteral("steps"),
                 QJsonArray{step("waitForAudio", 16000),
                            QJsonObject{{QStringLiteral("results"), scriptedTranscript},
                                        {QStringLiteral("isFinal"), true}},
                            step("sleep", 100), QJsonObject{{QStringLiteral("close"), 1011}}}}},
            Desktop::scratch() + QStringLiteral("/server-a11y"));
        QVERIFY(server.start());
        writeSettings(server.url(), false);
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        TREE_OF(home, "Orivox");
        const QStringList homeFaults = faults(home);
        QVERIFY2(homeFaults.isEmpty(), qPrintable(homeFaults.join(u'\n')));
        QVERIFY(countRole(home, QStringLiteral("push button")) >= 2);
        std::optional<QJsonObject> status;
        for (const QJsonObject& node : home) {
            if (node[QStringLiteral("role")].toString() == u"status bar")
                status = node;
        }
        QVERIFY2(status, "no status bar in the home screen");
        QVERIFY2(
            status->value(QStringLiteral("name")).toString().startsWith(u"Press Ctrl+Alt+Space"),
            qPrintable(describe(*status)));

        Watch watch;
        QVERIFY(watch.start());
        QVERIFY(Desktop::activate({QStringLiteral("--pid"), QString::number(app.child().pid()),
                                   QStringLiteral("--name"), QStringLiteral("^Orivox$")}));
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        const auto listening = watch.wait(
            QStringLiteral("object:property-change:accessible-name"), QStringLiteral("status bar"),
            QRegularExpression(QStringLiteral("^Listening\\. ")), 5000);
        QVERIFY2(listening, qPrintable(watch.lines()));
        QProcess speech;
        speech.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("vmic"), Desktop::speechRecording()});
        QVERIFY(app.waitPhase(QStringLiteral("failure"), 15000));
        speech.kill();
        speech.waitForFinished();
        const auto failed = watch.wait(
            QStringLiteral("object:property-change:accessible-name"), QStringLiteral("status bar"),
            QRegularExpression(QStringLiteral("^Needs attention\\. .{10,}")), 5000);
        QVERIFY2(failed, qPrintable(watch.lines()));
        screenshot(QStringLiteral("a11y-home-needs-attention"));
        // The tree says it too, not only the event.
        QList<QJsonObject> after = windowObjects(tree(), QStringLiteral("Orivox"));
        QVERIFY(find(after, QStringLiteral("status bar"),
                     failed->value(QStringLiteral("name")).toString()));
        // The history's row for that dictation, with its buttons, answers as well.
        QTRY_VERIFY_WITH_TIMEOUT((after = windowObjects(tree(), QStringLiteral("Orivox")),
                                  countRole(after, QStringLiteral("push button")) >
                                      countRole(home, QStringLiteral("push button"))),
                                 5000);
        const QStringList afterFaults = faults(after);
        QVERIFY2(afterFaults.isEmpty(), qPrintable(afterFaults.join(u'\n')));
        app.child().terminate();
    }

    // Tab from the top of the home screen reaches the practice area, and the next Tab
    // leaves it (a tab is not typed into it).
    void tabWalksIntoThePracticeAreaAndOut() {
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9/")), false);
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        TREE_OF(home, "Orivox");
        QVERIFY(Desktop::activate({QStringLiteral("--pid"), QString::number(app.child().pid()),
                                   QStringLiteral("--name"), QStringLiteral("^Orivox$")}));
        QStringList walked;
        bool reached = false;
        for (int i = 0; i < 20 && !reached; ++i) {
            QVERIFY(Desktop::key(QStringLiteral("Tab")));
            QTest::qWait(150);
            const QList<QJsonObject> now = focused();
            walked.append(now.isEmpty() ? QStringLiteral("(nothing)") : describe(now.first()));
            reached = !now.isEmpty() &&
                      now.first()[QStringLiteral("name")].toString() == u"Practice area";
        }
        QVERIFY2(reached, qPrintable(walked.join(u'\n')));
        QVERIFY(Desktop::key(QStringLiteral("Tab")));
        QTest::qWait(150);
        const QList<QJsonObject> next = focused();
        QVERIFY2(next.size() == 1 &&
                     next.first()[QStringLiteral("name")].toString() != u"Practice area",
                 qPrintable(next.isEmpty() ? QStringLiteral("(nothing)") : describe(next.first())));
        // Nothing was typed into it.
        const auto area = find(windowObjects(tree(), QStringLiteral("Orivox")),
                               QStringLiteral("text"), QStringLiteral("Practice area"));
        QVERIFY(area);
        QCOMPARE(area->value(QStringLiteral("text")).toString(), QString());
        app.child().terminate();
    }

    // The settings window, opened from the home screen's "Settings" through the bus: every
    // switch and button answers, the key field has a name, and a switch toggled from the
    // reader changes its state.
    void settingsAnswerTheScreenReader() {
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9/")), false);
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        TREE_OF(home, "Orivox");
        const auto open = find(home, QStringLiteral("push button"), QStringLiteral("Settings"));
        QVERIFY(open);
        QString error;
        QVERIFY2(doAction(*open, QStringLiteral("Press"), &error), qPrintable(error));
        TREE_OF(settings, "Orivox Settings");
        screenshot(QStringLiteral("a11y-settings"));
        const QStringList settingsFaults = faults(settings);
        QVERIFY2(settingsFaults.isEmpty(), qPrintable(settingsFaults.join(u'\n')));
        QVERIFY(countRole(settings, QStringLiteral("password text")) == 1);

        // A switch toggled and a mode card pressed from the reader: both change their state
        // on the screen and in the settings file.
        const auto checkedAt = [](const QJsonArray& path) {
            for (const QJsonValue& v : tree()) {
                if (v.toObject()[QStringLiteral("path")].toArray() == path)
                    return strings(v.toObject()[QStringLiteral("states")])
                        .contains(QStringLiteral("checked"));
            }
            return false;
        };
        const auto sounds =
            find(settings, QStringLiteral("check box"), QStringLiteral("Sound Cues"));
        QVERIFY(sounds);
        QVERIFY(
            !strings(sounds->value(QStringLiteral("states"))).contains(QStringLiteral("checked")));
        QVERIFY2(doAction(*sounds, QStringLiteral("Toggle"), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(checkedAt(sounds->value(QStringLiteral("path")).toArray()), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("playSounds")), QJsonValue(true),
                                  5000);

        std::optional<QJsonObject> hold;
        for (const QJsonObject& node : settings) {
            if (node[QStringLiteral("role")].toString() == u"radio button" &&
                node[QStringLiteral("name")].toString().startsWith(u"Hold to speak"))
                hold = node;
        }
        QVERIFY(hold);
        QVERIFY2(doAction(*hold, QStringLiteral("Press"), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(checkedAt(hold->value(QStringLiteral("path")).toArray()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(storedSetting(QStringLiteral("activationMode")) !=
                                     QJsonValue(QStringLiteral("tapToToggle")),
                                 5000);
        app.child().terminate();
    }

    // Where Fn is the shortcut and no keyboard reports it, the home screen's Fn line holds
    // the recorder. Once another shortcut is recorded there the line goes away, and the
    // keyboard focus must go to a control that is still on the screen.
    void focusStaysAfterRecordingFromTheFnLine() {
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
        writeSettings(QUrl(QStringLiteral("ws://127.0.0.1:9/")), true);
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        TREE_OF(home, "Orivox");
        std::optional<QJsonObject> recorder;
        for (const QJsonObject& node : home) {
            if (node[QStringLiteral("role")].toString() == u"push button" &&
                node[QStringLiteral("description")].toString().contains(u"shortcut"))
                recorder = node;
        }
        QVERIFY2(recorder, "no shortcut recorder on the Fn line");
        QVERIFY(Desktop::activate({QStringLiteral("--pid"), QString::number(app.child().pid()),
                                   QStringLiteral("--name"), QStringLiteral("^Orivox$")}));
        QString error;
        QVERIFY2(doAction(*recorder, QStringLiteral("Press"), &error), qPrintable(error));
        QVERIFY2(app.child().waitStderr(
                     QRegularExpression(QStringLiteral("recording a new shortcut$")), 5000),
                 qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::key(QStringLiteral("ctrl+shift+k")));
        QVERIFY(app.child().waitStderr(QRegularExpression(QStringLiteral("recorded the shortcut ")),
                                       5000));
        // The Fn line is gone with its recorder.
        QList<QJsonObject> after;
        QTRY_VERIFY_WITH_TIMEOUT((after = windowObjects(tree(), QStringLiteral("Orivox")),
                                  !find(after, QStringLiteral("push button"),
                                        recorder->value(QStringLiteral("name")).toString())),
                                 5000);
        QList<QJsonObject> now;
        QTRY_VERIFY_WITH_TIMEOUT(!(now = focused()).isEmpty(), 3000);
        // The next control in the Tab order: the practice area, where the new shortcut is
        // tried.
        QVERIFY2(showing(now.first()) &&
                     now.first()[QStringLiteral("name")].toString() == u"Practice area",
                 qPrintable(describe(now.first())));
        screenshot(QStringLiteral("a11y-home-after-recording"));
        app.child().terminate();
    }
};

QTEST_GUILESS_MAIN(TestA11y)
#include "tst_a11y.moc"
