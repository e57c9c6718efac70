// End to end: the real orivox's overlay on the test desktop, seen from outside through the X
// server. It shows while a dictation runs, at the bottom centre, without taking the focus or
// the clicks from the window the user dictates into, and goes once the dictation is over.
// Screenshots of the desktop while listening and while reviewing are left in output/.
#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QTest>

using namespace orivox::e2e;

namespace {

QString output(const QStringList& command) {
    QByteArray out;
    if (!Desktop::run(command.first(), command.mid(1), {}, 15000, &out))
        return {};
    return QString::fromUtf8(out);
}

// The overlay window as the X server sees it: found by its title among all windows,
// override-redirect ones included.
Desktop::WindowInfo overlayWindow() {
    return Desktop::windowInfo({QStringLiteral("-name"), QStringLiteral("Orivox overlay")});
}

QString focusedWindowName() {
    return output({QStringLiteral("xdotool"), QStringLiteral("getwindowfocus"),
                   QStringLiteral("getwindowname")})
        .trimmed();
}

QString screenshot(const QString& name) {
    return Desktop::screenshot(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/") + name +
                               QStringLiteral(".png"));
}

} // namespace

class TestE2EOverlay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    void overlayShowsWithoutTakingFocusOrClicks() {
        Server server(speakingScript(scriptedTranscript),
                      Desktop::scratch() + QStringLiteral("/server-overlay"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), true}});
        TextWindow window;
        QVERIFY(window.start());
        // Under the overlay's place at the bottom centre of the 1280 × 800 screen.
        QVERIFY(
            Desktop::run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--name"),
                          QStringLiteral("^orivox-e2e-text$"), QStringLiteral("windowmove"),
                          QStringLiteral("--sync"), QStringLiteral("240"), QStringLiteral("420"),
                          QStringLiteral("windowsize"), QStringLiteral("--sync"),
                          QStringLiteral("800"), QStringLiteral("360")}));
        QVERIFY(window.focus());
        App app;
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        QVERIFY(!overlayWindow().viewable);

        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().viewable, 5000);
        // Centred above the bottom edge, as wide as the key hint needs: with Linux's words
        // "Press Ctrl+Alt+Space to finish" widens the 262-wide capsule a little.
        QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().geometry.width() > 262, 3000);
        const Desktop::WindowInfo shown = overlayWindow();
        // Bottom centre, 28 points above the screen's edge; at least the capsule's 262 points
        // wide (it grows when the key hint needs more).
        QVERIFY2(shown.geometry.width() >= 262,
                 qPrintable(QString::number(shown.geometry.width())));
        QCOMPARE(shown.geometry.height(), 82);
        QCOMPARE(shown.geometry.x(), (1280 - shown.geometry.width()) / 2);
        QCOMPARE(shown.geometry.y(), 800 - 28 - 82);
        QCOMPARE(focusedWindowName(), QStringLiteral("orivox-e2e-text"));

        // Typing still lands in the text window.
        QVERIFY(Desktop::run(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"),
                              QStringLiteral("20"), QStringLiteral("typed")}));
        QTRY_VERIFY_WITH_TIMEOUT(window.text().contains(QStringLiteral("typed")), 5000);

        // A click at the overlay's centre reaches the window underneath.
        const QPoint centre = shown.geometry.center();
        const qsizetype before = window.child().stdoutLines().size();
        QVERIFY(Desktop::run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(centre.x()),
                              QString::number(centre.y()), QStringLiteral("click"),
                              QStringLiteral("1")}));
        const auto click = window.child().waitStdout(
            QRegularExpression(QStringLiteral("\"click\"")), 5000, before);
        QVERIFY2(click, "the click did not reach the text window");
        const QJsonArray at =
            QJsonDocument::fromJson(click->text.toUtf8()).object().value(u"click").toArray();
        QCOMPARE(QPoint(at.at(0).toInt(), at.at(1).toInt()), centre);
        QCOMPARE(focusedWindowName(), QStringLiteral("orivox-e2e-text"));

        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        screenshot(QStringLiteral("overlay-listening"));
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("reviewing"), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(overlayWindow().geometry.size(), QSize(492, 390), 5000);
        QCOMPARE(overlayWindow().geometry.topLeft(), QPoint((1280 - 492) / 2, 800 - 28 - 390));
        QCOMPARE(focusedWindowName(), QStringLiteral("orivox-e2e-text"));
        // The card's fade-in has ended.
        QTest::qWait(600);
        screenshot(QStringLiteral("overlay-reviewing"));

        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWindow().viewable, 5000);
        QCOMPARE(focusedWindowName(), QStringLiteral("orivox-e2e-text"));
    }
};

QTEST_GUILESS_MAIN(TestE2EOverlay)
#include "tst_e2e_overlay.moc"
