// The tray's menu and icon in-process, over the dictation rig's fakes: the titles and
// symbols per phase, the items in order with their key equivalents, what each item does to
// the state, the keys of the Qt-drawn menu, the icon across a whole dictation, and the
// orderly quit. The real binary under a desktop panel is tests/app/tst_e2e_tray.
#include "menubar/MenuBarContent.h"
#include "menubar/MenuBarIcon.h"
#include "menubar/MenuBarItem.h"
#include "menubar/QuitWhenSettled.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/Symbols.h"
#include "tests/support/DictationRig.h"
#include "windows/WindowRouter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace orivox;
using namespace orivox::test;
using Kind = DictationPhase::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

constexpr std::array allPhases{Kind::idle,      Kind::listening, Kind::processing,
                               Kind::reviewing, Kind::success,   Kind::failure};

SpeechScript slowFinal(const QString& transcript, int delayMs) {
    SpeechScript script;
    script.connections = {
        ConnectionScript{std::nullopt,
                         {},
                         {scriptStep("waitForCloseStream", true), scriptStep("sleep", delayMs),
                          QJsonObject{{"results", transcript}, {"isFinal", true}},
                          scriptStep("metadata", true), scriptStep("close", 1000)}}};
    return script;
}

// The icon's opaque share, alpha-weighted.
double coverage(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y)) / 255.0;
        }
    }
    return sum / (image.width() * image.height());
}

// Partly covered pixels in the middle of the icon, where the glyph inside a frame sits.
int blurredPixels(const QImage& image) {
    const int side = image.width() * 10 / 22;
    const QRect middle((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    int count = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            count += alpha > 40 && alpha < 215 ? 1 : 0;
        }
    }
    return count;
}

QImage iconImage(const QIcon& icon, int size) {
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The menu's items as a panel lists them: titles, "---" for separators.
QStringList outline(const QMenu& menu) {
    QStringList lines;
    const auto actions = menu.actions();
    for (const QAction* action : actions) {
        lines.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return lines;
}

QAction* item(const QMenu& menu, const QString& text) {
    const auto actions = menu.actions();
    for (QAction* action : actions) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Swallows Escape everywhere, as the key monitor's application filter does.
class EscapeSwallower : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ++swallowed;
            return true;
        }
        return false;
    }
    int swallowed = 0;
};

// A router whose routes count their calls, the application's one while it lives.
struct CountingRouter {
    WindowRouter router{nullptr};
    int mainWindow = 0;
    int settings = 0;
    CountingRouter() {
        router.setMainWindowRoute([this] { ++mainWindow; });
        router.setSettingsRoute([this] { ++settings; });
        WindowRouter::setInstance(&router);
    }
    ~CountingRouter() { WindowRouter::setInstance(nullptr); }
};

} // namespace

class TestMenuBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void symbolFollowsThePhase_data() {
        QTest::addColumn<Kind>("phase");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("startStop");
        QTest::newRow("idle") << Kind::idle << "waveform.circle"
                              << "Start Dictation";
        QTest::newRow("listening") << Kind::listening << "waveform.circle.fill"
                                   << "Stop Dictation";
        QTest::newRow("processing") << Kind::processing << "ellipsis.circle.fill"
                                    << "Start Dictation";
        QTest::newRow("reviewing") << Kind::reviewing << "checkmark.message.fill"
                                   << "Start Dictation";
        QTest::newRow("success") << Kind::success << "checkmark.circle.fill"
                                 << "Start Dictation";
        QTest::newRow("failure") << Kind::failure << "exclamationmark.circle.fill"
                                 << "Start Dictation";
    }

    void symbolFollowsThePhase() {
        QFETCH(Kind, phase);
        QFETCH(QString, symbol);
        QFETCH(QString, startStop);
        QCOMPARE(QString(menuBarSymbol(phase)), symbol);
        QVERIFY2(symbols::find(symbol), "not in the symbol table: drawn as a placeholder");
        QCOMPARE(MenuBarContent::startStopTitle(phase), startStop);
    }

    // Every phase looks different at every size a panel asks for, and each icon is the
    // symbol drawn at that size (not a placeholder, not blank); the waveforms' bars are whole
    // pixels at the common tray sizes. The sheet is left in output/.
    void iconsAreDistinctAtEverySize() {
        const auto sizes = menubar::iconSizes();
        int sheetWidth = 0;
        for (const int size : sizes) {
            sheetWidth += (size + 8) * 4;
        }
        QImage sheet(sheetWidth, int(allPhases.size()) * (sizes.back() + 8) * 4,
                     QImage::Format_ARGB32);
        sheet.fill(OrivoxPalette::surface());
        QPainter painter(&sheet);
        for (std::size_t row = 0; row < allPhases.size(); ++row) {
            const QIcon icon = menubar::iconFor(allPhases[row]);
            int x = 0;
            for (const int size : sizes) {
                const QImage outlined = iconImage(icon, size);
                QCOMPARE(outlined.size(), QSize(size, size));
                const QString symbol = menuBarSymbol(allPhases[row]);
                // The light symbol, and around it a dark rim that keeps it readable on a
                // light panel: more ink than the symbol alone, the added ink dark.
                const QImage image =
                    menubar::glyph(symbol, size).convertToFormat(QImage::Format_ARGB32);
                QVERIFY(coverage(outlined) > coverage(image));
                int darkRim = 0;
                for (int py = 0; py < size; ++py)
                    for (int px = 0; px < size; ++px)
                        darkRim += qAlpha(image.pixel(px, py)) == 0 &&
                                           qAlpha(outlined.pixel(px, py)) > 100 &&
                                           qGray(outlined.pixel(px, py)) < 60
                                       ? 1
                                       : 0;
                QVERIFY2(darkRim >= size, qPrintable(QString::number(darkRim)));
                const QImage drawn = symbols::image(symbol, size, menubar::iconColor())
                                         .convertToFormat(QImage::Format_ARGB32);
                if (symbol.startsWith(u"waveform")) {
                    // The same symbol, fitted: about as much ink.
                    QVERIFY(std::abs(coverage(image) - coverage(drawn)) <= 0.15 * coverage(drawn));
                    if (size == 22 || size == 24) {
                        QVERIFY2(blurredPixels(image) <= 2,
                                 qPrintable(QStringLiteral("%1 at %2 px: %3 blurred pixels")
                                                .arg(symbol)
                                                .arg(size)
                                                .arg(blurredPixels(image))));
                        QVERIFY(blurredPixels(drawn) > 10);
                    }
                } else {
                    QCOMPARE(image, drawn);
                }
                QVERIFY(image != iconImage(QIcon(QPixmap::fromImage(symbols::image(
                                               u"no.such.symbol", size, menubar::iconColor()))),
                                           size));
                for (std::size_t other = 0; other < row; ++other) {
                    QVERIFY2(outlined != iconImage(menubar::iconFor(allPhases[other]), size),
                             qPrintable(QStringLiteral("%1 and %2 look the same at %3 px")
                                            .arg(row)
                                            .arg(other)
                                            .arg(size)));
                }
                painter.drawImage(
                    QRect(x + 16, int(row) * (sizes.back() + 8) * 4 + 16, size * 4, size * 4),
                    outlined);
                x += (size + 8) * 4;
            }
        }
        painter.end();
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR));
        QVERIFY(sheet.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/tray-icons.png")));
    }

    // "Paste Last Dictation" can be picked once there is a dictation and none is under way,
    // and pastes it once the menu is gone.
    void pasteLastFollowsTheHistory() {
        DictationRig rig;
        rig.state->setIntentCheckEnabled(false);
        MenuBarContent content(*rig.state, [] {});
        QAction* pasteLast = item(*content.menu(), "Paste Last Dictation");
        QVERIFY(pasteLast);
        QVERIFY(!pasteLast->isEnabled());

        QVERIFY(rig.startListening());
        QVERIFY(!pasteLast->isEnabled());
        rig.feedBuffer();
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::success));
        QVERIFY(pasteLast->isEnabled());
        QCOMPARE(rig.pastes(), 1);

        rig.pasteboard.string = QStringLiteral("copied since");
        pasteLast->trigger();
        QCOMPARE(rig.pastes(), 1); // not while the menu may still hold the keyboard
        QTRY_COMPARE(rig.pastes(), 2);
        QCOMPARE(rig.pasteboard.string, QStringLiteral("hello world"));

        rig.state->clearHistory();
        QVERIFY(!pasteLast->isEnabled());
    }

    void menuHoldsTheItemsInOrder() {
        DictationRig rig;
        MenuBarContent content(*rig.state, [] {});
        const QMenu& menu = *content.menu();
        QCOMPARE(outline(menu),
                 (QStringList{"Open Orivox", "---", "Start Dictation", "Paste Last Dictation",
                              "Orivox Enabled", "---", "Press Fn to speak",
                              QStringLiteral("Settings\u2026"), "---", "Quit Orivox"}));
        // The key equivalents as the menu prints them.
        const auto keyOf = [&](const QString& title) {
            return item(menu, title)->shortcut().toString(QKeySequence::NativeText);
        };
        QCOMPARE(keyOf("Open Orivox"), QStringLiteral("Ctrl+O"));
        QCOMPARE(keyOf("Start Dictation"), QStringLiteral("Alt+Space"));
        QCOMPARE(keyOf(QStringLiteral("Settings\u2026")), QStringLiteral("Ctrl+,"));
        QCOMPARE(keyOf("Quit Orivox"), QStringLiteral("Ctrl+Q"));
        QVERIFY(item(menu, "Start Dictation")->isShortcutVisibleInContextMenu());

        const QAction* enabled = item(menu, "Orivox Enabled");
        QVERIFY(enabled->isCheckable());
        QVERIFY(enabled->isChecked());
        QVERIFY(enabled->shortcut().isEmpty());
        QVERIFY(!item(menu, "Press Fn to speak")->isEnabled());
        QCOMPARE(iconImage(item(menu, QStringLiteral("Settings\u2026"))->icon(), 16),
                 iconImage(menubar::symbolIcon(u"gearshape"), 16));
    }

    // The titles, the check mark and the instruction line follow the state, whoever
    // changes it.
    void menuFollowsTheState() {
        DictationRig rig;
        MenuBarContent content(*rig.state, [] {});
        const QMenu& menu = *content.menu();
        QVERIFY(rig.startListening());
        QCOMPARE(menu.actions().at(2)->text(), QStringLiteral("Stop Dictation"));
        rig.state->cancelDictation();
        QCOMPARE(menu.actions().at(2)->text(), QStringLiteral("Start Dictation"));
        QVERIFY(rig.waitFor(Kind::idle));

        rig.state->setIsEnabled(false);
        QVERIFY(!item(menu, "Orivox Enabled")->isChecked());
        rig.state->setIsEnabled(true);
        QVERIFY(item(menu, "Orivox Enabled")->isChecked());

        rig.state->setActivationMode(ActivationMode::holdToSpeak);
        QCOMPARE(menu.actions().at(6)->text(), QStringLiteral("Hold Fn to speak"));
        rig.state->setActivationMode(ActivationMode::tapToToggle);
        QCOMPARE(menu.actions().at(6)->text(), QStringLiteral("Press Fn to speak"));

        // A stored shortcut the recorder refuses does nothing: the line says to change it
        // rather than to press it.
        rig.state->setShortcut(DictationShortcut(0x7B, {}));
        QCOMPARE(menu.actions().at(6)->text(),
                 QStringLiteral("Left can't start dictation: choose another shortcut"));
        rig.state->setShortcut(DictationShortcut(0x7B, DictationShortcut::Modifiers::control));
        QCOMPARE(menu.actions().at(6)->text(), QStringLiteral("Press Ctrl+Left to speak"));
    }

    void itemsDriveTheState() {
        DictationRig rig(slowFinal("hello world", 300));
        rig.state->setIntentCheckEnabled(false);
        CountingRouter routes;
        int quits = 0;
        MenuBarContent content(*rig.state, [&] { ++quits; });
        const QMenu& menu = *content.menu();

        item(menu, "Open Orivox")->trigger();
        item(menu, QStringLiteral("Settings\u2026"))->trigger();
        QCOMPARE(routes.mainWindow, 1);
        QCOMPARE(routes.settings, 1);

        item(menu, "Start Dictation")->trigger();
        QCOMPARE(rig.phase(), Kind::processing);
        QVERIFY(rig.waitFor(Kind::listening));
        QVERIFY(rig.feedBuffer());
        item(menu, "Stop Dictation")->trigger();
        QCOMPARE(rig.phase(), Kind::processing);
        QCOMPARE(rig.state->statusMessage(), QStringLiteral("Finishing"));
        // While finishing the item offers a start, which the controller turns down there.
        item(menu, "Start Dictation")->trigger();
        QVERIFY(rig.waitFor(Kind::success));
        QCOMPARE(rig.pastes(), 1);
        QVERIFY(rig.waitFor(Kind::idle));

        // Unchecking switches dictation off at once; it is not written to the settings.
        item(menu, "Orivox Enabled")->trigger();
        QVERIFY(!rig.state->isEnabled());
        QVERIFY(!rig.defaults.contains(QStringLiteral("isEnabled")));
        item(menu, "Start Dictation")->trigger();
        QCOMPARE(rig.phase(), Kind::idle);
        item(menu, "Orivox Enabled")->trigger();
        QVERIFY(rig.state->isEnabled());

        // Quitting waits for the menu's own event handling to end.
        item(menu, "Quit Orivox")->trigger();
        QCOMPARE(quits, 0);
        QTRY_COMPARE(quits, 1);
    }

    // Without a desktop panel Qt draws the menu: its key equivalents act while it is open,
    // and Escape closes it although the key monitor swallows Escape in Orivox's windows.
    void drawnMenuTakesItsKeys() {
        DictationRig rig;
        CountingRouter routes;
        int quits = 0;
        EscapeSwallower monitor;
        qApp->installEventFilter(&monitor);
        MenuBarContent content(*rig.state, [&] { ++quits; });
        QMenu& menu = *content.menu();

        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(monitor.swallowed, 1);

        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(routes.mainWindow, 1);

        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Space, Qt::AltModifier);
        QVERIFY(rig.phase() == Kind::processing || rig.phase() == Kind::listening);
        QVERIFY(rig.waitFor(Kind::listening));
        rig.state->cancelDictation();

        // Closed, the menu takes no keys: Ctrl+Q to another window is not a quit.
        QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
        QTest::qWait(50);
        QCOMPARE(quits, 0);
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quits, 1);
        qApp->removeEventFilter(&monitor);
    }

    // The tray item's icon is the phase's icon the moment the phase changes, through a
    // whole dictation and a failure, including the brief connecting phase. Without a tray
    // on the test desktop it says so, once.
    void trayIconFollowsEveryPhase() {
        DictationRig rig(slowFinal("hello world", 100));
        rig.state->setIntentCheckEnabled(true);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^this desktop has no system tray")));
        MenuBarItem item(*rig.state);
        QCOMPARE(iconImage(item.trayIcon().icon(), 22),
                 iconImage(menubar::iconFor(Kind::idle), 22));

        QList<Kind> seen;
        QStringList mismatches;
        connect(rig.state.get(), &AppState::phaseChanged, &item, [&] {
            const Kind phase = rig.phase();
            seen.append(phase);
            if (iconImage(item.trayIcon().icon(), 22) != iconImage(menubar::iconFor(phase), 22)) {
                mismatches.append(QString::number(int(phase)));
            }
        });
        QVERIFY(rig.startListening());
        QVERIFY(rig.feedBuffer());
        rig.state->endDictation();
        QVERIFY(rig.waitFor(Kind::reviewing));
        rig.state->confirmIntent();
        QVERIFY(rig.waitFor(Kind::success));
        QVERIFY(rig.waitFor(Kind::idle));
        QVERIFY(rig.startListening());
        rig.state->cancelDictation();
        QVERIFY(rig.waitFor(Kind::idle));

        QCOMPARE(seen, (QList<Kind>{Kind::processing, Kind::listening, Kind::processing,
                                    Kind::reviewing, Kind::success, Kind::idle, Kind::processing,
                                    Kind::listening, Kind::failure, Kind::idle}));
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u',')));
    }

    // What a quit request does in each phase: whether it quits at once, and what became of
    // the dictation by the time it quit.
    void quitWaitsForTheDictationToSettle_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<int>("pastes");
        QTest::addColumn<Kind>("phaseAtQuit");
        QTest::newRow("idle") << "idle" << true << 0 << Kind::idle;
        // Nothing to paste yet: the dictation is cancelled, the microphone stopped.
        QTest::newRow("listening") << "listening" << true << 0 << Kind::failure;
        // The final transcript is on its way: it is pasted, and the quit waits until the
        // receiving application has had its time (back at rest).
        QTest::newRow("finishing") << "finishing" << false << 1 << Kind::idle;
        QTest::newRow("success") << "success" << false << 1 << Kind::idle;
        // The review waits for the user, who chose to quit instead.
        QTest::newRow("reviewing") << "reviewing" << true << 0 << Kind::reviewing;
    }

    void quitWaitsForTheDictationToSettle() {
        QFETCH(QString, from);
        QFETCH(bool, atOnce);
        QFETCH(int, pastes);
        QFETCH(Kind, phaseAtQuit);
        DictationRig rig(slowFinal("hello world", 300));
        rig.state->setIntentCheckEnabled(from == QStringLiteral("reviewing"));
        if (from != QStringLiteral("idle")) {
            QVERIFY(rig.startListening());
        }
        if (from == QStringLiteral("finishing") || from == QStringLiteral("success") ||
            from == QStringLiteral("reviewing")) {
            QVERIFY(rig.feedBuffer());
            rig.state->endDictation();
        }
        if (from == QStringLiteral("success")) {
            QVERIFY(rig.waitFor(Kind::success));
        } else if (from == QStringLiteral("reviewing")) {
            QVERIFY(rig.waitFor(Kind::reviewing));
        }

        std::optional<Kind> quitIn;
        QuitWhenSettled quit(*rig.state, [&] { quitIn = rig.phase(); });
        quit.request();
        QCOMPARE(quitIn.has_value(), atOnce);
        quit.request();
        QTRY_VERIFY_WITH_TIMEOUT(quitIn.has_value(), 3000);
        QCOMPARE(*quitIn, phaseAtQuit);
        QCOMPARE(rig.pastes(), pastes);
        QCOMPARE(rig.engine.isRunning(), false);
    }

    // A dictation that does not settle (no answer from the service) does not keep Orivox
    // from quitting.
    void quitGivesUpWaiting() {
        SpeechScript silent;
        silent.connections = {ConnectionScript{std::nullopt, {}, {scriptStep("sleep", 60000)}}};
        DictationRig rig(silent);
        QVERIFY(rig.startListening());
        rig.state->endDictation();
        QCOMPARE(rig.phase(), Kind::processing);
        int quits = 0;
        QuitWhenSettled quit(
            *rig.state, [&] { ++quits; }, 300);
        QTest::ignoreMessage(QtWarningMsg, "the dictation did not settle in time; quitting anyway");
        quit.request();
        QTest::qWait(100);
        QCOMPARE(quits, 0);
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 2000);
        QVERIFY(!quit.isWaiting());
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
