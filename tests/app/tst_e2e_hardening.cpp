// End to end: what the real orivox binary does with hostile or broken input from outside:
// a transcript full of control characters, a connection that dies mid-dictation, a key
// stored with stray characters.

#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QTest>

using namespace orivox::e2e;

namespace {

// One scripted answer of the speech server. With isFinal false the words are interim, and the
// connection failure test relies on those being kept as well.
QJsonObject results(const QString& text, bool isFinal) {
    return QJsonObject{{QStringLiteral("results"), text}, {QStringLiteral("isFinal"), isFinal}};
}

// The final transcript as the answer to the end of audio.
QJsonObject answering(const QString& finalText) {
    // The wait comes first, so no words are sent until the app has ended its audio; a test that
    // uses this has to press the shortcut a second time to get a transcript.
    return QJsonObject{{QStringLiteral("steps"),
                        QJsonArray{step("waitForCloseStream", true), results(finalText, true),
                                   step("metadata", true), step("close", 1000)}}};
}

} // namespace

// Each test opens a Session of its own with a server script, drives the app with the shortcut, and
// then checks the phases it reports, the text window, the clipboard or the server's record.
class TestE2EHardening : public QObject {
    Q_OBJECT

    struct Session {
        // Members are destroyed in reverse order: the window first, then the app, and the server
        // last, so the app never outlives the server it talks to.
        std::unique_ptr<Server> server;
        std::unique_ptr<App> app;
        TextWindow window;
    };

    // Returns null after a warning when a part does not start, because QVERIFY cannot be used in a
    // function that returns a value; callers must check the result. Parts already created are
    // destroyed on that return.
    std::unique_ptr<Session> open(const QJsonObject& script) {
        auto s = std::make_unique<Session>();
        // The counter goes up before it is used, so the folders are hardening-1, hardening-2 and
        // so on, and no two sessions share one.
        s->server = std::make_unique<Server>(
            script, Desktop::scratch() + QStringLiteral("/hardening-%1").arg(++m_sessions));
        if (!s->server->start()) {
            qWarning("speech server did not start");
            return nullptr;
        }
        // Written before the app is created, so that it starts with this server's address. Tap to
        // toggle lets one press begin and the next one end a dictation; with the intent check off,
        // no confirming press is needed before "Inserted".
        Desktop::writeSettings(s->server->url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), false}});
        if (!s->window.start()) {
            qWarning("text window did not get the focus");
            return nullptr;
        }
        s->app = std::make_unique<App>();
        if (!s->app->start()) {
            qWarning().noquote() << "orivox did not start:" << s->app->child().stderrText();
            return nullptr;
        }
        return s;
    }

    int m_sessions = 0;

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
    }

    // Runs before every test and every data row, so a bad key stored by one row is replaced before
    // the next.
    void init() { QVERIFY(Desktop::storeKey(fakeDeepgramKey)); }

    // Control characters, separators and bidi overrides in a transcript never reach the
    // window; line feeds and tabs do.
    void pastesCleanedText() {
        // A hex escape takes in all hex digits that follow it, so when editing, do not put a digit
        // or a letter from a to f directly after one.
        const QString transcript = QString::fromUtf8(
            "Run\a the\x1b[2J tests\r\nnow\xe2\x80\xae and\xe2\x81\xa6 ship\xc2\x85 it\tplease"
            "\x7f\x03\x15 done\xe2\x80\xa8.");
        // Only the escape character itself goes, so the printable "[2J" after it stays; the
        // carriage return and line feed pair becomes one line feed.
        const QString cleaned = QStringLiteral("Run the[2J tests\nnow and ship it\tplease done.");
        auto s = open(answering(transcript));
        QVERIFY(s);
        App& app = *s->app;

        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 3000));
        // No speech is played here: the script waits for the end of audio, not for an amount of
        // it.
        QTest::qWait(200);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(s->window.waitText(cleaned, 3000),
                 qPrintable(QStringLiteral("the window holds: \"%1\"").arg(s->window.text())));
        QCOMPARE(Desktop::clipboard(), cleaned);
    }

    // The service closes with 1011 in the middle of a dictation, after some words: the
    // failure shows at once, without an end request, and the words are on the clipboard,
    // not pasted.
    void connectionFailureKeepsTheWords() {
        // The final "Add a retry" and the interim "to the upload" must come out joined by a space,
        // as "Add a retry to the upload".
        auto s = open(QJsonObject{
            {QStringLiteral("steps"),
             QJsonArray{
                 step("waitForAudio", 16000), results(QStringLiteral("Add a retry"), true),
                 results(QStringLiteral("to the upload"), false), step("sleep", 100),
                 QJsonObject{{QStringLiteral("close"), 1011},
                             {QStringLiteral("reason"), QStringLiteral("internal error")}}}}});
        QVERIFY(s);
        App& app = *s->app;
        const QString sentinel = QStringLiteral("the user's own clipboard");
        // Puts a known other text on the clipboard first, so that words left by an earlier test
        // cannot satisfy the check below.
        auto owner = Desktop::setClipboard(sentinel);
        QVERIFY(owner);

        QVERIFY(Desktop::key(shortcutKeys));
        const auto listening = app.waitPhase(QStringLiteral("listening"), 3000);
        QVERIFY(listening);
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        const QString message = QStringLiteral("The connection to the speech service was lost. "
                                               "Your words so far are on the clipboard");
        const auto failed = app.waitPhase(QStringLiteral("failure"), 5000, message);
        QVERIFY2(failed, qPrintable(app.child().stderrText()));
        QCOMPARE(Desktop::clipboard(), QStringLiteral("Add a retry to the upload"));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 4000));
        // Checked once the app is idle again, so a paste made while the failure was showing would
        // be seen too.
        QCOMPARE(s->window.pasted(), QString());
        for (const auto& line : app.phases()) {
            QVERIFY(line.phase != QStringLiteral("success") &&
                    line.status != QStringLiteral("Finishing"));
        }
    }

    // A refused handshake ends the dictation as soon as the answer is in.
    void refusedKeyFailsAtOnce() {
        auto s = open(QJsonObject{{QStringLiteral("refuse"),
                                   QJsonObject{{QStringLiteral("status"), 401},
                                               {QStringLiteral("body"), QStringLiteral("{}")}}}});
        QVERIFY(s);
        App& app = *s->app;
        QVERIFY(Desktop::key(shortcutKeys));
        const auto begun = app.waitPhase(QStringLiteral("processing"), 3000,
                                         QStringLiteral("Connecting securely"));
        QVERIFY(begun);
        const auto failed = app.waitPhase(
            QStringLiteral("failure"), 5000,
            QStringLiteral("The speech service rejected the API key. Check it in Settings"));
        QVERIFY2(failed, qPrintable(app.child().stderrText()));
        // The time is only logged; the limit that can fail the test is the 5000 ms wait above.
        qInfo("press to failure shown: %lld ms", failed->atMs - begun->atMs);
        QVERIFY(!app.child().stderrText().contains(fakeDeepgramKey));
    }

    // Keys stored by hand, e.g. `printf 'key\n' | secret-tool store …`: white space around
    // the key is dropped; characters a request header cannot carry are never sent.
    void storedKeyWithStrayCharacters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("line break after") << fakeDeepgramKey + QStringLiteral("\n") << true;
        // The line break is in the middle, so trimming the ends cannot remove it and the key has
        // to be refused.
        QTest::newRow("a header line inside") << QStringLiteral("abc\r\nX-Evil: 1") << false;
    }

    void storedKeyWithStrayCharacters() {
        QFETCH(QString, stored);
        QFETCH(bool, sendable);
        // Replaces the key that init() stored, and has to come before open(), which starts the
        // app.
        QVERIFY(Desktop::storeKey(stored));
        auto s = open(answering(QStringLiteral("Ship it")));
        QVERIFY(s);
        App& app = *s->app;
        QVERIFY(Desktop::key(shortcutKeys));
        if (!sendable) {
            QVERIFY2(app.waitPhase(QStringLiteral("failure"), 5000,
                                   QStringLiteral("The API key in the keyring has characters "
                                                  "that can't be sent. Save it again in Settings")),
                     qPrintable(app.child().stderrText()));
            // The message alone does not prove that nothing was sent; the pause gives a late
            // connection time to be counted.
            QTest::qWait(300);
            QCOMPARE(s->server->connectionCount(), 0);
            return;
        }
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 3000));
        QTest::qWait(200);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        // Connections are counted from 1. The match shows that the key arrived without the line
        // break it was stored with.
        const auto record = s->server->connection(1);
        QVERIFY(record);
        QVERIFY(record->value(QStringLiteral("authorizationMatched")).toBool());
    }
};

// Runs with a QCoreApplication, so Qt's own clipboard and window classes are not available here;
// the tests go through Desktop and TextWindow instead.
QTEST_GUILESS_MAIN(TestE2EHardening)
#include "tst_e2e_hardening.moc"
