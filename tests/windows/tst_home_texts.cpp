// What the home screen and the practice area say and show for each phase, mode and state,
// computed by the functions the views call; and when the Fn line appears.
#include "core/AppState.h"
#include "input/ShortcutRecorder.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeEventMonitors.h"
#include "tests/support/FakeSecretStore.h"
#include "windows/home/HistoryModel.h"
#include "windows/home/HomeTexts.h"
#include "windows/shared/FnKeyCheck.h"
#include "windows/shared/KeyRoutes.h"
#include "windows/shared/PlatformWords.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orivox;
using Route = platform::ShortcutRoute;
// QtTest keeps each data column's value as a Qt metatype, so the route has to be known as one
// before it can be a column. The macro belongs at global scope with the full type name; the Route
// alias above names the same type.
Q_DECLARE_METATYPE(orivox::platform::ShortcutRoute)
Q_DECLARE_METATYPE(orivox::platform::PasteRoute)

class TestHomeTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the home screen and the settings say serves the shortcut: nothing on X11, the
    // chord the desktop bound in its own words, the desktop's action that already holds the
    // chord, or why nothing does and what works all the same.
    void shortcutRouteSentences_data() {
        // Each row streams its values in the order of these columns, and the test fetches them by
        // the same names, so a renamed column has to change in both functions.
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("sentence");
        // The route's fields after its kind are the reason nothing serves the shortcut, the chord
        // in the desktop's words and the action that holds the chord. A row fills just those its
        // kind has.
        QTest::newRow("X11") << Route{Route::Kind::x11, {}, {}, {}} << QString();
        QTest::newRow("asking the desktop")
            << Route{Route::Kind::starting, {}, {}, {}}
            << QStringLiteral("Asking the desktop to bind Ctrl+Alt+Space for Orivox.");
        // The route's chord differs on purpose from the Ctrl+Alt+Space the test passes as the
        // shortcut's name: the sentence has to give what the desktop bound, not what was asked
        // for.
        QTest::newRow("bound, in the desktop's words")
            << Route{Route::Kind::portal, {}, QStringLiteral("Meta+Alt+Space"), {}}
            << QStringLiteral("The desktop bound Meta+Alt+Space to Orivox through its "
                              "GlobalShortcuts portal. Change it in the desktop's shortcut "
                              "settings.");
        QTest::newRow("the input devices")
            << Route{Route::Kind::evdev, {}, {}, {}}
            << QStringLiteral("Orivox sees the shortcut on the keyboards in /dev/input.");
        // A filled last field turns the general "none" sentence into one that names the holder.
        // The reason's raw "CTRL+ALT+space" is not quoted; the chord appears under the shortcut
        // name passed in.
        QTest::newRow("held by another action")
            << Route{Route::Kind::none,
                     QStringLiteral("the desktop already uses CTRL+ALT+space"),
                     {},
                     QStringLiteral("\u201cPeek at Desktop\u201d (KWin)")}
            << QStringLiteral("The desktop already uses Ctrl+Alt+Space for \u201cPeek at "
                              "Desktop\u201d (KWin). Record another shortcut, or bind "
                              "\u201corivox --toggle\u201d to a key in the desktop's keyboard "
                              "settings.");
        // With no holder the same kind falls back to the reason, put in brackets after what still
        // works.
        QTest::newRow("nothing")
            << Route{Route::Kind::none, QStringLiteral("no input device can be read"), {}, {}}
            << QStringLiteral("The shortcut works only in Orivox's own windows (no input device "
                              "can be read). Bind \u201corivox --toggle\u201d to a key in the "
                              "desktop's keyboard settings, or join the \u201cinput\u201d "
                              "group.");
    }

    void shortcutRouteSentences() {
        QFETCH(Route, route);
        QFETCH(QString, sentence);
        // The shortcut's name is the same for all rows, so differences between the sentences come
        // from the route alone.
        QCOMPARE(KeyRoutes::shortcutSentence(route, QStringLiteral("Ctrl+Alt+Space")), sentence);
    }

    // The note follows the monitors' route and the shortcut as they change; the
    // Accessibility row names what pastes; the fix for missing access joins the note.
    void routesFollowTheDesktop() {
        // The stores are declared before the state that is built on them, so they are destroyed
        // after it.
        test::FakeDefaultsStore defaults;
        test::FakeSecretStore secrets;
        AppState state(AppState::Environment{&defaults, KeychainStore(secrets)});
        test::FakeEventMonitors monitors;
        monitors.desktopBinds = true;
        // A fresh state starts with Fn alone, as fnKeyCheckFollowsTheShortcut checks. The chord
        // default replaces that, which is why the notes below name Ctrl+Alt+Space.
        state.setChordDefault(DictationShortcut::chordDefaults().first());
        // Set directly, before KeyRoutes exists: this checks that it reads the route already in
        // place. Later changes go through setRoute, which has to reach it as a signal.
        monitors.route = Route{Route::Kind::starting, {}, {}, {}};
        KeyRoutes routes(&state, &monitors, platform::PasteRoute::portal);
        QSignalSpy changed(&routes, &KeyRoutes::changed);
        QCOMPARE(routes.shortcutNote(),
                 QStringLiteral("Asking the desktop to bind Ctrl+Alt+Space for Orivox."));
        monitors.setRoute(Route{Route::Kind::portal, {}, QStringLiteral("Ctrl+Alt+Space"), {}});
        // One route change gives exactly one signal, and it has arrived when setRoute returns,
        // since no event loop runs here.
        QCOMPARE(changed.size(), 1);
        QVERIFY(
            routes.shortcutNote().startsWith(QStringLiteral("The desktop bound Ctrl+Alt+Space")));
        QVERIFY(routes.desktopBindsShortcut());
        // The second sentence comes from the paste route given to the constructor, which is
        // separate from the route the monitors report for the shortcut.
        QCOMPARE(routes.accessibilityDetail(),
                 QStringLiteral("Detects the shortcut and inserts at your cursor. Pastes through "
                                "the desktop's RemoteDesktop portal."));

        const QString guidance = QStringLiteral("Install xdg-desktop-portal.");
        // With access granted the guidance is dropped and the note stands alone. Without access
        // the guidance follows after one space, and with an empty note it stands alone with no
        // space before it.
        QCOMPARE(KeyRoutes::homeNote(routes.shortcutNote(), true, guidance), routes.shortcutNote());
        QCOMPARE(KeyRoutes::homeNote(routes.shortcutNote(), false, guidance),
                 routes.shortcutNote() + QLatin1Char(' ') + guidance);
        QCOMPARE(KeyRoutes::homeNote(QString(), false, guidance), guidance);

        // The portal's paste sentence is already covered by the Accessibility detail above, so the
        // loop takes the other two routes.
        for (const auto& [paste, words] :
             {std::pair{platform::PasteRoute::xtest, "Pastes through XTest."},
              std::pair{platform::PasteRoute::uinput, "Pastes through a uinput keyboard."}}) {
            QCOMPARE(KeyRoutes::pasteSentence(paste), QString::fromLatin1(words));
        }
    }

    void phaseTexts_data() {
        // Phase and mode travel as plain integers and are cast back in the test, which lets the
        // last row pass 17, a number that is no phase.
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // These two texts are inputs that come back unchanged, as the idle title and the failure
        // subtitle. They have to match the literals that phaseTexts() passes in.
        const QString idle = QStringLiteral("Press Ctrl+Alt+Space to speak");
        const QString failure = QStringLiteral("No speech was transcribed");
        // Each of the six phases runs in both modes, giving twelve rows. The mode changes just the
        // listening subtitle; the other rows prove that it leaves the rest alone.
        for (const int mode :
             {int(ActivationModeKey::TapToToggle), int(ActivationModeKey::HoldToSpeak)}) {
            const bool hold = mode == ActivationModeKey::HoldToSpeak;
            const char* m = hold ? "hold" : "tap";
            QTest::addRow("idle, %s", m) << int(PhaseKind::Idle) << mode << idle
                                         << "Your prompt will appear at the active cursor";
            // Holding ends by letting go and tapping ends by a second press, so this subtitle has
            // to follow the mode or it would tell the user the wrong gesture.
            QTest::addRow("listening, %s", m)
                << int(PhaseKind::Listening) << mode << "Listening"
                << (hold ? "Release when you're finished" : "Press again when you're finished");
            QTest::addRow("processing, %s", m)
                << int(PhaseKind::Processing) << mode << "Structuring your prompt"
                << "Finishing the transcript";
            QTest::addRow("reviewing, %s", m)
                << int(PhaseKind::Reviewing) << mode << "Check the intent"
                << "Press Ctrl+Alt+Space to insert or Escape to cancel";
            QTest::addRow("success, %s", m) << int(PhaseKind::Success) << mode << "Prompt inserted"
                                            << "Ready for the next one";
            QTest::addRow("failure, %s", m)
                << int(PhaseKind::Failure) << mode << "Needs attention" << failure;
        }
        // What QML may hand over that is no phase reads as idle.
        QTest::newRow("out of range")
            << 17 << 0 << idle << "Your prompt will appear at the active cursor";
    }

    void phaseTexts() {
        QFETCH(int, phase);
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const HomeTexts texts;
        QCOMPARE(texts.phaseTitle(PhaseKind::Kind(phase),
                                  QStringLiteral("Press Ctrl+Alt+Space to speak")),
                 title);
        // The failure message and the shortcut name are passed for all phases, so a message that
        // leaked into a phase other than failure would show up here.
        QCOMPARE(texts.phaseSubtitle(PhaseKind::Kind(phase), ActivationModeKey::Mode(mode),
                                     QStringLiteral("No speech was transcribed"),
                                     QStringLiteral("Ctrl+Alt+Space")),
                 subtitle);
    }

    // The failure's message is shown as it stands, whatever it is.
    void failureSubtitleIsTheMessageUnchanged() {
        // The spaces at both ends and the line break are there to catch trimming or joining of
        // lines.
        const QString message = QStringLiteral("  Microphone access was denied.\nTry again ");
        QCOMPARE(home::phaseSubtitle(PhaseKind::Failure, ActivationModeKey::TapToToggle, message,
                                     QStringLiteral("Fn")),
                 message);
    }

    void pillAndReadiness() {
        QCOMPARE(home::statusPill(true), QStringLiteral("Active"));
        QCOMPARE(home::statusPill(false), QStringLiteral("Paused"));
        QCOMPARE(home::readiness(true), QStringLiteral("Ready"));
        QCOMPARE(home::readiness(false), QStringLiteral("Setup"));
    }

    void placeholderAndMotion_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("motion");
        // The placeholder needs both an idle phase and a text of length zero: a single space
        // already counts as text. Motion depends on the phase alone, and is on for listening and
        // processing.
        QTest::newRow("idle, empty") << int(PhaseKind::Idle) << "" << true << false;
        QTest::newRow("idle, one character") << int(PhaseKind::Idle) << "a" << false << false;
        QTest::newRow("idle, a space") << int(PhaseKind::Idle) << " " << false << false;
        QTest::newRow("listening, empty") << int(PhaseKind::Listening) << "" << false << true;
        QTest::newRow("processing, empty") << int(PhaseKind::Processing) << "" << false << true;
        QTest::newRow("reviewing, empty") << int(PhaseKind::Reviewing) << "" << false << false;
        QTest::newRow("success, empty") << int(PhaseKind::Success) << "" << false << false;
        QTest::newRow("failure, empty") << int(PhaseKind::Failure) << "" << false << false;
    }

    void placeholderAndMotion() {
        QFETCH(int, phase);
        QFETCH(QString, text);
        QFETCH(bool, placeholder);
        QFETCH(bool, motion);
        const HomeTexts texts;
        QCOMPARE(texts.placeholderShown(text, PhaseKind::Kind(phase)), placeholder);
        QCOMPARE(texts.motionShown(PhaseKind::Kind(phase)), motion);
        // The backdrop glows exactly while the practice area shows motion.
        QCOMPARE(texts.backdropActive(PhaseKind::Kind(phase)), motion);
    }

    void placeholderText() {
        QCOMPARE(HomeTexts::placeholder(),
                 QStringLiteral("Click here, activate Orivox, and describe what you want to build"
                                "\u2026"));
        QVERIFY(!HomeTexts::placeholder().contains(QStringLiteral("...")));
    }

    void fnHint_data() {
        QTest::addColumn<bool>("usesFn");
        QTest::addColumn<bool>("observable");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("hint");
        // A hint needs a shortcut that uses Fn and no device that reports it. Only then does the
        // unreadable flag matter, and it picks between the two texts: with Fn seen, or not used,
        // unreadable devices are no concern.
        QTest::newRow("Fn seen") << true << true << false << QString();
        QTest::newRow("Fn seen, other devices unreadable") << true << true << true << QString();
        QTest::newRow("no shortcut with Fn") << false << false << true << QString();
        QTest::newRow("no device reports Fn")
            << true << false << false << platformWords::fnNotReported();
        QTest::newRow("devices unreadable")
            << true << false << true << platformWords::fnNotReadable();
    }

    void fnHint() {
        QFETCH(bool, usesFn);
        QFETCH(bool, observable);
        QFETCH(bool, unreadable);
        QFETCH(QString, hint);
        QCOMPARE(home::fnHint(usesFn, observable, unreadable), hint);
    }

    // On a machine with no input devices the default shortcut (Fn) asks for another one; a
    // shortcut without Fn does not, and choosing one takes the line away at once.
    void fnKeyCheckFollowsTheShortcut_data() {
        // The modifiers are bits, as the row names show: Super 1, Alt 2, Ctrl 4, Shift 8 and Fn
        // 16. Ctrl+Alt is therefore 4 | 2 and Super+Fn is 1 | 16.
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<bool>("needsOther");
        QTest::newRow("Fn alone") << quint64(16) << -1 << true;
        QTest::newRow("Super+Fn") << quint64(1 | 16) << -1 << true;
        // Key code 0 is a real key here, the A, which is why the rows without a key use -1 rather
        // than 0.
        QTest::newRow("Fn+A") << quint64(16) << 0 << true;
        // Fn counts as used when it is the key itself too, with no modifier bit set.
        QTest::newRow("Fn as the key") << quint64(0) << 63 << true;
        QTest::newRow("Ctrl+Alt+Space") << quint64(4 | 2) << 49 << false;
        QTest::newRow("Shift+Super+D") << quint64(8 | 1) << 2 << false;
        // A stored shortcut the recorder refuses is not used: the line asks for another.
        QTest::newRow("Left alone") << quint64(0) << 0x7B << true;
        QTest::newRow("Ctrl+V") << quint64(4) << 9 << true;
    }

    void fnKeyCheckFollowsTheShortcut() {
        QFETCH(quint64, modifiers);
        QFETCH(int, keyCode);
        QFETCH(bool, needsOther);
        // An empty directory takes the place of the machine's input devices, so the result does
        // not depend on the keyboards attached where the test runs.
        QTemporaryDir devices;
        test::FakeDefaultsStore defaults;
        test::FakeSecretStore secrets;
        AppState state(AppState::Environment{&defaults, KeychainStore(secrets)});
        platform::KeysEnvironment environment;
        environment.inputDevicesDirectory = devices.path();
        FnKeyCheck check(state, environment);
        QVERIFY(!check.fnObservable());
        // The default shortcut is Fn alone.
        QVERIFY(check.needsOtherShortcut());
        // A directory that can be read but holds no device gives "not reported"; "not readable" is
        // kept for devices that exist but cannot be opened.
        QCOMPARE(check.hint(), platformWords::fnNotReported());

        QSignalSpy changed(&check, &FnKeyCheck::changed);
        // A negative code has to become an absent key before the cast: -1 as a quint16 would be
        // 65535, a key code like another.
        const DictationShortcut shortcut(keyCode < 0 ? std::nullopt
                                                     : std::optional<quint16>(quint16(keyCode)),
                                         DictationShortcut::Modifiers(modifiers));
        // Compared before the shortcut is set, as afterwards the two are equal. In the "Fn alone"
        // row the new shortcut is the default, so no signal is expected; the other rows expect at
        // least one.
        const bool differs = shortcut != state.shortcut();
        state.setShortcut(shortcut);
        QCOMPARE(!changed.isEmpty(), differs);
        QCOMPARE(check.needsOtherShortcut(), needsOther);
        QCOMPARE(check.hint().isEmpty(), !needsOther);
        // For a shortcut the recorder refuses, the hint gives the recorder's own words about a
        // stored shortcut.
        if (!ShortcutRecorder::refusal(shortcut).isEmpty())
            QCOMPARE(check.hint(), ShortcutRecorder::storedRefusal(shortcut));
    }

    // The home screen's history: newest first, the search ignoring case, times in words a
    // user reads.
    void historyModelListsNewestFirstAndSearches() {
        // The braces matter: with round brackets this line would declare a function instead of an
        // object.
        orivox::DictationHistory history{QString()};
        history.record(QStringLiteral("Rename the loader"),
                       orivox::DictationHistory::Outcome::inserted);
        history.record(QStringLiteral("Add a RETRY to the upload"),
                       orivox::DictationHistory::Outcome::pasteFailed);
        history.record(QStringLiteral("log every retry"),
                       orivox::DictationHistory::Outcome::cancelled);
        orivox::home::HistoryModel model;
        // The model is connected once. The entries recorded further down have to reach it through
        // the history, with no second call.
        model.setHistory(&history);
        const auto textAt = [&](int row) {
            return model.data(model.index(row), orivox::home::HistoryModel::textRole).toString();
        };
        QCOMPARE(model.count(), 3);
        QCOMPARE(textAt(0), QStringLiteral("log every retry"));
        QCOMPARE(model.data(model.index(0), orivox::home::HistoryModel::outcomeRole).toString(),
                 QStringLiteral("Cancelled"));
        // Rows count from the newest entry, so row 1 is the failed paste and row 2 the inserted
        // one. A failed paste is a problem; an insertion is not.
        QVERIFY(model.data(model.index(1), orivox::home::HistoryModel::problemRole).toBool());
        QVERIFY(!model.data(model.index(2), orivox::home::HistoryModel::problemRole).toBool());
        // The spaces around the word have to be trimmed. Taken literally, " retry " would miss
        // "log every retry", which ends with the word, and the count would be 1 instead of 2.
        model.setFilter(QStringLiteral(" retry "));
        QCOMPARE(model.count(), 2);
        // The total ignores the filter, so a view can tell an empty history from a search without
        // matches.
        QCOMPARE(model.totalCount(), 3);
        QCOMPARE(textAt(1), QStringLiteral("Add a RETRY to the upload"));
        // A new dictation shows at once, filtered too.
        history.record(QStringLiteral("no match here"),
                       orivox::DictationHistory::Outcome::inserted);
        QCOMPARE(model.count(), 2);
        history.record(QStringLiteral("retry once more"),
                       orivox::DictationHistory::Outcome::inserted);
        // The filter is still set: the entry that does not match stayed out, and this one goes in
        // above the two older matches.
        QCOMPARE(textAt(0), QStringLiteral("retry once more"));
        history.clear();
        QCOMPARE(model.count(), 0);
    }

    void historyTimeText_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 12, 19), QTime(16, 30));
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 19), QTime(9, 5)) << "09:05";
        QTest::newRow("this year") << QDateTime(QDate(2026, 3, 4), QTime(23, 59)) << "4 Mar, 23:59";
        // The calendar year decides, not the age: this day is less than twelve months before "now"
        // and still gets its year.
        QTest::newRow("last year")
            << QDateTime(QDate(2025, 12, 31), QTime(0, 1)) << "31 Dec 2025, 00:01";
    }

    void historyTimeText() {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 12, 19), QTime(16, 30));
        // The time goes in as UTC and has to come out as local time. Two hours east of UTC, 09:05
        // is handed over as 07:05 and must read 09:05 again. Passing "now" in keeps the result
        // independent of the day the test runs.
        QCOMPARE(orivox::home::HistoryModel::timeText(time.toUTC(), now), expected);
    }
};

// The functions and models tested here need no window, so the test runs with a core application
// and no display.
QTEST_GUILESS_MAIN(TestHomeTexts)
#include "tst_home_texts.moc"
