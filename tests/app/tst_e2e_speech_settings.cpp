// End to end: the settings window's Speech panel of the real orivox, driven from outside with
// xdotool, against the test desktop's audio server and the local speech server.
//
// The microphone case adds two virtual microphones beside the desktop's own (a null sink's
// monitor remapped as a source, as a USB headset would show up), each fed a different spoken
// sentence ending in a tone of its own; the speech server answers with the sentence whose
// tone it heard, so what is pasted says which microphone was recorded.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orivox::e2e;

namespace {

// The settings window as its "settings-window {json}" trace line shows it.
class SettingsWindow {
public:
    explicit SettingsWindow(App& app) : m_app(app) {}

    bool appear() {
        if (!waitReport(
                [](const QJsonObject& r) { return r.contains(QStringLiteral("microphones")); },
                10000)) {
            return false;
        }
        QByteArray out;
        if (!Desktop::run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--sync"),
                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("^Orivox Settings$")},
                          {}, 10000, &out)) {
            return false;
        }
        m_id = QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !m_id.isEmpty();
    }

    QJsonObject report() {
        QTest::qWait(50);
        const auto& lines = m_app.child().stderrLines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).text.startsWith(prefix)) {
                return QJsonDocument::fromJson(lines.at(i).text.mid(prefix.size()).toUtf8())
                    .object();
            }
        }
        return {};
    }

    bool waitReport(const std::function<bool(const QJsonObject&)>& condition, int timeoutMs) {
        return QTest::qWaitFor([&] { return condition(report()); }, timeoutMs);
    }

    [[nodiscard]] QStringList microphones() {
        QStringList names;
        for (const QJsonValue& v : report().value(QStringLiteral("microphones")).toArray()) {
            names.append(v.toString());
        }
        return names;
    }

    // Scrolls with the wheel until `name` shows whole, then clicks its centre.
    bool click(const QString& name) {
        const int viewportTop = 88;
        const int viewportBottom = 640;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QJsonArray r = report().value(name).toArray();
            if (r.size() != 4) {
                return false;
            }
            const int top = r[1].toInt();
            const int bottom = top + r[3].toInt();
            if (top >= viewportTop && bottom <= viewportBottom) {
                return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_id,
                                QString::number(r[0].toInt() + r[2].toInt() / 2),
                                QString::number(top + r[3].toInt() / 2), QStringLiteral("click"),
                                QStringLiteral("1")});
            }
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_id,
                     QStringLiteral("275"), QStringLiteral("360"), QStringLiteral("click"),
                     QStringLiteral("--repeat"), QStringLiteral("2"),
                     top < viewportTop ? QStringLiteral("4") : QStringLiteral("5")});
            // The wheel scrolls smoothly: wait until the control has come to rest.
            QJsonArray last;
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    QTest::qWait(150);
                    const QJsonArray now = report().value(name).toArray();
                    const bool still = now == last;
                    last = now;
                    return still;
                },
                3000));
        }
        return false;
    }

    // Opens a drop-down list and picks the entry `steps` rows below the current one with
    // the keyboard, as a user would with the arrow keys and Return.
    bool choose(const QString& name, int steps) {
        if (!click(name)) {
            return false;
        }
        QTest::qWait(300);
        for (int i = 0; i < steps; ++i) {
            if (!Desktop::key(QStringLiteral("Down"))) {
                return false;
            }
            QTest::qWait(60);
        }
        return Desktop::key(QStringLiteral("Return"));
    }

    bool screenshot(const QString& name) {
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR);
        QDir().mkpath(folder);
        QTest::qWait(300);
        return Desktop::run(
            QStringLiteral("import"),
            {QStringLiteral("-window"), m_id, folder + QStringLiteral("/%1.png").arg(name)});
    }

private:
    static inline const QString prefix = QStringLiteral("settings-window ");

    static bool xdotool(const QStringList& arguments) {
        return Desktop::run(QStringLiteral("xdotool"), arguments);
    }

    App& m_app;
    QString m_id;
};

// A virtual microphone of its own: a null sink to play into and its monitor remapped as a
// source with a desktop description. Unplug and plug it as a USB device would come and go.
class ExtraMicrophone {
public:
    ExtraMicrophone(QString name, QString description)
        : m_name(std::move(name)), m_description(std::move(description)) {}
    ~ExtraMicrophone() {
        if (m_keepAlive) {
            m_keepAlive->kill();
            m_keepAlive->waitForFinished();
        }
        unplug();
        if (!m_sinkModule.isEmpty()) {
            Desktop::run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_sinkModule});
        }
    }

    [[nodiscard]] QString sourceName() const { return m_name + QStringLiteral("_src"); }
    [[nodiscard]] QString sinkName() const { return m_name; }
    [[nodiscard]] const QString& description() const { return m_description; }

    bool plug() {
        if (m_sinkModule.isEmpty()) {
            m_sinkModule =
                load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_name});
            // A null sink with nothing playing renders in 2-second blocks; a silent stream
            // keeps it ticking like a real device.
            m_keepAlive = std::make_unique<QProcess>();
            m_keepAlive->setStandardInputFile(QStringLiteral("/dev/zero"));
            m_keepAlive->start(QStringLiteral("pacat"),
                               {QStringLiteral("--playback"), QStringLiteral("--device=") + m_name,
                                QStringLiteral("--latency-msec=30"), QStringLiteral("--raw")});
        }
        m_sourceModule = load({QStringLiteral("module-remap-source"),
                               QStringLiteral("master=") + m_name + QStringLiteral(".monitor"),
                               QStringLiteral("source_name=") + sourceName(),
                               QStringLiteral("source_properties='device.description=\"") +
                                   m_description + QStringLiteral("\"'")});
        return !m_sinkModule.isEmpty() && !m_sourceModule.isEmpty();
    }

    bool unplug() {
        if (m_sourceModule.isEmpty()) {
            return true;
        }
        const bool ok = Desktop::run(QStringLiteral("pactl"),
                                     {QStringLiteral("unload-module"), m_sourceModule});
        m_sourceModule.clear();
        return ok;
    }

    // Plays into this microphone, in the background.
    std::unique_ptr<QProcess> playInBackground(const QString& wav) const {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("paplay"), {QStringLiteral("-d"), m_name, wav});
        return process;
    }

private:
    static QString load(const QStringList& arguments) {
        QByteArray out;
        if (!Desktop::run(QStringLiteral("pactl"),
                          QStringList{QStringLiteral("load-module")} + arguments, {}, 10000,
                          &out)) {
            return {};
        }
        return QString::fromLatin1(out).trimmed();
    }

    QString m_name;
    QString m_description;
    QString m_sinkModule;
    QString m_sourceModule;
    std::unique_ptr<QProcess> m_keepAlive;
};

// A sentence spoken by espeak-ng with a tone of `hz` after it, 16 kHz mono.
QString spokenWithTone(const QString& name, const QString& sentence, int hz) {
    const QString dir = Desktop::scratch();
    const QString spoken = dir + QStringLiteral("/%1-spoken.wav").arg(name);
    const QString speech = dir + QStringLiteral("/%1-speech.wav").arg(name);
    const QString tone = dir + QStringLiteral("/%1-tone.wav").arg(name);
    const QString out = dir + QStringLiteral("/%1.wav").arg(name);
    const QStringList format = {QStringLiteral("-r"), QStringLiteral("16000"),
                                QStringLiteral("-c"), QStringLiteral("1"),
                                QStringLiteral("-b"), QStringLiteral("16")};
    const bool ok =
        Desktop::run(QStringLiteral("espeak-ng"), {QStringLiteral("-s"), QStringLiteral("190"),
                                                   QStringLiteral("-w"), spoken, sentence}) &&
        Desktop::run(QStringLiteral("sox"), QStringList{spoken} + format + QStringList{speech}) &&
        Desktop::run(QStringLiteral("sox"),
                     QStringList{QStringLiteral("-n")} + format +
                         QStringList{tone, QStringLiteral("synth"), QStringLiteral("0.8"),
                                     QStringLiteral("sine"), QString::number(hz),
                                     QStringLiteral("vol"), QStringLiteral("0.5")}) &&
        Desktop::run(QStringLiteral("sox"), {speech, tone, out});
    return ok ? out : QString();
}

const QString deskSentence = QStringLiteral("Rename the config loader");
const QString headsetSentence = QStringLiteral("Ship the release notes today");

QProcessEnvironment settingsAtStart() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
    return environment;
}

QByteArray readSettingsFile() {
    QFile file(Desktop::configFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject storedSettings() {
    return QJsonDocument::fromJson(readSettingsFile()).object();
}

// Tapped: begin, speak through `speak`, end; the text pasted.
bool dictate(App& app, TextWindow& text, const std::function<void()>& speak) {
    if (!text.focus()) {
        return false;
    }
    app.mark();
    if (!Desktop::beginWithShortcut(Mode::tap) ||
        !app.waitPhase(QStringLiteral("listening"), 5000)) {
        return false;
    }
    speak();
    QTest::qWait(300);
    return Desktop::endWithShortcut(Mode::tap) &&
           app.waitPhase(QStringLiteral("success"), 8000).has_value();
}

// How many lines of the app's stderr so far contain `part`.
int linesWith(App& app, const QString& part) {
    int n = 0;
    for (const auto& line : app.child().stderrLines()) {
        n += line.text.contains(part) ? 1 : 0;
    }
    return n;
}

} // namespace

class TestE2ESpeechSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    // Choosing a microphone in the window makes the next dictation record from it; the
    // list follows the audio server while the window is open, and a chosen microphone
    // that is gone at a press is stood in for by the default, which the log says once.
    void microphoneFollowsTheWindowAndTheAudioServer() {
        const QString desk = spokenWithTone(QStringLiteral("desk"), deskSentence, 1250);
        const QString headset = spokenWithTone(QStringLiteral("headset"), headsetSentence, 1500);
        QVERIFY(!desk.isEmpty() && !headset.isEmpty());
        ExtraMicrophone deskMic(QStringLiteral("orivox_desk"), QStringLiteral("Desk microphone"));
        ExtraMicrophone headsetMic(QStringLiteral("orivox_headset"), QStringLiteral("USB headset"));
        QVERIFY(deskMic.plug());
        QVERIFY(headsetMic.plug());

        // The default input hears the harness's recording, with its 1 kHz tail.
        const QJsonObject byTone{{QStringLiteral("1000"), scriptedTranscript},
                                 {QStringLiteral("1250"), deskSentence},
                                 {QStringLiteral("1500"), headsetSentence}};
        Server server(QJsonObject{{QStringLiteral("steps"),
                                   QJsonArray{step("waitForCloseStream", true),
                                              QJsonObject{{QStringLiteral("results"), byTone},
                                                          {QStringLiteral("isFinal"), true}},
                                              step("metadata", true), step("close", 1000)}}},
                      Desktop::scratch() + "/server-microphone");
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), false}});
        TextWindow text;
        QVERIFY(text.start());
        App app(settingsAtStart());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        SettingsWindow window(app);
        QVERIFY2(window.appear(), qPrintable(app.child().stderrText()));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("microphones").toArray().contains(QStringLiteral("USB headset"));
            },
            5000));
        QStringList listed = window.microphones();
        QCOMPARE(listed.first(), QStringLiteral("System default"));
        QVERIFY2(listed.contains(QStringLiteral("Desk microphone")), qPrintable(listed.join(',')));
        // Monitors of outputs record the speakers, not a voice.
        for (const QString& name : listed) {
            QVERIFY2(!name.startsWith(QStringLiteral("Monitor of")), qPrintable(name));
        }

        QVERIFY(window.choose(QStringLiteral("microphoneChoice"),
                              int(listed.indexOf(QStringLiteral("USB headset")))));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("microphoneChoiceText").toString() == QStringLiteral("USB headset");
            },
            3000));
        QCOMPARE(storedSettings().value("microphone").toString(), headsetMic.sourceName());
        window.screenshot(QStringLiteral("settings-e2e-speech-panel"));

        // All three hear their own sentence at once; only the chosen one reaches the paste.
        const auto speakEverywhere = [&] {
            auto a = deskMic.playInBackground(desk);
            auto b = headsetMic.playInBackground(headset);
            QVERIFY(Desktop::play(Desktop::speechRecording()));
            a->waitForFinished(10000);
            b->waitForFinished(10000);
        };
        QVERIFY2(dictate(app, text, speakEverywhere), qPrintable(app.child().stderrText()));
        QVERIFY(text.waitText(headsetSentence, 3000));
        // Later pastes add to what the window holds.
        const auto pastedLast = [&](const QString& sentence) {
            return QTest::qWaitFor([&] { return text.text().endsWith(sentence); }, 3000);
        };

        // Unplugged while the window is open: it leaves the list at once, and the choice
        // shows as not connected rather than silently turning into another.
        QVERIFY(headsetMic.unplug());
        QVERIFY2(window.waitReport(
                     [](const QJsonObject& r) {
                         return !r.value("microphones")
                                     .toArray()
                                     .contains(QStringLiteral("USB headset"));
                     },
                     3000),
                 qPrintable(window.microphones().join(',')));
        QCOMPARE(window.report().value("microphoneChoiceText").toString(),
                 headsetMic.sourceName() + QStringLiteral(" (not connected)"));
        const QString notice = QStringLiteral("is not connected; this dictation records from the "
                                              "default input");
        QCOMPARE(linesWith(app, notice), 0);
        QVERIFY2(dictate(app, text, speakEverywhere), qPrintable(app.child().stderrText()));
        QVERIFY2(pastedLast(scriptedTranscript), qPrintable(text.text()));
        QCOMPARE(linesWith(app, notice), 1);
        QCOMPARE(storedSettings().value("microphone").toString(), headsetMic.sourceName());

        // Plugged in again: back in the list, chosen, and recorded from without a word.
        QVERIFY(headsetMic.plug());
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("microphoneChoiceText").toString() == QStringLiteral("USB headset");
            },
            3000));
        QVERIFY2(dictate(app, text, speakEverywhere), qPrintable(app.child().stderrText()));
        QVERIFY2(pastedLast(headsetSentence), qPrintable(text.text()));
        QCOMPARE(linesWith(app, notice), 1);
        QCOMPARE(app.child().terminate(), 0);
    }

    // The language and the terms chosen in the window reach the request of the next
    // dictation exactly; a list too long for the service is refused in the window; and
    // the intent check switch follows the language.
    void languageAndVocabularyReachTheRequest() {
        const QJsonArray english{step("waitForCloseStream", true),
                                 QJsonObject{{QStringLiteral("results"), scriptedTranscript},
                                             {QStringLiteral("isFinal"), true}},
                                 step("metadata", true), step("close", 1000)};
        const QString spanish = QStringLiteral("Añade un reintento a la subida");
        Server server(
            QJsonObject{{QStringLiteral("steps"), english},
                        {QStringLiteral("stepsByLanguage"),
                         QJsonObject{{QStringLiteral("es"),
                                      QJsonArray{step("waitForCloseStream", true),
                                                 QJsonObject{{QStringLiteral("results"), spanish},
                                                             {QStringLiteral("isFinal"), true}},
                                                 step("metadata", true), step("close", 1000)}}}}},
            Desktop::scratch() + "/server-language");
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(), {{QStringLiteral("intentCheckEnabled"), true}});
        TextWindow text;
        QVERIFY(text.start());
        App app(settingsAtStart());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        SettingsWindow window(app);
        QVERIFY2(window.appear(), qPrintable(app.child().stderrText()));
        QJsonObject report = window.report();
        QCOMPARE(report.value("languageChoiceText").toString(), QStringLiteral("English (US)"));
        QVERIFY(report.value("intentToggleEnabled").toBool());
        QVERIFY(report.value("intentToggleChecked").toBool());

        // Spanish is two rows below English (US).
        QVERIFY(window.choose(QStringLiteral("languageChoice"), 2));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("languageChoiceText").toString() == QStringLiteral("Spanish");
            },
            3000));
        report = window.report();
        QVERIFY(!report.value("intentToggleEnabled").toBool(true));
        QVERIFY(!report.value("intentToggleChecked").toBool(true));
        QCOMPARE(storedSettings().value("language").toString(), QStringLiteral("es"));
        // The setting itself is kept for English.
        QCOMPARE(storedSettings().value("intentCheckEnabled").toBool(false), true);

        // Three terms, one per line, in one go.
        QVERIFY(window.click(QStringLiteral("vocabularyField")));
        auto clip = Desktop::setClipboard(QStringLiteral("Orivox Cloud\nR&D\nZoë\n"));
        QVERIFY(clip);
        QVERIFY(Desktop::key(QStringLiteral("ctrl+v")));
        QTest::qWait(200);
        QVERIFY(window.click(QStringLiteral("addVocabulary")));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) {
                return r.value("vocabularyStatus").toString() == QStringLiteral("6 of 500 tokens");
            },
            3000));
        const QJsonArray terms{QStringLiteral("Orivox Cloud"), QStringLiteral("R&D"),
                               QStringLiteral("Zoë")};
        QCOMPARE(storedSettings().value("vocabulary").toArray(), terms);

        // 495 more words would pass 500 tokens: refused, with the reason, nothing stored.
        QStringList words;
        for (int i = 0; i < 495; ++i) {
            words.append(QStringLiteral("w%1").arg(i % 10));
        }
        QVERIFY(window.click(QStringLiteral("vocabularyField")));
        clip = Desktop::setClipboard(words.join(QLatin1Char(' ')));
        QVERIFY(Desktop::key(QStringLiteral("ctrl+v")));
        QTest::qWait(200);
        QVERIFY(window.click(QStringLiteral("addVocabulary")));
        QVERIFY(window.waitReport(
            [](const QJsonObject& r) { return r.value("vocabularyRefused").toBool(); }, 3000));
        QCOMPARE(window.report().value("vocabularyStatus").toString(),
                 QStringLiteral("The list is too long for the speech service (501 of at most 500 "
                                "tokens). Remove some entries"));
        QCOMPARE(storedSettings().value("vocabulary").toArray(), terms);
        window.screenshot(QStringLiteral("settings-e2e-vocabulary-refused"));

        // Spanish is pasted as spoken: no intent check card.
        QVERIFY2(dictate(app, text, [] { QVERIFY(Desktop::play(Desktop::speechRecording())); }),
                 qPrintable(app.child().stderrText()));
        QVERIFY(text.waitText(spanish, 3000));
        for (const PhaseLine& line : app.phases()) {
            QVERIFY2(line.phase != QStringLiteral("reviewing"), "went through the intent check");
        }
        const auto request = server.connection(1);
        QVERIFY(request);
        QCOMPARE(request->value("requestProblem").toString(), QString());
        const QString raw = request->value("rawQuery").toString();
        QVERIFY2(raw.startsWith(QStringLiteral("model=nova-3&language=es&")), qPrintable(raw));
        QVERIFY2(raw.endsWith(QStringLiteral(
                     "&vad_events=true&keyterm=Orivox%20Cloud&keyterm=R%26D&keyterm=Zo%C3%AB")),
                 qPrintable(raw));
        QCOMPARE(app.child().terminate(), 0);
    }

    // Settings that cannot be used: the defaults act, and the file is left exactly as the
    // user wrote it.
    void unusableSpeechSettings() {
        Server server(speakingScript(scriptedTranscript), Desktop::scratch() + "/server-bad");
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(),
                               {{QStringLiteral("intentCheckEnabled"), false},
                                {QStringLiteral("microphone"), QStringLiteral("no.such.source")},
                                {QStringLiteral("language"), QStringLiteral("tlh")},
                                {QStringLiteral("vocabulary"), QStringLiteral("Orivox, R&D")}});
        const QByteArray before = readSettingsFile();
        TextWindow text;
        QVERIFY(text.start());
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY2(dictate(app, text, [] { QVERIFY(Desktop::play(Desktop::speechRecording())); }),
                 qPrintable(app.child().stderrText()));
        QVERIFY(text.waitText(scriptedTranscript, 3000));
        const auto request = server.connection(1);
        QVERIFY(request);
        const QString raw = request->value("rawQuery").toString();
        QVERIFY2(raw.startsWith(QStringLiteral("model=nova-3&language=en-US&")), qPrintable(raw));
        QVERIFY2(!raw.contains(QStringLiteral("keyterm")), qPrintable(raw));
        QCOMPARE(linesWith(app, QStringLiteral("\"language\" is not one of the offered")), 1);
        QCOMPARE(linesWith(app, QStringLiteral("\"vocabulary\" is not a list of texts")), 1);
        QCOMPARE(linesWith(app, QStringLiteral("\"no.such.source\" is not connected")), 1);
        QCOMPARE(app.child().terminate(), 0);
        QCOMPARE(readSettingsFile(), before);
    }
};

QTEST_MAIN(TestE2ESpeechSettings)
#include "tst_e2e_speech_settings.moc"
