// End to end: the real orivox's main window on the test desktop, driven from outside as a
// user would (xdotool, the window manager's close request, a second launch) and looked at
// through the X server and screenshots. At launch it comes to the front, over the window
// that was active; Orivox's own paste lands in its practice area; closing it leaves Orivox
// running; launching orivox again brings it back. Also the desktop entry and icon that
// scripts/run installs. Screenshots are left in output/.
#include "E2EHarness.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTest>

#include <X11/Xlib.h>

using namespace orivox::e2e;

namespace {

QString output(const QStringList& command) {
    QByteArray out;
    if (!Desktop::run(command.first(), command.mid(1), {}, 15000, &out))
        return {};
    return QString::fromUtf8(out).trimmed();
}

// The visible window "Orivox" of that process, or 0.
quint64 mainWindow(qint64 pid) {
    const QString ids =
        output({QStringLiteral("xdotool"), QStringLiteral("search"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                QStringLiteral("--name"), QStringLiteral("^Orivox$")});
    const QStringList list = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return list.size() == 1 ? list.first().toULongLong() : 0;
}

int visibleMainWindows(qint64 pid) {
    const QString ids =
        output({QStringLiteral("xdotool"), QStringLiteral("search"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                QStringLiteral("--name"), QStringLiteral("^Orivox$")});
    return int(ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

quint64 activeWindow() {
    return output({QStringLiteral("xdotool"), QStringLiteral("getactivewindow")}).toULongLong();
}

// The window's inside (without the frame the window manager adds), on the screen.
QRect geometry(quint64 window) {
    return Desktop::windowInfo({QStringLiteral("-id"), QString::number(window)}).geometry;
}

// What the window manager sends when the user clicks the close button.
void requestClose(quint64 window) {
    Display* display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    XCloseDisplay(display);
}

QImage screenshot(const QString& name) {
    return QImage(Desktop::screenshot(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/") + name +
                                      QStringLiteral(".png")))
        .convertToFormat(QImage::Format_RGB32);
}

bool xdotool(const QStringList& arguments) {
    return Desktop::run(QStringLiteral("xdotool"), arguments);
}

// Where the home screen's parts are in a 700 × 540 window with the ⌃⌥Space shortcut (no Fn
// line): the practice area spans x 54…646, y 186…296 (tst_home_views draws the same view).
const QPoint practiceAreaInside(350, 240);
const QPoint practiceAreaLeftEdge(54, 240);

} // namespace

class TestE2EMainWindow : public QObject {
    Q_OBJECT

private:
    QProcessEnvironment withMainWindow() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
        return env;
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    // A user who has finished the setup starts Orivox while another application is in
    // front: the home screen comes to the front 0.2 s after the launch, dictates into its
    // own practice area, closes without ending Orivox, and comes back on a second launch.
    void homeScreenFromLaunchToSecondLaunch() {
        Server server(speakingScript(scriptedTranscript),
                      Desktop::scratch() + QStringLiteral("/server-main-window"));
        QVERIFY(server.start());
        Desktop::writeSettings(server.url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), false},
                                {QStringLiteral("hasCompletedOnboarding"), true}});
        TextWindow other;
        QVERIFY(other.start());
        const quint64 otherWindow = activeWindow();
        QVERIFY(otherWindow != 0);

        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        const auto ready =
            app.child().waitStderr(QRegularExpression(QStringLiteral("^event=ready$")), 1000);
        const auto opened = app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000);
        QVERIFY2(ready && opened, qPrintable(app.child().stderrText()));
        // Not before the launch's activation delay.
        QVERIFY2(opened->atMs - ready->atMs >= 190,
                 qPrintable(QStringLiteral("%1 ms").arg(opened->atMs - ready->atMs)));
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindow(app.child().pid())) != 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);
        QVERIFY(window != otherWindow);
        const QRect inside = geometry(window);
        QCOMPARE(inside.size(), QSize(700, 540));
        // Dark once its first frame is drawn (llvmpipe takes a moment over the first one),
        // and the card lighter than the window's background beside it.
        QImage idle;
        QColor background;
        QTRY_VERIFY_WITH_TIMEOUT((idle = screenshot(QStringLiteral("main-window-home-idle")),
                                  background = idle.pixelColor(inside.topLeft() + QPoint(12, 300)),
                                  background.lightnessF() < 0.08),
                                 8000);
        const QColor idleEdge = idle.pixelColor(inside.topLeft() + practiceAreaLeftEdge);
        const QColor card = idle.pixelColor(inside.topLeft() + QPoint(44, 330));
        QVERIFY2(card.lightnessF() > background.lightnessF(), qPrintable(card.name()));

        // Into the practice area, then a dictation with the shortcut.
        QVERIFY(xdotool({QStringLiteral("mousemove"),
                         QString::number(inside.x() + practiceAreaInside.x()),
                         QString::number(inside.y() + practiceAreaInside.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        // The picture mid-speech, while the bars move.
        QProcess speech;
        speech.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("vmic"), Desktop::speechRecording()});
        QVERIFY(speech.waitForStarted(5000));
        QTest::qWait(1200);
        const QImage listening = screenshot(QStringLiteral("main-window-home-listening"));
        QVERIFY(speech.waitForFinished(15000));
        QCOMPARE(speech.exitCode(), 0);
        QTest::qWait(300);
        // The practice area's border lit in the accent colour (a violet), grey at rest.
        const QColor lit = listening.pixelColor(inside.topLeft() + practiceAreaLeftEdge);
        QVERIFY2(lit.blueF() > lit.greenF() + 0.05 && lit.redF() > lit.greenF() + 0.02,
                 qPrintable(lit.name()));
        QVERIFY2(std::abs(idleEdge.blueF() - idleEdge.greenF()) < 0.04,
                 qPrintable(idleEdge.name()));
        QCOMPARE(activeWindow(), window);
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("success"), 8000, QStringLiteral("Inserted")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));

        // Read the area back as a user would: type after the paste, select all and copy.
        // (No space: in Orivox's own windows the key monitor swallows the shortcut's key,
        // Space here, whatever modifiers are held.)
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                         QStringLiteral("--"), QStringLiteral("-END")}));
        QVERIFY(Desktop::key(QStringLiteral("ctrl+a")));
        QVERIFY(Desktop::key(QStringLiteral("ctrl+c")));
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::clipboard(), scriptedTranscript + QStringLiteral("-END"),
                                  5000);
        screenshot(QStringLiteral("main-window-home-pasted"));
        // Nothing went to the other application.
        QCOMPARE(other.text(), QString());

        // Closing it: gone from the screen, Orivox still runs and still dictates.
        const qsizetype beforeClose = app.child().stderrLines().size();
        requestClose(window);
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-closed$")), 5000, beforeClose));
        QTRY_COMPARE_WITH_TIMEOUT(visibleMainWindows(app.child().pid()), 0, 5000);
        QTest::qWait(300);
        QVERIFY(app.child().isRunning());
        QVERIFY(other.focus());
        app.mark();
        QVERIFY(Desktop::key(shortcutKeys));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000));
        QVERIFY(Desktop::key(QStringLiteral("Escape")));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 5000));

        // A second launch: it ends at once, and the running one opens its window in front.
        const qsizetype beforeReopen = app.child().stderrLines().size();
        App second(withMainWindow());
        QVERIFY(second.child().start());
        QVERIFY(second.child().process().waitForFinished(10000));
        QCOMPARE(second.child().process().exitCode(), 0);
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000, beforeReopen));
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindow(app.child().pid())) != 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);
        QCOMPARE(geometry(window).size(), QSize(700, 540));

        // Once more while it is open but behind another window: it is raised, still one.
        QVERIFY(other.focus());
        const qsizetype beforeRaise = app.child().stderrLines().size();
        App third(withMainWindow());
        QVERIFY(third.child().start());
        QVERIFY(third.child().process().waitForFinished(10000));
        QVERIFY(app.child().waitStderr(QRegularExpression(QStringLiteral("^event=reopen$")), 5000,
                                       beforeRaise));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);
        QCOMPARE(visibleMainWindows(app.child().pid()), 1);
        QCOMPARE(app.child().terminate(), 0);
    }

    // The main window is closed and the settings window is open and in front: a second
    // launch still brings the main window forward, over the settings.
    void secondLaunchOpensTheMainWindowOverTheSettings() {
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindow(app.child().pid())) != 0, 5000);
        requestClose(window);
        QTRY_COMPARE_WITH_TIMEOUT(visibleMainWindows(app.child().pid()), 0, 5000);

        QProcessEnvironment askSettings = withMainWindow();
        askSettings.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        App settingsLaunch(askSettings);
        QVERIFY(settingsLaunch.child().start());
        QVERIFY(settingsLaunch.child().process().waitForFinished(10000));
        quint64 settings = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (settings = output({QStringLiteral("xdotool"), QStringLiteral("search"),
                                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(app.child().pid()), QStringLiteral("--name"),
                                QStringLiteral("^Orivox Settings$")})
                            .toULongLong()) != 0,
            5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), settings, 5000);

        const qsizetype before = app.child().stderrLines().size();
        App second(withMainWindow());
        QVERIFY(second.child().start());
        QVERIFY(second.child().process().waitForFinished(10000));
        QCOMPARE(second.child().process().exitCode(), 0);
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000, before));
        // The window in front is the main window (its role), not the settings.
        const auto roleOfActive = [] {
            return output({QStringLiteral("xprop"), QStringLiteral("-id"),
                           QString::number(activeWindow()), QStringLiteral("WM_WINDOW_ROLE")});
        };
        QTRY_COMPARE_WITH_TIMEOUT(roleOfActive(),
                                  QStringLiteral("WM_WINDOW_ROLE(STRING) = \"main\""), 5000);
        QVERIFY(activeWindow() != settings);
        QCOMPARE(app.child().terminate(), 0);
    }

    // A new user (nothing configured) gets the setup in front at launch.
    void newUserGetsTheSetup() {
        QFile::remove(Desktop::configFile());
        App app(withMainWindow());
        QVERIFY2(app.start(), qPrintable(app.child().stderrText()));
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = mainWindow(app.child().pid())) != 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);
        QTest::qWait(400);
        screenshot(QStringLiteral("main-window-setup"));
        QCOMPARE(app.child().terminate(), 0);
    }

    // What scripts/run installs: a desktop entry that starts the built binary, and the
    // drawn mark as its icon at every size.
    void desktopEntryAndIcon() {
        const QString data = Desktop::scratch() + QStringLiteral("/desktop-entry-data");
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        install.setProcessEnvironment(env);
        install.start(QStringLiteral(ORIVOX_SOURCE_DIR "/scripts/install-desktop-entry"), {});
        QVERIFY(install.waitForFinished(20000));
        QCOMPARE(install.exitCode(), 0);

        QSettings entry(data + QStringLiteral("/applications/app.orivox.Orivox.desktop"),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("Orivox"));
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(),
                 QStringLiteral("app.orivox.Orivox"));
        // Quoted in the file (QSettings reads the quotes away), absolute, the built binary.
        QFile file(data + QStringLiteral("/applications/app.orivox.Orivox.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString binary = QFileInfo(QStringLiteral(ORIVOX_BINARY)).absoluteFilePath();
        QVERIFY(QString::fromUtf8(file.readAll())
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("Exec=\"%1\"").arg(binary)));
        QVERIFY(QFileInfo(binary).isExecutable());

        for (const int size : {16, 32, 48, 128, 256}) {
            const QImage icon(QStringLiteral("%1/icons/hicolor/%2x%2/apps/app.orivox.Orivox.png")
                                  .arg(data)
                                  .arg(size));
            QCOMPARE(icon.size(), QSize(size, size));
            // The rounded tile: clear in the corner, opaque inside, the pearl bubble lit.
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            QCOMPARE(icon.pixelColor(size / 2, size / 6).alpha(), 255);
            if (size >= 48) {
                const QColor bubble = icon.pixelColor(size * 27 / 100, size / 2);
                QVERIFY2(bubble.lightnessF() > 0.7, qPrintable(bubble.name()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestE2EMainWindow)
#include "tst_e2e_main_window.moc"
