// End to end: a new user's first launch of the real orivox on the test desktop, with the
// local speech server, the virtual microphone and the test keyring, driven only from
// outside as a person would (xdotool for the mouse and keys, screenshots to see). Empty
// settings (but for the test desktop's shortcut and speech server) and an empty keyring:
// the setup appears, the key typed lands in the keyring, both permissions show as allowed,
// a first dictation lands in the practice area, "Start Using Orivox" opens the home screen,
// and the next launch opens the home screen directly. Screenshots of every step are left in
// output/.
#include "E2EHarness.h"

#include "core/IntentCheckBuilder.h"
#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRect>
#include <QTest>

using namespace orivox::e2e;

namespace {

// The palette's accent and success, as the screen shows them.
const QColor accent = QColor::fromRgbF(0.52f, 0.38f, 0.65f);
const QColor success = QColor::fromRgbF(0.46f, 0.66f, 0.54f);

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// Near the success green and green, not grey: secondary text is as near to it as that.
bool isSuccess(QColor c) {
    return distance(c, success) < 36 && c.green() - c.red() > 30 && c.green() - c.blue() > 15;
}

QString output(const QStringList& command) {
    QByteArray out;
    if (!Desktop::run(command.first(), command.mid(1), {}, 15000, &out))
        return {};
    return QString::fromUtf8(out);
}

// The main window's content area on the screen; empty while it is not shown.
QRect mainWindow() {
    const auto window = Desktop::windowInfo({QStringLiteral("-name"), QStringLiteral("Orivox")});
    return window.viewable ? window.geometry : QRect();
}

QString focusedWindowName() {
    return output({QStringLiteral("xdotool"), QStringLiteral("getwindowfocus"),
                   QStringLiteral("getwindowname")})
        .trimmed();
}

QImage screenshot(const QString& name) {
    return QImage(Desktop::screenshot(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/first-launch-") +
                                      name + QStringLiteral(".png")));
}

bool click(QPoint at) {
    return Desktop::run(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// The setup's main button ("Continue", "Start Using Orivox"): 24 points in from the right of
// the navigation bar, the bottom 64 points of the window.
QPoint mainButton(const QRect& window) {
    return {window.right() - 24 - 40, window.bottom() - 32};
}

// Which step the setup's progress capsules show, read from their pixels: four capsules at
// the header's right end, 7 apart, all 7 × 7 but the current one, 22 wide; filled with the
// accent up to the current one. -1 when they show no step (no setup there).
int shownStep(const QImage& screen, const QRect& window) {
    const int y = window.top() + 29;
    for (int step = 0; step < 4; ++step) {
        int x = window.right() + 1 - 24 - (3 * 7 + 22 + 3 * 7);
        bool matches = true;
        for (int i = 0; i < 4 && matches; ++i) {
            const int width = i == step ? 22 : 7;
            const bool filled = i <= step;
            for (const int at : {x + 2, x + width / 2, x + width - 3}) {
                const bool isAccent = distance(screen.pixelColor(at, y), accent) < 40;
                matches = matches && isAccent == filled;
            }
            x += width + 7;
        }
        if (matches)
            return step;
    }
    return -1;
}

// Waits until the capsules show `step` and the window is still; returns the screenshot.
QImage waitForStep(int step, const QString& name, const QRect& window) {
    QImage screen;
    // On a time-out the picture is taken anyway, and the caller's check says what it shows.
    (void)QTest::qWaitFor(
        [&] {
            screen = screenshot(name);
            return shownStep(screen, window) == step;
        },
        8000);
    // The step's spring has settled by now (0.32 s response); take the picture kept.
    QTest::qWait(500);
    return screenshot(name);
}

// Horizontal bands of the window's middle that hold the success colour, as [top, bottom]
// rows: one per permission row that reads "Allowed".
QList<QPair<int, int>> successBands(const QImage& screen, const QRect& window) {
    QList<QPair<int, int>> bands;
    for (int y = window.top() + 58; y < window.bottom() - 64; ++y) {
        int count = 0;
        for (int x = window.left(); x <= window.right(); ++x)
            count += isSuccess(screen.pixelColor(x, y)) ? 1 : 0;
        if (count < 3)
            continue;
        if (!bands.isEmpty() && y - bands.last().second <= 4)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

std::optional<QString> keyringKey() {
    QByteArray out;
    if (!Desktop::run(QStringLiteral("secret-tool"),
                      {QStringLiteral("lookup"), QStringLiteral("service"),
                       QStringLiteral("app.orivox.Orivox"), QStringLiteral("account"),
                       QStringLiteral("deepgramAPIKey")},
                      {}, 5000, &out))
        return std::nullopt;
    return QString::fromUtf8(out);
}

QJsonObject settings() {
    QFile file(Desktop::configFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QProcessEnvironment withMainWindow() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
    return environment;
}

} // namespace

class TestE2EFirstLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
    }

    void newUserGoesFromTheWelcomeToAFirstPrompt();
};

void TestE2EFirstLaunch::newUserGoesFromTheWelcomeToAFirstPrompt() {
    Server server(speakingScript(scriptedTranscript),
                  Desktop::scratch() + QStringLiteral("/server-first-launch"));
    QVERIFY(server.start());
    // Nothing of an earlier run: no key, no finished setup. The test desktop cannot report
    // Fn, so its shortcut is ⌃⌥Space, and the speech service is the local server.
    // (secret-tool clear fails when there was nothing to clear.)
    (void)Desktop::clearKey();
    QCOMPARE(keyringKey(), std::nullopt);
    Desktop::writeSettings(server.url(), {});
    QVERIFY(!settings().contains(QStringLiteral("hasCompletedOnboarding")));

    auto app = std::make_unique<App>(withMainWindow());
    QVERIFY2(app->start(), qPrintable(app->child().stderrText()));

    // The main window comes to the front with the setup's welcome.
    QRect window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = mainWindow()).isEmpty(), 10000);
    QCOMPARE(window.size(), QSize(700, 540));
    QTRY_COMPARE_WITH_TIMEOUT(focusedWindowName(), QStringLiteral("Orivox"), 5000);
    QCOMPARE(shownStep(waitForStep(0, QStringLiteral("0-welcome"), window), window), 0);

    // The key: the field has the focus once the step is there; the user types the key and
    // presses Return, and it is in the keyring.
    QVERIFY(click(mainButton(window)));
    QCOMPARE(shownStep(waitForStep(1, QStringLiteral("1-key"), window), window), 1);
    QVERIFY(Desktop::run(QStringLiteral("xdotool"),
                         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
                          QStringLiteral("--file"), QStringLiteral("-")},
                         fakeDeepgramKey.toUtf8()));
    screenshot(QStringLiteral("1-key-typed"));
    QVERIFY(Desktop::key(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(keyringKey(), std::optional(fakeDeepgramKey), 5000);
    QTest::qWait(300);
    screenshot(QStringLiteral("1-key-saved"));

    // Both permissions are there on the test desktop: two rows read "Allowed".
    QVERIFY(click(mainButton(window)));
    QCOMPARE(shownStep(waitForStep(2, QStringLiteral("2-permissions"), window), window), 2);
    QList<QPair<int, int>> bands;
    QTRY_VERIFY_WITH_TIMEOUT(
        (bands = successBands(screenshot(QStringLiteral("2-permissions")), window)).size() == 2,
        5000);

    // The first prompt: the practice area takes the focus by itself; the user presses the
    // shortcut, speaks, presses it again, checks the intent and confirms, without a click.
    QVERIFY(click(mainButton(window)));
    QCOMPARE(shownStep(waitForStep(3, QStringLiteral("3-first-prompt"), window), window), 3);
    app->mark();
    QVERIFY(Desktop::beginWithShortcut(Mode::tap));
    QVERIFY(app->waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
    QVERIFY(Desktop::play(Desktop::speechRecording()));
    screenshot(QStringLiteral("3-listening"));
    QVERIFY(Desktop::endWithShortcut(Mode::tap));
    QVERIFY(app->waitPhase(QStringLiteral("reviewing"), 8000));
    QTest::qWait(600); // the card's fade-in
    screenshot(QStringLiteral("3-intent-check"));
    QVERIFY(Desktop::key(shortcutKeys));
    QVERIFY(app->waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")));
    QVERIFY(app->waitPhase(QStringLiteral("idle"), 3000));
    QTest::qWait(600); // the overlay's fade-out
    screenshot(QStringLiteral("3-prompt-inserted"));

    // The formatted prompt is what the practice area holds: select all and copy it, with
    // something else on the clipboard first.
    const QString expected =
        orivox::IntentCheckBuilder::build(scriptedTranscript).formattedInstruction();
    auto sentinel = Desktop::setClipboard(QStringLiteral("not the practice area"));
    QVERIFY(sentinel);
    QTRY_COMPARE_WITH_TIMEOUT(Desktop::clipboard(), QStringLiteral("not the practice area"), 3000);
    QVERIFY(Desktop::key(QStringLiteral("ctrl+a")));
    QVERIFY(Desktop::key(QStringLiteral("ctrl+c")));
    QTRY_COMPARE_WITH_TIMEOUT(Desktop::clipboard(), expected, 3000);
    sentinel.reset();
    QCOMPARE(focusedWindowName(), QStringLiteral("Orivox"));

    // "Start Using Orivox": the home screen, for good.
    QVERIFY(click(mainButton(window)));
    QTRY_COMPARE_WITH_TIMEOUT(settings().value(QStringLiteral("hasCompletedOnboarding")),
                              QJsonValue(true), 5000);
    QImage home;
    QTRY_VERIFY_WITH_TIMEOUT(shownStep(home = screenshot(QStringLiteral("4-home")), window) == -1,
                             5000);
    QTest::qWait(800);
    home = screenshot(QStringLiteral("4-home"));
    QCOMPARE(shownStep(home, window), -1);
    // No accent-filled main button at the bottom right any more.
    QVERIFY(distance(home.pixelColor(mainButton(window)), accent) > 40);
    QCOMPARE(app->child().terminate(), 0);
    app.reset();

    // The next launch opens the home screen directly; the key is still in the keyring.
    app = std::make_unique<App>(withMainWindow());
    QVERIFY2(app->start(), qPrintable(app->child().stderrText()));
    QTRY_VERIFY_WITH_TIMEOUT(!(window = mainWindow()).isEmpty(), 10000);
    QTest::qWait(800);
    const QImage again = screenshot(QStringLiteral("5-relaunch-home"));
    QCOMPARE(shownStep(again, window), -1);
    QVERIFY(distance(again.pixelColor(mainButton(window)), accent) > 40);
    QCOMPARE(keyringKey(), std::optional(fakeDeepgramKey));
    QCOMPARE(app->child().terminate(), 0);
}

QTEST_GUILESS_MAIN(TestE2EFirstLaunch)
#include "tst_e2e_first_launch.moc"
