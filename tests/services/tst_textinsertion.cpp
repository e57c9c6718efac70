// TextInsertionService against fakes, and against the real platform parts of a session
// that has no display or uinput.
#include "platform/keys/KeysEnvironment.h"
#include "platform/keys/SystemPermissions.h"
#include "services/TextInsertionService.h"
#include "tests/support/FakeKeystrokePoster.h"
#include "tests/support/FakePasteboard.h"
#include "tests/support/FakePermissions.h"

#include <QTest>

using namespace orivox;
using platform::Keystroke;
using platform::WindowClass;
using Error = TextInsertionService::InsertionError;
namespace Flag = platform::ModifierFlag;

// Lets the type be a test data column that QFETCH can read back.
Q_DECLARE_METATYPE(std::optional<WindowClass>)
Q_DECLARE_METATYPE(Keystroke)

class TestTextInsertion : public QObject {
    Q_OBJECT

    test::FakePasteboard m_pasteboard;
    // Records what is posted, and lets a test choose the front window, make posting fail or run
    // code at the moment of posting.
    test::FakeKeystrokePoster m_poster;
    // As reset by init(), it grants access; tests that need a refusal set accessibilityStatus
    // themselves.
    test::FakePermissions m_permissions;

private Q_SLOTS:
    // Resetting the poster also drops onPost, whose lambda refers to locals of a test function
    // that has already returned.
    void init() {
        m_pasteboard = {};
        m_poster = {};
        m_permissions = {};
    }

    void withoutPermissionNothingIsTouched() {
        m_permissions.accessibilityStatus = {false, QStringLiteral("No X display is reachable.")};
        m_pasteboard.string = QStringLiteral("before");
        m_pasteboard.otherTypes = {QStringLiteral("image/png")};
        TextInsertionService service(m_pasteboard, m_poster, m_permissions);
        // The second call shows that a refusal is not remembered: the check count goes from 1 to
        // 2, so access granted in between would be noticed.
        for (int call = 1; call <= 2; ++call) {
            try {
                service.insert(QStringLiteral("dictated"));
                QFAIL("insert succeeded without permission");
            } catch (const Error& error) {
                QCOMPARE(error.kind(), Error::Kind::accessibilityPermission);
                QCOMPARE(error.description(),
                         QStringLiteral("Allow Accessibility access, then try again"));
                QCOMPARE(error.guidance(), QStringLiteral("No X display is reachable."));
            }
            QCOMPARE(m_permissions.accessibilityChecks, call);
        }
        // An empty call list says more than unchanged contents, since clearing and then restoring
        // the clipboard would show up here.
        QVERIFY(m_pasteboard.calls.isEmpty());
        QCOMPARE(m_pasteboard.string, QStringLiteral("before"));
        QCOMPARE(m_pasteboard.otherTypes, QStringList{QStringLiteral("image/png")});
        QVERIFY(m_poster.posted.isEmpty());
    }

    // The clipboard is replaced before the keystroke goes out, holding the text alone.
    void pastesThroughTheClipboard_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Rename the function and add a test");
        QTest::newRow("non-ASCII, several lines") << QStringLiteral("Grüße\n日本語 — ✓");
        QTest::newRow("empty") << QString();
    }
    void pastesThroughTheClipboard() {
        QFETCH(QString, text);
        m_pasteboard.string = QStringLiteral("old");
        m_pasteboard.otherTypes = {QStringLiteral("text/html"), QStringLiteral("image/png")};
        std::optional<QString> onClipboardAtPost;
        // Starts non-empty, so that the isEmpty() check below passes only if onPost really ran and
        // overwrote it.
        QStringList otherTypesAtPost{QStringLiteral("unset")};
        // Runs while the keystroke is being posted, so it sees the clipboard as the receiving
        // application would find it.
        m_poster.onPost = [&](const Keystroke&) {
            onClipboardAtPost = m_pasteboard.string;
            otherTypesAtPost = m_pasteboard.otherTypes;
        };
        TextInsertionService(m_pasteboard, m_poster, m_permissions).insert(text);
        // Clearing comes first so that the old HTML and image formats are gone before the text is
        // set; an application preferring rich content would otherwise paste the old data.
        QCOMPARE(m_pasteboard.calls, (QStringList{"clear", "setString"}));
        QCOMPARE(onClipboardAtPost, std::optional(text));
        QVERIFY(otherTypesAtPost.isEmpty());
        QCOMPARE(m_poster.posted, (QList<Keystroke>{{platform::KeyCode::v, Flag::control}}));
        QCOMPARE(m_pasteboard.string, std::optional(text)); // not restored afterwards
    }

    // Transcripts come from the network: what a terminal or editor would act on instead of
    // showing never reaches the clipboard. Line feeds and tabs stay.
    void controlCharactersAreRemoved_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pasted");
        // Builds a one-character string from a UTF-16 unit. A plain literal cannot do this for
        // NUL, which ends it, nor for "\x80", which is not valid UTF-8 by itself.
        const auto u = [](char16_t c) { return QString(QChar(c)); };
        QTest::newRow("BEL") << "ring\athe bell"
                             << "ringthe bell";
        QTest::newRow("^C and ^U") << "stop\x03 now\x15"
                                   << "stop now";
        QTest::newRow("NUL") << "a" + u(0) + "b"
                             << "ab";
        // Only the CR of the CR LF pair goes, so the two lines stay two lines.
        QTest::newRow("CR runs a line") << "rm -rf build\r\nls"
                                        << "rm -rf build\nls";
        QTest::newRow("VT and FF") << "a\vb\fc"
                                   << "abc";
        // Removing ESC is enough to disarm the sequence; what follows it is printable and stays as
        // visible text.
        QTest::newRow("an escape sequence") << "\x1b[31mred\x1b[0m"
                                            << "[31mred[0m";
        QTest::newRow("DEL") << "ab\x7f"
                             << "ab";
        // Both ends of the C1 range, 0x80 and 0x9f, and between them 0x9b, which a terminal may
        // take as ESC and "[" in one character.
        QTest::newRow("C1 controls") << "a" + u(0x80) + u(0x9b) + "b" + u(0x9f) << "ab";
        QTest::newRow("next line U+0085") << "one" + u(0x85) + "two"
                                          << "onetwo";
        // They are dropped outright, not turned into line feeds.
        QTest::newRow("line and paragraph separators") << "a" + u(0x2028) + "b" + u(0x2029) << "ab";
        // With U+202E left in, the name would be displayed as "fileexe.txt", hiding its real
        // ending.
        QTest::newRow("bidi overrides")
            << "file" + u(0x202e) + "txt.exe" + u(0x202c) << "filetxt.exe";
        // Together with the row above this covers the whole range U+202A to U+202E.
        QTest::newRow("bidi embeddings") << u(0x202a) + "x" + u(0x202b) + "y" + u(0x202d) << "xy";
        QTest::newRow("bidi isolates")
            << u(0x2066) + "a" + u(0x2067) + "b" + u(0x2068) + "c" + u(0x2069) << "abc";
        QTest::newRow("line feeds and tabs stay") << "Goal\n\tBuild it.\n"
                                                  << "Goal\n\tBuild it.\n";
        QTest::newRow("other text is untouched")
            << QStringLiteral("Grüße — 日本語 ✓ 😀 «quoted» 10%")
            << QStringLiteral("Grüße — 日本語 ✓ 😀 «quoted» 10%");
        // Each character sits just outside a removed range: space after the C0 controls, "~"
        // before DEL, U+00A0 after C1, U+2027 and U+202F around the separators and overrides,
        // U+2065 and U+206A around the isolates. A range one too wide fails here.
        QTest::newRow("neighbours of the removed ranges stay")
            << " ~" + u(0xa0) + u(0x2027) + u(0x202f) + u(0x2065) + u(0x206a)
            << " ~" + u(0xa0) + u(0x2027) + u(0x202f) + u(0x2065) + u(0x206a);
    }
    void controlCharactersAreRemoved() {
        QFETCH(QString, text);
        QFETCH(QString, pasted);
        // First the cleaning alone, then the same text through insert(), which must apply it to
        // both places the text is put.
        QCOMPARE(TextInsertionService::cleaned(text), pasted);
        m_poster.frontWindow = WindowClass{"xterm", "XTerm"}; // the primary selection too
        TextInsertionService(m_pasteboard, m_poster, m_permissions).insert(text);
        QCOMPARE(m_pasteboard.string, std::optional(pasted));
        QCOMPARE(m_pasteboard.selection, std::optional(pasted));
    }

    // Text kept for the user to paste by hand: cleaned, on the clipboard alone, and no
    // keystroke, which needs no permission.
    void copyingLeavesTheKeyboardAlone() {
        // Access is refused, yet the copy must succeed, which shows that this path does not depend
        // on the permission.
        m_permissions.accessibilityStatus = {false, QStringLiteral("No X display is reachable.")};
        m_pasteboard.otherTypes = {QStringLiteral("image/png")};
        TextInsertionService(m_pasteboard, m_poster, m_permissions)
            .copyToClipboard(QStringLiteral("words so far\x1b"));
        QCOMPARE(m_pasteboard.calls, (QStringList{"clear", "setString"}));
        QCOMPARE(m_pasteboard.string, QStringLiteral("words so far"));
        QVERIFY(m_pasteboard.otherTypes.isEmpty());
        // The primary selection belongs to whatever the user last selected, so a plain copy leaves
        // it unset.
        QVERIFY(!m_pasteboard.selection);
        QVERIFY(m_poster.posted.isEmpty());
    }

    // The clipboard is written before posting, so a failed keystroke still leaves the text there
    // for the user to paste by hand. The error has its own kind, distinct from a refused
    // permission.
    void postingFailsAfterTheClipboardHoldsTheText() {
        m_poster.failPosting = true;
        TextInsertionService service(m_pasteboard, m_poster, m_permissions);
        try {
            service.insert(QStringLiteral("by hand then"));
            QFAIL("insert succeeded although nothing was posted");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::eventCreation);
            QCOMPARE(error.description(),
                     QStringLiteral("Couldn't paste into the active application"));
        }
        QCOMPARE(m_pasteboard.string, QStringLiteral("by hand then"));
    }

    // Each row gives the front window's class, the one chord expected for it, and whether the text
    // must also be in the primary selection.
    void chordByFrontWindow_data() {
        QTest::addColumn<std::optional<WindowClass>>("window");
        QTest::addColumn<Keystroke>("chord");
        QTest::addColumn<bool>("primary");
        const Keystroke ctrlV{platform::KeyCode::v, Flag::control};
        const Keystroke ctrlShiftV{platform::KeyCode::v, Flag::control | Flag::shift};
        // For terminals that paste the primary selection with this chord; the rows using it
        // therefore also expect the selection to be filled.
        const Keystroke shiftInsert{0x72, Flag::shift};
        // With no window class to go by, the ordinary Ctrl+V is the fallback.
        QTest::newRow("unknown (Wayland)") << std::optional<WindowClass>() << ctrlV << false;
        QTest::newRow("browser") << std::optional(WindowClass{"Navigator", "firefox"}) << ctrlV
                                 << false;
        QTest::newRow("editor") << std::optional(WindowClass{"code", "Code"}) << ctrlV << false;
        QTest::newRow("GNOME Terminal")
            << std::optional(WindowClass{"gnome-terminal-server", "Gnome-terminal"}) << ctrlShiftV
            << false;
        QTest::newRow("Konsole") << std::optional(WindowClass{"konsole", "konsole"}) << ctrlShiftV
                                 << false;
        QTest::newRow("Alacritty, capitalised")
            << std::optional(WindowClass{"Alacritty", "Alacritty"}) << ctrlShiftV << false;
        QTest::newRow("kitty") << std::optional(WindowClass{"kitty", "kitty"}) << ctrlShiftV
                               << false;
        QTest::newRow("xterm") << std::optional(WindowClass{"xterm", "XTerm"}) << shiftInsert
                               << true;
        QTest::newRow("urxvt") << std::optional(WindowClass{"urxvt", "URxvt"}) << shiftInsert
                               << true;
        // Guards against matching by substring: "termite-notes" contains "term", and would then
        // get a terminal's chord although it is an ordinary application.
        QTest::newRow("a name merely containing 'term'")
            << std::optional(WindowClass{"termite-notes", "Notes"}) << ctrlV << false;
    }
    void chordByFrontWindow() {
        QFETCH(std::optional<WindowClass>, window);
        QFETCH(Keystroke, chord);
        QFETCH(bool, primary);
        m_poster.frontWindow = window;
        TextInsertionService(m_pasteboard, m_poster, m_permissions).insert(QStringLiteral("ls"));
        // Comparing the whole list also rules out a second keystroke, which would paste the text
        // twice.
        QCOMPARE(m_poster.posted, QList<Keystroke>{chord});
        QCOMPARE(m_pasteboard.string, QStringLiteral("ls"));
        // Checked in both directions: windows that paste from the clipboard must leave the user's
        // primary selection as it was.
        QCOMPARE(m_pasteboard.selection.has_value(), primary);
        if (primary) {
            QCOMPARE(*m_pasteboard.selection, QStringLiteral("ls"));
        }
    }

    // The real permission check and poster where the session offers nothing.
    void sessionsWithoutDisplayOrUinput_data() {
        // The enum travels as an int, which needs no metatype, and is cast back in the test. The
        // other column is what the guidance must mention, so that the user learns what is wrong in
        // this kind of session.
        QTest::addColumn<int>("server");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("no display server") << int(platform::DisplayServer::none) << "DISPLAY";
        QTest::newRow("X display gone") << int(platform::DisplayServer::x11) << ":4095";
        QTest::newRow("Wayland without uinput")
            << int(platform::DisplayServer::wayland) << "/nonexistent/uinput";
    }
    void sessionsWithoutDisplayOrUinput() {
        QFETCH(int, server);
        QFETCH(QString, mentions);
        // Filled in by hand, so the result does not depend on the session the test runs in. All
        // rows get the same unusable display and paths; only the server kind differs.
        platform::KeysEnvironment env;
        env.displayServer = platform::DisplayServer(server);
        env.x11Display = ":4095";
        env.inputDevicesDirectory = QStringLiteral("/nonexistent/input");
        env.uinputPath = QStringLiteral("/nonexistent/uinput");
        auto permissions = platform::makeSystemPermissions(env);
        auto poster = platform::makeSystemKeystrokePoster(env);
        try {
            TextInsertionService(m_pasteboard, *poster, *permissions).insert(QStringLiteral("x"));
            QFAIL("insert succeeded without a session");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::accessibilityPermission);
            QVERIFY2(error.guidance().contains(mentions), qPrintable(error.guidance()));
        }
        // This must come before the second attempt, which passes the permission check and may
        // write to the clipboard before posting fails.
        QVERIFY(m_pasteboard.calls.isEmpty());

        // Were the check passed anyway, the keystroke still could not go out.
        try {
            // The fake permissions grant access here, so the call gets as far as the real poster,
            // whose failure is reported as eventCreation.
            TextInsertionService(m_pasteboard, *poster, m_permissions).insert(QStringLiteral("x"));
            QFAIL("insert succeeded without a session");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::eventCreation);
        }
    }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestTextInsertion)
#include "tst_textinsertion.moc"
