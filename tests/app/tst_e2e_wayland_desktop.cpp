// End to end on the Wayland test desktop (scripts/with-wayland-test-env: a headless KWin with
// XWayland and the desktop portals), with the applications a user of that desktop dictates
// into: a Wayland-native terminal and a Wayland-native GTK text field. The real orivox, with
// no access to the input devices, sees its shortcut through the GlobalShortcuts portal and
// pastes with Shift+Insert through RemoteDesktop (the front window is unknown on Wayland),
// the text in the clipboard and the primary selection. Also its overlay and its main window
// among Wayland windows: where the overlay sits, that it takes no focus and stays above, and
// that a second launch brings the main window to the front. Keys come from KWin's fake-input
// protocol, as from a keyboard; screenshots go to output/.

#include "E2EHarness.h"
#include "WaylandDesktop.h"

#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRect>
#include <QTest>

#include <X11/Xlib.h>

using namespace orivox::e2e;
namespace wl = orivox::e2e::wayland;

namespace {

// Accents, a CJK character and an emoji outside the BMP: none is on the keymap, so they can
// only arrive through a selection.
const QString transcript = QStringLiteral("Réponds à 東京 😀 now");

QString output(const QStringList& command) {
    QByteArray out;
    if (!Desktop::run(command.first(), command.mid(1), {}, 15000, &out)) {
        return {};
    }
    return QString::fromUtf8(out).trimmed();
}

// The GTK text field (gtk_text_window.py) as a Wayland client; it reports its text and
// whether it has the keyboard focus.
class GtkWindow {
public:
    explicit GtkWindow(const QString& colour, bool maximized = false) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        QStringList arguments{QStringLiteral(ORIVOX_GTK_TEXT_WINDOW), QStringLiteral("--colour"),
                              colour};
        if (maximized) {
            arguments << QStringLiteral("--maximized");
        }
        m_child = std::make_unique<Child>(QStringLiteral("gtk"), QStringLiteral("/usr/bin/python3"),
                                          arguments, environment);
    }
    // KWin gives a new window the focus.
    bool start() {
        if (!m_child->start()) {
            return false;
        }
        const auto ready =
            m_child->waitStdout(QRegularExpression(QStringLiteral("\"ready\"")), 15000);
        m_readyAt = ready ? m_child->stdoutLines().size() : -1;
        return bool(ready);
    }
    [[nodiscard]] QString text() const { return last(QStringLiteral("text")).toString(); }
    // The last focus change it reported (true once ready).
    [[nodiscard]] bool active() const { return last(QStringLiteral("active")).toBool(); }
    // Whether it ever lost the focus since it was ready.
    [[nodiscard]] bool lostFocus() const {
        const auto& lines = m_child->stdoutLines();
        for (qsizetype i = std::max<qsizetype>(0, m_readyAt); i < lines.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines.at(i).text.toUtf8()).object();
            if (o.contains(QStringLiteral("active")) &&
                !o.value(QStringLiteral("active")).toBool()) {
                return true;
            }
        }
        return false;
    }
    bool waitText(const QString& expected, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (text() != expected && waited.elapsed() < timeoutMs) {
            QTest::qWait(20);
        }
        return text() == expected;
    }

private:
    [[nodiscard]] QJsonValue last(const QString& key) const {
        QCoreApplication::processEvents();
        const auto& lines = m_child->stdoutLines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            const QJsonObject o = QJsonDocument::fromJson(lines.at(i).text.toUtf8()).object();
            if (o.contains(key)) {
                return o.value(key);
            }
        }
        return {};
    }

    std::unique_ptr<Child> m_child;
    qsizetype m_readyAt = -1;
};

// A Wayland-native terminal (sakura, VTE) whose shell writes every byte it gets, unchanged, to
// a file: the terminal's raw mode passes the paste on as it arrives, no Enter needed.
//
// foot, the usual Wayland-only terminal, cannot run on this desktop: KWin's virtual output
// reports a physical size of -1 × -1 mm, and foot 1.13 divides by the size in whole inches
// (0) when the output is announced, which ends it with SIGFPE before its first frame.
class Terminal {
public:
    explicit Terminal(const QString& folder) : m_folder(folder) {
        QDir().mkpath(folder);
        QFile::remove(readyFile());
        QFile::remove(outputFile());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        const QString shell = QStringLiteral("stty raw -echo && : >'%1' && exec cat >'%2'")
                                  .arg(readyFile(), outputFile());
        m_child = std::make_unique<Child>(
            QStringLiteral("terminal"), QStringLiteral("sakura"),
            QStringList{QStringLiteral("-x"), QStringLiteral("sh -c \"%1\"").arg(shell)},
            environment);
    }
    bool start() {
        if (!m_child->start()) {
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(readyFile()) && waited.elapsed() < 15000) {
            QTest::qWait(50);
        }
        return QFile::exists(readyFile());
    }
    [[nodiscard]] QByteArray received() const {
        QFile file(outputFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool waitReceived(const QByteArray& expected, int timeoutMs) const {
        QElapsedTimer waited;
        waited.start();
        while (received() != expected && waited.elapsed() < timeoutMs) {
            QTest::qWait(20);
        }
        return received() == expected;
    }

private:
    [[nodiscard]] QString readyFile() const { return m_folder + QStringLiteral("/ready"); }
    [[nodiscard]] QString outputFile() const { return m_folder + QStringLiteral("/received"); }

    QString m_folder;
    std::unique_ptr<Child> m_child;
};

// The overlay window on XWayland's display, found by its title.
Desktop::WindowInfo overlayWindow() {
    return Desktop::windowInfo({QStringLiteral("-name"), QStringLiteral("Orivox overlay")});
}

// The X window KWin has made active on XWayland's display, or 0 while a Wayland window is.
quint64 activeXWindow() {
    return output({QStringLiteral("xdotool"), QStringLiteral("getactivewindow")}).toULongLong();
}

// The visible window of that process with that title, or 0.
quint64 visibleWindow(qint64 pid, const QString& title) {
    const QStringList ids =
        output({QStringLiteral("xdotool"), QStringLiteral("search"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
            .split(u'\n', Qt::SkipEmptyParts);
    return ids.size() == 1 ? ids.first().toULongLong() : 0;
}

QString roleOfActiveXWindow() {
    return output({QStringLiteral("xprop"), QStringLiteral("-id"), QString::number(activeXWindow()),
                   QStringLiteral("WM_WINDOW_ROLE")});
}

bool near(QRgb pixel, QColor colour) {
    return std::abs(qRed(pixel) - colour.red()) < 8 &&
           std::abs(qGreen(pixel) - colour.green()) < 8 &&
           std::abs(qBlue(pixel) - colour.blue()) < 8;
}

QImage screenshot(const QString& name) {
    const QImage shot = wl::screenshot();
    QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR));
    shot.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/") + name + QStringLiteral(".png"));
    return shot;
}

// As the window manager's close button asks.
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

QProcessEnvironment withMainWindow() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORIVOX_MAIN_WINDOW_AT_LAUNCH"), QStringLiteral("1"));
    return environment;
}

// Another `orivox` started as a user would start it again; it hands over and ends at once.
bool launchAgain(const QProcessEnvironment& environment) {
    App again(environment);
    return again.child().start() && again.child().process().waitForFinished(10000) &&
           again.child().process().exitCode() == 0;
}

} // namespace

class TestE2EWaylandDesktop : public QObject {
    Q_OBJECT

    // The speech server answering with the transcript, and the settings for it.
    std::unique_ptr<Server> startServer() {
        auto server = std::make_unique<Server>(
            speakingScript(transcript),
            Desktop::scratch() + QStringLiteral("/server-desktop-%1").arg(++m_servers));
        if (!server->start()) {
            return nullptr;
        }
        Desktop::writeSettings(server->url(),
                               {{QStringLiteral("activationMode"), QStringLiteral("tapToToggle")},
                                {QStringLiteral("intentCheckEnabled"), false}});
        return server;
    }

    int m_servers = 0;

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            QSKIP("needs the Wayland test desktop (scripts/with-wayland-test-env)");
        }
        QVERIFY2(!Desktop::speechRecording().isEmpty(), "espeak-ng/sox could not make speech");
        QVERIFY(Desktop::storeKey(fakeDeepgramKey));
    }

    // A terminal pastes the primary selection on Shift+Insert: the bytes its shell reads are
    // the transcript's UTF-8, exactly, after what was typed before.
    void pasteIntoATerminal() {
        const auto server = startServer();
        QVERIFY(server);
        Terminal terminal(Desktop::scratch() + QStringLiteral("/terminal"));
        QVERIFY2(terminal.start(), "the terminal did not start its shell");
        // Typed first, so the terminal is known to have the keyboard: its shell may run a
        // moment before KWin hands the new window the focus, and a key before that is lost.
        for (int attempt = 0; attempt < 20 && terminal.received().isEmpty(); ++attempt) {
            QVERIFY(wl::type(QStringLiteral("x")));
            QTest::qWait(250);
        }
        const QByteArray typed = terminal.received();
        QVERIFY2(!typed.isEmpty() && typed == QByteArray(typed.size(), 'x'), typed.constData());
        App app;
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));

        QVERIFY(wl::beginWithShortcut(Mode::tap));
        QVERIFY2(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")),
                 qPrintable(app.child().stderrText()));
        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(wl::endWithShortcut(Mode::tap));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        const QByteArray expected = typed + transcript.toUtf8();
        QVERIFY2(terminal.waitReceived(expected, 5000),
                 qPrintable(QStringLiteral("the terminal's shell read \"%1\" (%2)")
                                .arg(QString::fromUtf8(terminal.received()),
                                     QString::fromLatin1(terminal.received().toHex(' ')))));
        QCOMPARE(app.child().terminate(), 0);
    }

    // The overlay among Wayland windows: bottom centre, the focus left where it was, above the
    // window in front and above one that comes to the front while it shows; the paste then
    // lands in a GTK text field byte for byte.
    void overlayAmongWaylandWindows() {
        const auto server = startServer();
        QVERIFY(server);
        const QColor magenta(255, 0, 255);
        const QColor cyan(0, 255, 255);
        GtkWindow first(magenta.name(), true);
        QVERIFY2(first.start(), "the GTK window did not get the focus");
        App app;
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));
        QVERIFY(!overlayWindow().viewable);

        QVERIFY(wl::beginWithShortcut(Mode::tap));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().viewable, 5000);
        QTest::qWait(300); // its size settles once the hint is laid out
        const Desktop::WindowInfo shown = overlayWindow();
        QVERIFY2(shown.geometry.width() >= 262,
                 qPrintable(QString::number(shown.geometry.width())));
        QCOMPARE(shown.geometry.height(), 82);
        QCOMPARE(shown.geometry.x(), (1280 - shown.geometry.width()) / 2);
        QCOMPARE(shown.geometry.y(), 800 - 28 - 82);

        // Typing still lands in the Wayland window, which never lost the focus.
        QVERIFY(wl::type(QStringLiteral("typed")));
        QVERIFY2(first.waitText(QStringLiteral("typed"), 5000), qPrintable(first.text()));
        QVERIFY(!first.lostFocus());
        QVERIFY(first.active());

        // Drawn over the window: the panel at its centre, the window's colour beside it.
        const QPoint centre = shown.geometry.center();
        const QPoint beside(40, centre.y());
        QImage shot = screenshot(QStringLiteral("wayland-overlay-over-gtk"));
        QVERIFY2(!shot.isNull(), "no screenshot from KWin");
        QVERIFY2(near(shot.pixel(beside), magenta), "the GTK window is not under the overlay");
        QVERIFY2(!near(shot.pixel(centre), magenta), "the overlay is not drawn over the window");

        // A Wayland window that comes to the front meanwhile stays under it.
        GtkWindow second(cyan.name(), true);
        QVERIFY2(second.start(), "the second GTK window did not get the focus");
        QTest::qWait(300);
        shot = screenshot(QStringLiteral("wayland-overlay-over-new-gtk"));
        QVERIFY2(near(shot.pixel(beside), cyan), "the new window is not in front");
        QVERIFY2(!near(shot.pixel(centre), cyan), "the new window covers the overlay");
        QVERIFY(overlayWindow().viewable);

        QVERIFY(Desktop::play(Desktop::speechRecording()));
        QTest::qWait(300);
        QVERIFY(wl::endWithShortcut(Mode::tap));
        QVERIFY2(app.waitPhase(QStringLiteral("success"), 5000, QStringLiteral("Inserted")),
                 qPrintable(app.child().stderrText()));
        QVERIFY2(second.waitText(transcript, 5000), qPrintable(second.text()));
        QCOMPARE(first.text(), QStringLiteral("typed"));
        QVERIFY(!second.lostFocus());
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWindow().viewable, 5000);
        QCOMPARE(app.child().terminate(), 0);
    }

    // On a desktop of two screens side by side (ORIVOX_TEST_WAYLAND_OUTPUTS=2, its own CTest
    // entry): the overlay shows at the bottom centre of the screen with the pointer, wherever
    // the Wayland window in front is (here on the second screen) and wherever XWayland last
    // saw the pointer (over an XWayland window on the first).
    void overlayOnTheScreenWithThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("screenLeft");
        QTest::newRow("pointer on the second screen") << QPoint(1900, 400) << 1280;
        QTest::newRow("pointer on the first screen, away from XWayland's window")
            << QPoint(100, 100) << 0;
    }

    void overlayOnTheScreenWithThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(int, screenLeft);
        if (qEnvironmentVariableIntValue("ORIVOX_TEST_WAYLAND_OUTPUTS") != 2) {
            QSKIP(
                "needs the Wayland test desktop with two screens (ORIVOX_TEST_WAYLAND_OUTPUTS=2)");
        }
        const auto server = startServer();
        QVERIFY(server);
        // XWayland's own idea of the pointer, put on the first screen over one of its windows:
        // it stays there while the pointer is over Wayland windows, and must not decide.
        QVERIFY(wl::movePointer({300, 400}));
        QProcessEnvironment xcb = QProcessEnvironment::systemEnvironment();
        xcb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Child xwindow(QStringLiteral("xwayland-text"), QStringLiteral(ORIVOX_TEXT_WINDOW), {}, xcb);
        QVERIFY(xwindow.start());
        QVERIFY(xwindow.waitStdout(QRegularExpression(QStringLiteral("\"ready\"")), 10000));
        // A move onto the window, so that XWayland hears of it.
        QString seen;
        for (int attempt = 0; attempt < 20 && !seen.startsWith(QStringLiteral("x:640 "));
             ++attempt) {
            QVERIFY(wl::movePointer({630 + attempt % 2, 400}));
            QVERIFY(wl::movePointer({640, 400}));
            QTest::qWait(100);
            seen = output({QStringLiteral("xdotool"), QStringLiteral("getmouselocation")});
        }
        QVERIFY2(seen.startsWith(QStringLiteral("x:640 ")), qPrintable(seen));
        // KWin opens a new window on the screen with the pointer.
        QVERIFY(wl::movePointer({1900, 400}));
        GtkWindow front(QStringLiteral("#ffffff"), true);
        QVERIFY2(front.start(), "the GTK window did not get the focus");
        App app;
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));
        QVERIFY(wl::movePointer(pointer));

        QVERIFY(wl::beginWithShortcut(Mode::tap));
        QVERIFY(app.waitPhase(QStringLiteral("listening"), 5000, QStringLiteral("Listening")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayWindow().viewable, 5000);
        QTest::qWait(300);
        const QRect shown = overlayWindow().geometry;
        QCOMPARE(shown.x(), screenLeft + (1280 - shown.width()) / 2);
        QCOMPARE(shown.y(), 800 - 28 - 82);
        QVERIFY(!front.lostFocus());
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR));
        wl::screenshot({2560, 800})
            .save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/wayland-overlay-screen-at-%1.png")
                      .arg(screenLeft));
        QVERIFY(wl::endWithShortcut(Mode::tap));
        QVERIFY(app.waitPhase(QStringLiteral("idle"), 8000));
        QCOMPARE(app.child().terminate(), 0);
    }

    // A second launch while a Wayland window is in front and Orivox's main window is closed:
    // the main window comes to the front (and takes the keyboard from the Wayland window), and
    // once more when it is open but behind one.
    void secondLaunchRaisesTheMainWindow() {
        const auto server = startServer();
        QVERIFY(server);
        const QColor magenta(255, 0, 255);
        const QColor cyan(0, 255, 255);
        // The main window opens at the screen's centre, over the maximized window's colour.
        const QPoint centre(640, 400);
        const QPoint corner(20, 780);
        GtkWindow front(magenta.name(), true);
        QVERIFY2(front.start(), "the GTK window did not get the focus");
        App app;
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));
        const qint64 pid = app.child().pid();
        QCOMPARE(visibleWindow(pid, QStringLiteral("Orivox")), 0u);

        qsizetype before = app.child().stderrLines().size();
        QVERIFY(launchAgain(withMainWindow()));
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000, before));
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = visibleWindow(pid, QStringLiteral("Orivox"))) != 0,
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), window, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!front.active(), 5000);
        QTest::qWait(300);
        QImage shot = screenshot(QStringLiteral("wayland-second-launch"));
        QVERIFY2(!shot.isNull(), "no screenshot from KWin");
        QVERIFY2(near(shot.pixel(corner), magenta), "the Wayland window is gone");
        QVERIFY2(!near(shot.pixel(centre), magenta), "the main window is behind the Wayland one");

        // Open but behind a Wayland window that came to the front since.
        GtkWindow later(cyan.name(), true);
        QVERIFY2(later.start(), "the second GTK window did not get the focus");
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), 0u, 5000);
        QTest::qWait(300);
        shot = wl::screenshot();
        QVERIFY2(near(shot.pixel(centre), cyan), "the new Wayland window is not in front");
        before = app.child().stderrLines().size();
        QVERIFY(launchAgain(withMainWindow()));
        QVERIFY(app.child().waitStderr(QRegularExpression(QStringLiteral("^event=reopen$")), 5000,
                                       before));
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), window, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!later.active(), 5000);
        QCOMPARE(visibleWindow(pid, QStringLiteral("Orivox")), window);
        QTest::qWait(300);
        shot = screenshot(QStringLiteral("wayland-second-launch-raised"));
        QVERIFY2(near(shot.pixel(corner), cyan), "the Wayland window is gone");
        QVERIFY2(!near(shot.pixel(centre), cyan), "the main window stayed behind");
        QCOMPARE(app.child().terminate(), 0);
    }

    // The main window closed, the settings window open, a Wayland window in front of both: a
    // second launch brings the main window (not the settings) to the front.
    void secondLaunchOverTheSettings() {
        const auto server = startServer();
        QVERIFY(server);
        App app(withMainWindow());
        QVERIFY2(app.start(20000), qPrintable(app.child().stderrText()));
        const qint64 pid = app.child().pid();
        quint64 window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = visibleWindow(pid, QStringLiteral("Orivox"))) != 0,
                                 5000);
        requestClose(window);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindow(pid, QStringLiteral("Orivox")), 0u, 5000);
        QProcessEnvironment askSettings = withMainWindow();
        askSettings.insert(QStringLiteral("ORIVOX_OPEN_SETTINGS"), QStringLiteral("1"));
        QVERIFY(launchAgain(askSettings));
        quint64 settings = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            (settings = visibleWindow(pid, QStringLiteral("Orivox Settings"))) != 0, 5000);
        const QColor magenta(255, 0, 255);
        GtkWindow front(magenta.name(), true);
        QVERIFY2(front.start(), "the GTK window did not get the focus");
        QTRY_COMPARE_WITH_TIMEOUT(activeXWindow(), 0u, 5000);

        const qsizetype before = app.child().stderrLines().size();
        QVERIFY(launchAgain(withMainWindow()));
        QVERIFY(app.child().waitStderr(
            QRegularExpression(QStringLiteral("^event=main-window-opened$")), 5000, before));
        QTRY_COMPARE_WITH_TIMEOUT(roleOfActiveXWindow(),
                                  QStringLiteral("WM_WINDOW_ROLE(STRING) = \"main\""), 5000);
        QVERIFY(activeXWindow() != settings);
        QTRY_VERIFY_WITH_TIMEOUT(!front.active(), 5000);
        QTest::qWait(300);
        const QImage shot = screenshot(QStringLiteral("wayland-second-launch-over-settings"));
        QVERIFY2(!near(shot.pixel(640, 400), magenta), "the main window is behind the Wayland one");
        QCOMPARE(app.child().terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2EWaylandDesktop)
#include "tst_e2e_wayland_desktop.moc"
