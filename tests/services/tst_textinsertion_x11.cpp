// Pasting for real on the test desktop: into a Qt text field in another process and into
// xterm, with the user holding Shift at the time, then reading the clipboard back the way
// another application would.
#include "services/TextInsertionService.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <random>
#include <thread>

using namespace orivox;

namespace {

// Commands run while our event loop keeps answering clipboard requests.
using test::runProcessWithEventLoop;

// Arguments are split at each single space, so none of them can itself contain a space.
bool xdotool(const QString& arguments) {
    return runProcessWithEventLoop(QStringLiteral("xdotool"), arguments.split(QLatin1Char(' ')))
        .ok();
}

// Whether the X server has the key down (for every client).
bool keyDown(KeySym keysym) {
    // Opens its own connection for each call and so asks the server directly, independent of what
    // Qt has seen. Without a display it returns false, the same answer as for a key that is up.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    char keys[32] = {};
    XQueryKeymap(display, keys);
    const int code = XKeysymToKeycode(display, keysym);
    XCloseDisplay(display);
    // The map has one bit per keycode, eight to a byte. Keycode 50, for example, is in byte 6 (50
    // / 8) at bit 2 (50 % 8), so the mask is 4.
    return keys[code / 8] & (1 << (code % 8));
}

bool shiftDown() {
    return keyDown(XK_Shift_L);
}

} // namespace

class TestTextInsertionX11 : public QObject {
    Q_OBJECT

    TextInsertionParts m_parts;
    // Works on the objects held by m_parts. Members are destroyed in reverse order, so being
    // declared after it means the service goes first.
    std::unique_ptr<TextInsertionService> m_service;

    // A new window gets the focus some time after its process starts, so this polls for up to ten
    // seconds. An unknown front window counts as not there yet.
    bool waitForFront(const QString& className) {
        return QTest::qWaitFor(
            [&] {
                const auto front = m_parts.poster->frontWindowClass();
                return front && front->className.compare(className, Qt::CaseInsensitive) == 0;
            },
            10000);
    }

    // Rich content of our own on the clipboard, which the paste must replace entirely.
    static void offerRichClipboard() {
        // The clipboard takes ownership in setMimeData, so it is not deleted here.
        auto* data = new QMimeData;
        data->setHtml(QStringLiteral("<b>old</b>"));
        data->setText(QStringLiteral("old"));
        data->setData(QStringLiteral("application/x-orivox-test"), "old");
        QGuiApplication::clipboard()->setMimeData(data);
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        m_parts = TextInsertionParts::makeSystem();
        m_service = std::make_unique<TextInsertionService>(*m_parts.pasteboard, *m_parts.poster,
                                                           *m_parts.permissions);
        // A failure here keeps QtTest from running the test functions, and the guidance says why,
        // instead of every insert throwing.
        const auto trust = m_parts.permissions->accessibility();
        QVERIFY2(trust.granted, qPrintable(trust.guidance));
    }
    // Runs after failed tests too. A check failing between keydown and keyup returns early and
    // would leave Shift down on the server for whatever runs next.
    void cleanup() {
        if (shiftDown()) {
            xdotool(QStringLiteral("keyup Shift_L"));
        }
    }

    void pastesIntoATextFieldWithShiftHeld() {
        QProcess window;
        window.start(QStringLiteral(ORIVOX_TEXT_WINDOW));
        QVERIFY(window.waitForStarted(5000));
        QByteArray lines;
        // Output can arrive in pieces, so everything read is kept and scanned again on each call.
        // The last TEXT line wins, and there is no value until the first one comes.
        auto lastText = [&]() -> std::optional<QString> {
            lines += window.readAllStandardOutput();
            std::optional<QString> text;
            for (const QByteArray& line : lines.split('\n')) {
                if (line.startsWith("TEXT ")) {
                    text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
                }
            }
            return text;
        };
        // Keystrokes go to the focused window, so it must be both ready and in front before
        // anything is posted.
        QVERIFY(QTest::qWaitFor(
            [&] { return (lines += window.readAllStandardOutput()).contains("READY"); }, 10000));
        QVERIFY(waitForFront(QStringLiteral("orivox-test-textwindow")));

        offerRichClipboard();
        const QString text = QStringLiteral("Grüße, naïve café — 日本語 ✓");
        QVERIFY(xdotool(QStringLiteral("keydown Shift_L")));
        // The key press comes from another client. Waiting until the server reports it makes sure
        // that the paste starts with Shift really held.
        QTRY_VERIFY_WITH_TIMEOUT(shiftDown(), 5000);
        m_service->insert(text);
        // The window fetches the text from this process, so the wait has to keep the event loop
        // running to answer it.
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), std::optional(text), 10000);
        // Still held for the user afterwards, and let go when they let go.
        QVERIFY(shiftDown());
        QVERIFY(xdotool(QStringLiteral("keyup Shift_L")));
        QTRY_VERIFY_WITH_TIMEOUT(!shiftDown(), 5000);

        // Read back as another client sees it, while we still own the clipboard.
        const test::ProcessResult targets = runProcessWithEventLoop(
            QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"});
        QVERIFY(targets.ok());
        const QList<QByteArray> offered = targets.output.trimmed().split('\n');
        QVERIFY2(offered.contains("UTF8_STRING"), targets.output.constData());
        // Every target offered must be plain text or protocol bookkeeping. A leftover text/html or
        // application/x-orivox-test would show that the old content was only added to.
        for (const QByteArray& target : offered) {
            const bool plainText = target == "UTF8_STRING" || target == "STRING" ||
                                   target == "TEXT" || target == "COMPOUND_TEXT" ||
                                   target.startsWith("text/plain");
            const bool bookkeeping = target == "TARGETS" || target == "MULTIPLE" ||
                                     target == "TIMESTAMP" || target == "SAVE_TARGETS";
            QVERIFY2(plainText || bookkeeping, target.constData());
        }
        const test::ProcessResult content = runProcessWithEventLoop(
            QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
        QVERIFY(content.ok());
        QCOMPARE(QString::fromUtf8(content.output), text);

        window.kill();
        window.waitForFinished();
    }

    // Another XTest client (xdotool, a remote-desktop server) lets go of Ctrl while our
    // paste is being posted. Its release must win: Ctrl must not be left down for everyone
    // (every key the user typed afterwards would be a shortcut).
    void anotherClientsReleaseDuringThePasteIsKept() {
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const unsigned ctrl = XKeysymToKeycode(other, XK_Control_L);
        // The fixed seed gives the same sequence of delays on each run; up to 4 ms of spread lets
        // the release fall at different points of the paste.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
        const platform::Keystroke paste{9, platform::ModifierFlag::control};
        int stuck = 0;
        for (int round = 0; round < 150; ++round) {
            XTestFakeKeyEvent(other, ctrl, True, CurrentTime);
            // Waits until the server has handled the press, so Ctrl is already down when the paste
            // begins.
            XSync(other, False);
            const auto delay = std::chrono::microseconds(delayMicroseconds(random));
            std::thread releaser([other, ctrl, delay] {
                std::this_thread::sleep_for(delay);
                XTestFakeKeyEvent(other, ctrl, False, CurrentTime);
                XSync(other, False);
            });
            QVERIFY(m_parts.poster->post(paste));
            // The thread ends only after its XSync, so the release has been handled before the key
            // is looked at. It also means that the two threads do not use this connection at the
            // same time.
            releaser.join();
            if (keyDown(XK_Control_L)) {
                // Counted, then released, so that one stuck round does not carry over into the
                // next.
                ++stuck;
                XTestFakeKeyEvent(other, ctrl, False, CurrentTime);
                XSync(other, False);
            }
        }
        XCloseDisplay(other);
        QCOMPARE(stuck, 0);
    }

    void pastesIntoXtermWithItsOwnChord() {
        const QString out = test::scratchDirectory() + QStringLiteral("/xterm-line");
        // A file left by an earlier run could otherwise make the final comparison pass.
        QFile::remove(out);
        QProcess xterm;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xterm.setProcessEnvironment(env);
        // The path is passed as $0, so it needs no quoting inside the script. An empty IFS and -r
        // keep the line exactly as typed, and printf adds no newline, so the file should equal the
        // text.
        xterm.start(
            QStringLiteral("xterm"),
            {"-u8", "-e", "sh", "-c", "IFS= read -r line; printf %s \"$line\" > \"$0\"", out});
        QVERIFY(xterm.waitForStarted(5000));
        QVERIFY(waitForFront(QStringLiteral("XTerm")));
        QTest::qWait(300); // the shell inside needs a moment to start reading

        const QString text = QStringLiteral("grüße aus dem Terminal ✓");
        QVERIFY(xdotool(QStringLiteral("keydown Shift_L")));
        m_service->insert(text);
        QVERIFY(xdotool(QStringLiteral("keyup Shift_L")));
        // Shift is up by now, so Return arrives plain. It ends the line for read; the shell then
        // writes the file and exits, and xterm closes with it.
        QVERIFY(xdotool(QStringLiteral("key Return")));
        QVERIFY(QTest::qWaitFor([&] { return xterm.state() == QProcess::NotRunning; }, 10000));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }
};

// The platform plugin has to be chosen before the application object exists. With no DISPLAY, xcb
// could not start, so offscreen lets the program get as far as initTestCase().
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    TestTextInsertionX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textinsertion_x11.moc"
