// The settings window on the test desktop, over fakes: what its key row says and does, the
// activation cards and switches writing straight into AppState, the permission rows and
// their poll, and the window's one-at-a-time life. Screenshots go to output/views/.

#include "SettingsFixture.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "platform/desktop/Autostart.h"
#include "tests/overlay/PixelChecks.h"
#include "tests/support/TestEnvironment.h"
#include "windows/shared/PlatformWords.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox;
using orivox::test::SettingsFixture;

namespace {

const QString requiredText = QStringLiteral("Required for transcription");

// Whether any pixel in `area` (window points) is within a few units of `colour`.
bool showsColour(const QImage& image, const QRectF& area, const QColor& colour) {
    const test::Rgb expected = test::rgb(colour);
    for (int y = int(area.top()); y < int(area.bottom()); ++y) {
        for (int x = int(area.left()); x < int(area.right()); ++x) {
            if (test::distance(test::pixel(image, QPointF(x, y)), expected) <= 8.0 / 255) {
                return true;
            }
        }
    }
    return false;
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

private:
    struct KeyRow {
        QString status;
        QString symbol;
        // As 8-bit ARGB: QML keeps colours at that precision.
        QRgb colour = 0;
        QString button;
        bool buttonEnabled = false;
        bool removeShown = false;
        QRgb badge = 0;
        qsizetype fieldLength = 0;
    };

    static KeyRow keyRow(const SettingsFixture& f) {
        QQuickItem* status = f.find(QStringLiteral("keyStatus"));
        QQuickItem* button = f.find(QStringLiteral("keyButton"));
        return {status->property("text").toString(),
                f.find(QStringLiteral("keyStatusSymbol"))->property("name").toString(),
                f.find(QStringLiteral("keyStatusText"))->property("color").value<QColor>().rgba(),
                button->property("text").toString(),
                button->isEnabled(),
                f.find(QStringLiteral("removeButton"))->isVisible(),
                f.find(QStringLiteral("engineBadge"))->property("color").value<QColor>().rgba(),
                f.find(QStringLiteral("keyField"))->property("text").toString().size()};
    }

    static void typeKey(SettingsFixture& f, const QString& text) {
        QQuickItem* field = f.find(QStringLiteral("keyField"));
        f.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::KeyAction::Click, f.window(), Qt::Key_unknown, c, {});
        }
    }

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // "Open at login" writes under the test's own configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(test::scratchDirectory() + "/config"));
    }

    // One fixed window at a time; polling only while it shows; closing gives everything
    // back, and the next window starts with an empty field and no message.
    void oneFixedWindowThatPollsOnlyWhileShown() {
        SettingsFixture f(QByteArray("dg-test-key"));
        QVERIFY(!f.checks->isPolling());
        QVERIFY(f.open());
        QQuickWindow* window = f.window();
        QCOMPARE(window->size(), SettingsWindowController::size);
        QCOMPARE(window->minimumSize(), SettingsWindowController::size);
        QCOMPARE(window->maximumSize(), SettingsWindowController::size);
        QCOMPARE(window->title(), QStringLiteral("Orivox Settings"));
        QVERIFY(f.checks->isPolling());

        f.controller->open();
        QCOMPARE(f.window(), window);
        QCOMPARE(QGuiApplication::topLevelWindows().count(window), 1);

        // Minimised, it shows nothing and polls nothing; opening it again brings it back.
        window->showMinimized();
        QTRY_VERIFY(!f.checks->isPolling());
        f.controller->open();
        QCOMPARE(f.window(), window);
        QTRY_VERIFY(f.checks->isPolling());
        QVERIFY(window->windowState() != Qt::WindowMinimized);

        f.click(f.find(QStringLiteral("removeButton")));
        QTRY_COMPARE(keyRow(f).status, QStringLiteral("Key removed"));

        QSignalSpy released(f.controller.get(), &SettingsWindowController::released);
        f.controller->close();
        QVERIFY(released.wait(3000));
        QVERIFY(!f.controller->isOpen());
        QVERIFY(!f.checks->isPolling());
        const int probes = f.checks->probesStarted();
        QTest::qWait(1300);
        QCOMPARE(f.checks->probesStarted(), probes);

        QVERIFY(f.open());
        QVERIFY(f.checks->isPolling());
        QCOMPARE(keyRow(f).status, requiredText);
        QCOMPARE(keyRow(f).fieldLength, 0);
    }

    void keyRowFollowsTheStoredKey_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("no key") << false;
        QTest::newRow("stored key") << true;
    }
    void keyRowFollowsTheStoredKey() {
        QFETCH(bool, stored);
        SettingsFixture f(stored ? std::optional(QByteArray("dg-test-key")) : std::nullopt);
        QVERIFY(f.open());
        const KeyRow row = keyRow(f);
        QCOMPARE(row.status, stored ? platformWords::keySaved() : requiredText);
        QCOMPARE(row.symbol, stored ? QStringLiteral("checkmark.circle.fill")
                                    : QStringLiteral("exclamationmark.circle"));
        const QRgb expected =
            (stored ? OrivoxPalette::success() : OrivoxTheme::textSecondary()).rgba();
        QCOMPARE(row.colour, expected);
        QCOMPARE(row.badge, expected);
        QCOMPARE(row.button, stored ? QStringLiteral("Replace") : QStringLiteral("Save"));
        QVERIFY(!row.buttonEnabled);
        QCOMPARE(row.removeShown, stored);
    }

    // Blank text keeps Save disabled, and Return in the field does nothing at all.
    void blankKeyIsNeverSaved_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing") << QString();
        QTest::newRow("spaces") << QStringLiteral("    ");
        QTest::newRow("no-break spaces") << QStringLiteral("\u00a0\u00a0");
    }
    void blankKeyIsNeverSaved() {
        QFETCH(QString, typed);
        SettingsFixture f;
        QVERIFY(f.open());
        typeKey(f, typed);
        QCOMPARE(keyRow(f).fieldLength, typed.size());
        QVERIFY(!keyRow(f).buttonEnabled);
        QTest::keyClick(f.window(), Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(f.secrets.items.isEmpty());
        QCOMPARE(keyRow(f).status, requiredText);
        QCOMPARE(keyRow(f).fieldLength, typed.size());
        QVERIFY(!f.state->hasDeepgramAPIKey());
    }

    // Return and the Save button save the same way: trimmed, field cleared, "saved".
    void savingTrimsClearsAndSaysSaved_data() {
        QTest::addColumn<bool>("withReturn");
        QTest::newRow("Return") << true;
        QTest::newRow("Save button") << false;
    }
    void savingTrimsClearsAndSaysSaved() {
        QFETCH(bool, withReturn);
        SettingsFixture f;
        QVERIFY(f.open());
        typeKey(f, QStringLiteral(" dg-test-key  "));
        QVERIFY(keyRow(f).buttonEnabled);
        if (withReturn) {
            QTest::keyClick(f.window(), Qt::Key_Return);
        } else {
            f.click(f.find(QStringLiteral("keyButton")));
        }
        // The keyring is written off the main thread; the row follows its answer.
        QTRY_VERIFY(f.state->hasDeepgramAPIKey());
        QCOMPARE(f.storedKey(), QStringLiteral("dg-test-key"));
        const KeyRow row = keyRow(f);
        QCOMPARE(row.status, platformWords::keySaved());
        QCOMPARE(row.symbol, QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(row.colour, OrivoxPalette::success().rgba());
        QCOMPARE(row.fieldLength, 0);
        QCOMPARE(row.button, QStringLiteral("Replace"));
        QVERIFY(!row.buttonEnabled);
        QVERIFY(row.removeShown);
    }

    void removingSaysRemovedAsMissing() {
        SettingsFixture f(QByteArray("dg-test-key"));
        QVERIFY(f.open());
        f.click(f.find(QStringLiteral("removeButton")));
        QTRY_VERIFY(!f.state->hasDeepgramAPIKey());
        QCOMPARE(f.storedKey(), QString());
        const KeyRow row = keyRow(f);
        QCOMPARE(row.status, QStringLiteral("Key removed"));
        QCOMPARE(row.symbol, QStringLiteral("exclamationmark.circle"));
        QCOMPARE(row.colour, OrivoxTheme::textSecondary().rgba());
        QVERIFY(!row.removeShown);
        QCOMPARE(row.button, QStringLiteral("Save"));
    }

    // The keyring's own words, verbatim; the typed text stays for another try.
    void refusedSaveShowsTheErrorAndKeepsTheText() {
        SettingsFixture f;
        f.secrets.addError = platform::SecretStoreError{7, QStringLiteral("Collection is locked")};
        QVERIFY(f.open());
        typeKey(f, QStringLiteral("dg-test-key"));
        QTest::keyClick(f.window(), Qt::Key_Return);
        const QString expected =
            KeychainStore::Error(7, QStringLiteral("Collection is locked")).description();
        QTRY_COMPARE(keyRow(f).status, expected);
        QVERIFY(expected.contains(QStringLiteral("Collection is locked")));
        QCOMPARE(keyRow(f).fieldLength, qsizetype(11));
        // An error, in the warning colour and symbol.
        QCOMPARE(keyRow(f).symbol, QStringLiteral("exclamationmark.circle.fill"));
        QCOMPARE(keyRow(f).colour, OrivoxTheme::orange().rgba());
        QVERIFY(!f.state->hasDeepgramAPIKey());
        QVERIFY(keyRow(f).buttonEnabled);
    }

    // Over a stored key, a keyring that stays locked refuses the new one: the old key is
    // still there and still shown as stored, and the refusal is an error, never the check.
    void lockedKeyringRefusalKeepsTheStoredKey() {
        SettingsFixture f(QByteArray("dg-old-key"));
        QVERIFY(f.open());
        QTRY_VERIFY(f.state->hasDeepgramAPIKey());
        f.secrets.locked = true;
        typeKey(f, QStringLiteral("dg-new-key"));
        QTest::keyClick(f.window(), Qt::Key_Return);
        QTRY_VERIFY(keyRow(f).status.contains(QStringLiteral("couldn't save")));
        QTRY_VERIFY(f.state->keyringRead().isFinished());
        QTest::qWait(100);
        const KeyRow row = keyRow(f);
        QVERIFY(f.state->hasDeepgramAPIKey());
        QCOMPARE(f.storedKey(), QStringLiteral("dg-old-key"));
        QCOMPARE(row.symbol, QStringLiteral("exclamationmark.circle.fill"));
        QCOMPARE(row.colour, OrivoxTheme::orange().rgba());
        QCOMPARE(row.button, QStringLiteral("Replace"));
        QVERIFY(row.removeShown);
    }

    // A stored shortcut the recorder refuses (Left alone) is not used: the settings say it
    // must be changed, in the warning colour, until one that works is set.
    void storedShortcutThatBreaksTypingMustBeChanged() {
        SettingsFixture f;
        f.state->setShortcut(DictationShortcut(0x7B, {}));
        QVERIFY(f.open());
        QQuickItem* caption = f.find(QStringLiteral("shortcutCaption"));
        QVERIFY(caption);
        QCOMPARE(caption->property("text").toString(),
                 ShortcutRecorder::storedRefusal(DictationShortcut(0x7B, {})));
        QVERIFY(caption->property("text").toString().startsWith(
            QStringLiteral("Choose another shortcut")));
        QCOMPARE(caption->property("color").value<QColor>().rgba(), OrivoxTheme::orange().rgba());
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views"));
        f.window()->grabWindow().save(
            QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/settings-stored-shortcut-refused.png"));
        f.state->setShortcut(DictationShortcut(0x7B, DictationShortcut::Modifiers::control));
        QTRY_COMPARE(caption->property("text").toString(),
                     QStringLiteral("Use Fn alone, a function key, or a key with modifiers"));
    }

    // On a desktop that binds the shortcut through its portal: the chord standing in for Fn,
    // what the desktop bound, what the recorder takes, how to cancel there, and what pastes;
    // the note follows the desktop's answers.
    void portalDesktopSaysWhatServesTheShortcut() {
        SettingsFixture f;
        f.monitors.desktopBinds = true;
        f.monitors.route = {
            platform::ShortcutRoute::Kind::portal, {}, QStringLiteral("Ctrl+Alt+Space"), {}};
        f.state->setChordDefault(DictationShortcut::chordDefaults().first());
        f.usePasteRoute(platform::PasteRoute::portal);
        QVERIFY(f.open());
        QQuickItem* note = f.find(QStringLiteral("shortcutRouteNote"));
        QVERIFY(note);
        QVERIFY(note->isVisible());
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("The desktop bound Ctrl+Alt+Space to Orivox through its "
                                "GlobalShortcuts portal. Change it in the desktop's shortcut "
                                "settings."));
        QCOMPARE(f.find(QStringLiteral("shortcutCaption"))->property("text").toString(),
                 QStringLiteral("Use a key held with Ctrl, Alt, Shift or Super"));
        QCOMPARE(f.find(QStringLiteral("shortcutRecorder"))->property("shortcutName").toString(),
                 QStringLiteral("Ctrl+Alt+Space"));
        QQuickItem* row = f.find(QStringLiteral("accessibilityRow"));
        QVERIFY(row->property("detail").toString().endsWith(
            QStringLiteral("Pastes through the desktop's RemoteDesktop portal.")));
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views"));
        f.window()->grabWindow().save(
            QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/settings-portal-desktop.png"));
        f.reveal(row);
        QTest::qWait(50);
        f.window()->grabWindow().save(
            QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/settings-portal-desktop-bottom.png"));

        f.monitors.setRoute({platform::ShortcutRoute::Kind::none,
                             QStringLiteral("the desktop already uses CTRL+ALT+space"),
                             {},
                             QStringLiteral("\u201cPeek at Desktop\u201d (KWin)")});
        QTRY_VERIFY(note->property("text").toString().startsWith(
            QStringLiteral("The desktop already uses Ctrl+Alt+Space for")));
    }

    // On X11 the shortcut simply works: no note, and the recorder's rule is the usual one.
    void x11SaysNothingAboutTheRoute() {
        SettingsFixture f;
        QVERIFY(f.open());
        QVERIFY(!f.find(QStringLiteral("shortcutRouteNote"))->isVisible());
        QVERIFY(f.find(QStringLiteral("accessibilityRow"))
                    ->property("detail")
                    .toString()
                    .endsWith(QStringLiteral("Pastes through XTest.")));
    }

    // A pasted text that cannot be a key (a line break inside, or far too long) is
    // refused on saving with words saying so; nothing reaches the keyring.
    void unfitPasteIsRefusedAndNothingStored_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("words");
        QTest::newRow("line break")
            << QStringLiteral("dg-first-key\ndg-second-key") << QStringLiteral("line break");
        QTest::newRow("control character")
            << QStringLiteral("dg-\x1b[0mkey") << QStringLiteral("line break");
        QTest::newRow("a whole page") << QString(600, u'k') << QStringLiteral("longer");
    }
    void unfitPasteIsRefusedAndNothingStored() {
        QFETCH(QString, pasted);
        QFETCH(QString, words);
        SettingsFixture f(QByteArray("dg-old-key"));
        QVERIFY(f.open());
        QTRY_VERIFY(f.state->hasDeepgramAPIKey());
        QQuickItem* field = f.find(QStringLiteral("keyField"));
        f.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // As a user pastes, through the clipboard: a typed Return would save instead.
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(f.window(), Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY(keyRow(f).fieldLength > 0);
        f.click(f.find(QStringLiteral("keyButton")));
        QTRY_VERIFY(keyRow(f).status.contains(words));
        const KeyRow row = keyRow(f);
        QCOMPARE(row.status, AppState::keyProblem(pasted));
        QCOMPARE(row.symbol, QStringLiteral("exclamationmark.circle.fill"));
        QCOMPARE(f.storedKey(), QStringLiteral("dg-old-key"));
        QVERIFY(f.state->hasDeepgramAPIKey());
        QVERIFY(row.fieldLength > 0); // kept, to be mended
    }

    // A card sets the mode (stored at once); the selected one again changes nothing; the
    // card under the pointer grows on its spring and shrinks back.
    void cardsSetTheModeAndGrowUnderThePointer() {
        SettingsFixture f;
        QVERIFY(f.open());
        QQuickItem* hold = f.find(QStringLiteral("holdCard"));
        QQuickItem* tap = f.find(QStringLiteral("tapCard"));
        QCOMPARE(f.state->activationMode(), ActivationMode::tapToToggle);
        f.click(hold);
        QTRY_COMPARE(f.state->activationMode(), ActivationMode::holdToSpeak);
        QCOMPARE(f.defaults.values.value(AppState::activationModeKey),
                 platform::DefaultsStore::Value(QStringLiteral("holdToSpeak")));
        QCOMPARE(f.state->statusMessage(), QStringLiteral("Hold Fn to speak"));
        QVERIFY(hold->property("selected").toBool());
        QVERIFY(!tap->property("selected").toBool());
        const int writes = f.defaults.writes;
        f.click(hold);
        QTRY_COMPARE(f.defaults.writes, writes + 1);
        QCOMPARE(f.state->activationMode(), ActivationMode::holdToSpeak);

        // The pointer rests on the hold card after the clicks.
        QTRY_COMPARE(hold->scale(), 1.012);
        QTest::mouseMove(f.window(), sceneRect(tap).center().toPoint());
        QTRY_COMPARE(tap->scale(), 1.012);
        QTRY_COMPARE(hold->scale(), 1.0);
        // On the way, not a jump.
        QTest::mouseMove(f.window(), sceneRect(hold).center().toPoint());
        QTest::qWait(30);
        QVERIFY(tap->scale() < 1.012 && tap->scale() > 1.0);
    }

    // While the recorder records, the key monitor is told to leave the shortcut alone;
    // a click elsewhere ends the recording and tells it again.
    void recordingRaisesTheCapturingFlag() {
        SettingsFixture f;
        QVERIFY(f.open());
        QQuickItem* recorder = f.find(QStringLiteral("shortcutRecorder"));
        QVERIFY(recorder);
        QCOMPARE(recorder->size(), QSizeF(122, 32));
        QVERIFY(!f.state->isCapturingShortcut());
        f.click(recorder);
        QTRY_VERIFY(f.state->isCapturingShortcut());
        f.click(f.find(QStringLiteral("keyField")));
        QTRY_VERIFY(!f.state->isCapturingShortcut());
        QCOMPARE(f.state->shortcut(), DictationShortcut());
    }

    // Each switch writes into AppState (and its store) at once.
    // The Speech panel is reached with Tab like the rest of the window, in reading order,
    // each control with a name a screen reader says; a chosen language other than English
    // turns the intent check switch off and out of reach.
    void speechPanelByKeyboardAndScreenReader() {
        SettingsFixture f;
        QCOMPARE(f.state->setVocabulary({QStringLiteral("Orivox")}), QString());
        QVERIFY(f.open());
        QQuickItem* first = f.find(QStringLiteral("microphoneChoice"));
        QVERIFY(first);
        first->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached{first->objectName()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(f.window(), Qt::Key_Tab);
            QQuickItem* focused = f.window()->activeFocusItem();
            QVERIFY(focused);
            reached.append(focused->objectName());
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(focused->objectName()));
        }
        // Add is left out while there is nothing to add: the next panel follows.
        QCOMPARE(reached.first(4), (QStringList{"microphoneChoice", "languageChoice",
                                                "removeVocabulary0", "vocabularyField"}));
        QVERIFY(reached.at(4) != QStringLiteral("addVocabulary"));
        QVERIFY(
            !f.find(QStringLiteral("speechPanel"))->isAncestorOf(f.window()->activeFocusItem()));
        // Tab leaves the text area instead of typing into it, both ways.
        QTest::keyClick(f.window(), Qt::Key_Backtab);
        QCOMPARE(f.window()->activeFocusItem()->objectName(), QStringLiteral("vocabularyField"));
        QTest::keyClick(f.window(), Qt::Key_Backtab);
        QCOMPARE(f.window()->activeFocusItem()->objectName(), QStringLiteral("removeVocabulary0"));
        QCOMPARE(f.find(QStringLiteral("vocabularyField"))->property("text").toString(), QString());

        // Arrows choose in a list that has the focus: Spanish is two below English (US).
        f.find(QStringLiteral("languageChoice"))->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem* intent = f.find(QStringLiteral("intentToggle"));
        QVERIFY(intent->isEnabled());
        QTest::keyClick(f.window(), Qt::Key_Down);
        QTest::keyClick(f.window(), Qt::Key_Down);
        QTRY_COMPARE(f.state->language(), QStringLiteral("es"));
        QTRY_VERIFY(!intent->isEnabled());
        QVERIFY(!intent->property("checked").toBool());
        QVERIFY(f.state->intentCheckEnabled()); // kept for when English comes back
    }

    // Tab through the whole window: every control that takes the focus inside the scrolled
    // part ends inside its viewport, whichever it is.
    void everyFocusedControlIsScrolledIntoView() {
        SettingsFixture f;
        QCOMPARE(f.state->setVocabulary({QStringLiteral("Orivox")}), QString());
        QVERIFY(f.open());
        auto* scroller = f.find(QStringLiteral("settingsScroll"));
        QVERIFY(scroller);
        QVERIFY2(scroller->property("contentHeight").toReal() > scroller->height(),
                 "the settings fit without scrolling: nothing to check");
        QQuickItem* first = f.find(QStringLiteral("microphoneChoice"));
        first->forceActiveFocus(Qt::TabFocusReason);
        QStringList outside;
        int inside = 0;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(f.window(), Qt::Key_Tab);
            QQuickItem* focused = f.window()->activeFocusItem();
            QVERIFY(focused);
            if (focused == first)
                break;
            if (!scroller->isAncestorOf(focused))
                continue;
            ++inside;
            QTest::qWait(50);
            // The last switch, as the window shows it (for the record).
            if (focused->objectName() == QStringLiteral("toggleSwitch"))
                f.window()->grabWindow().save(
                    QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/settings-focused-switch.png"));
            const QRectF r = focused->mapRectToItem(scroller, focused->boundingRect());
            if (r.top() < -0.5 || r.bottom() > scroller->height() + 0.5)
                outside.append(
                    QStringLiteral("%1 (%2, %3 in 0..%4)")
                        .arg(focused->objectName().isEmpty()
                                 ? QString::fromLatin1(focused->metaObject()->className())
                                 : focused->objectName())
                        .arg(r.top())
                        .arg(r.bottom())
                        .arg(scroller->height()));
        }
        QVERIFY(inside > 5);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }

    void switchesWriteThrough_data() {
        QTest::addColumn<QString>("toggle");
        QTest::newRow("enable") << QStringLiteral("enableToggle");
        QTest::newRow("intent check") << QStringLiteral("intentToggle");
        QTest::newRow("open at login") << QStringLiteral("openAtLoginToggle");
        QTest::newRow("keep history") << QStringLiteral("keepHistoryToggle");
        QTest::newRow("sound cues") << QStringLiteral("playSoundsToggle");
        QTest::newRow("restore clipboard") << QStringLiteral("restoreClipboardToggle");
    }
    void switchesWriteThrough() {
        QFETCH(QString, toggle);
        platform::Autostart autostart;
        QVERIFY(!autostart.setEnabled(false));
        SettingsFixture f;
        QVERIFY(f.open());
        QQuickItem* row = f.find(toggle);
        QQuickItem* control = SettingsFixture::findIn(row, QStringLiteral("toggleSwitch"));
        const bool before = row->property("checked").toBool();
        f.click(control);
        QTRY_COMPARE(row->property("checked").toBool(), !before);
        if (toggle == QStringLiteral("enableToggle")) {
            QVERIFY(!f.state->isEnabled());
        } else if (toggle == QStringLiteral("intentToggle")) {
            QVERIFY(!f.state->intentCheckEnabled());
            QCOMPARE(f.defaults.values.value(AppState::intentCheckEnabledKey),
                     platform::DefaultsStore::Value(false));
        } else if (toggle == QStringLiteral("keepHistoryToggle")) {
            QVERIFY(!f.state->keepHistory());
            QVERIFY(!f.history->keeping());
            QCOMPARE(f.defaults.values.value(AppState::keepHistoryKey),
                     platform::DefaultsStore::Value(false));
        } else if (toggle == QStringLiteral("playSoundsToggle")) {
            QVERIFY(f.state->playSounds());
            QCOMPARE(f.defaults.values.value(AppState::playSoundsKey),
                     platform::DefaultsStore::Value(true));
        } else if (toggle == QStringLiteral("restoreClipboardToggle")) {
            QVERIFY(f.state->restoreClipboard());
            QCOMPARE(f.defaults.values.value(AppState::restoreClipboardKey),
                     platform::DefaultsStore::Value(true));
        } else {
            QVERIFY(autostart.isEnabled());
            QVERIFY(QFile::exists(autostart.entryPath()));
            f.click(control);
            QTRY_VERIFY(!autostart.isEnabled());
            QVERIFY(!QFile::exists(autostart.entryPath()));
        }
    }

    // A screen reader's Toggle (and Press) action flips a switch as a click does; Qt 6.4's
    // own Switch drops both.
    void switchesAnswerTheScreenReadersActions() {
        SettingsFixture f;
        QVERIFY(f.open());
        QAccessible::setActive(true);
        QQuickItem* row = f.find(QStringLiteral("intentToggle"));
        QQuickItem* control = SettingsFixture::findIn(row, QStringLiteral("toggleSwitch"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Intent Check"));
        QVERIFY(accessible->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        QVERIFY(f.state->intentCheckEnabled());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(!f.state->intentCheckEnabled());
        QVERIFY(!row->property("checked").toBool());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(f.state->intentCheckEnabled());
    }

    // "Clear History" can be pressed once something is kept, and deletes the file.
    void clearHistoryDeletesTheFile() {
        SettingsFixture f;
        QVERIFY(f.open());
        QTRY_VERIFY(f.history->loaded().isFinished());
        QQuickItem* button = f.find(QStringLiteral("clearHistoryButton"));
        QVERIFY(button);
        QVERIFY(!button->isEnabled());
        f.history->record(QStringLiteral("words to lose"), DictationHistory::Outcome::inserted);
        f.history->record(QStringLiteral("more words"), DictationHistory::Outcome::cancelled);
        f.history->waitForWrites();
        QVERIFY(QFile::exists(f.historyPath()));
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(f.find(QStringLiteral("historyCount"))->property("text").toString(),
                 QStringLiteral("2 dictations kept"));
        f.click(button);
        QTRY_VERIFY(f.history->entries().isEmpty());
        f.history->waitForWrites();
        QVERIFY(!QFile::exists(f.historyPath()));
        QTRY_VERIFY(!button->isEnabled());
    }

    // A missing permission shows Allow; Allow reveals what exactly is missing; fixing it
    // shows within about a poll.
    void permissionRowsShowTheFixAndFollowThePoll_data() {
        QTest::addColumn<QString>("rowName");
        QTest::newRow("microphone") << QStringLiteral("microphoneRow");
        QTest::newRow("accessibility") << QStringLiteral("accessibilityRow");
    }
    void permissionRowsShowTheFixAndFollowThePoll() {
        QFETCH(QString, rowName);
        // No sound settings program to start from the test.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        SettingsFixture f;
        const QString guidance = QStringLiteral("Add yourself to the \"input\" group");
        if (rowName == QStringLiteral("microphoneRow")) {
            f.permissions.microphoneStatus = {false, guidance};
        } else {
            f.permissions.accessibilityStatus = {false, guidance};
        }
        QVERIFY(f.open());
        QTRY_VERIFY(f.checks->known());
        QQuickItem* row = f.find(rowName);
        QQuickItem* allow = SettingsFixture::findIn(row, QStringLiteral("allowButton"));
        QQuickItem* fix = SettingsFixture::findIn(row, QStringLiteral("permissionGuidance"));
        QQuickItem* symbol = SettingsFixture::findIn(row, QStringLiteral("permissionSymbol"));
        QTRY_VERIFY(allow->isVisible());
        QCOMPARE(symbol->property("name").toString(), QStringLiteral("circle.dashed"));
        QVERIFY(!fix->isVisible());
        f.click(allow);
        QTRY_VERIFY(fix->isVisible());
        QCOMPARE(fix->property("text").toString(), guidance);

        f.permissions.grantAll();
        QTRY_VERIFY_WITH_TIMEOUT(!allow->isVisible(), 2500);
        QCOMPARE(symbol->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(!fix->isVisible());
        qputenv("PATH", path);
    }

    // With a shortcut that holds Fn, the accessibility row needs Fn to be seen too, and
    // says that this is what is missing.
    void accessibilityNeedsFnWhenTheShortcutHoldsIt() {
        SettingsFixture f;
        f.permissions.functionKeyStatus = {false, QStringLiteral("Fn cannot be seen")};
        f.checks->setShortcutUsesFunctionKey(true);
        QVERIFY(f.open());
        QTRY_VERIFY(f.checks->known());
        QQuickItem* row = f.find(QStringLiteral("accessibilityRow"));
        QTRY_VERIFY(!row->property("isGranted").toBool());
        QCOMPARE(row->property("guidance").toString(), QStringLiteral("Fn cannot be seen"));
        f.checks->setShortcutUsesFunctionKey(false);
        QTRY_VERIFY(row->property("isGranted").toBool());
    }

    // A card built from literals, as any window may use it: its indicator, its name for
    // screen readers, and action() from a click and from Space.
    void activationCardFromLiterals_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void activationCardFromLiterals() {
        QFETCH(bool, selected);
        QQuickView view;
        view.resize(260, 130);
        QQmlComponent component(view.engine());
        component.setData(QStringLiteral("import QtQuick\nimport Orivox.Windows\n"
                                         "ActivationModeCard { x: 10; y: 10; width: 232; mode: 1; "
                                         "selected: %1; property int actions: 0; "
                                         "onAction: actions++ }\n")
                              .arg(selected ? "true" : "false")
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(card, qPrintable(component.errorString()));
        card->setParentItem(view.contentItem());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(SettingsFixture::findIn(card.get(), QStringLiteral("selectionIndicator"))
                     ->property("name")
                     .toString(),
                 selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        QCOMPARE(SettingsFixture::findIn(card.get(), QStringLiteral("modeSymbol"))
                     ->property("name")
                     .toString(),
                 QStringLiteral("hand.tap"));
        QCOMPARE(card->height(), 108.0);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(card.get());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name),
                 QStringLiteral("Hold to speak. Hold while speaking, release to finish"));
        QCOMPARE(accessible->state().checked, selected);

        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(120, 60));
        QTRY_COMPARE(card->property("actions").toInt(), 1);
        card->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_Space);
        QTRY_COMPARE(card->property("actions").toInt(), 2);
    }

    // The window with and without a key, as pictures; the key row's symbol is drawn in
    // the flag's colour.
    void screenshots_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("without-key") << false;
        QTest::newRow("with-key") << true;
    }
    void screenshots() {
        QFETCH(bool, stored);
        SettingsFixture f(stored ? std::optional(QByteArray("dg-test-key")) : std::nullopt);
        QVERIFY(f.open());
        QTRY_VERIFY(f.checks->known());
        const QString name = QStringLiteral("settings-%1").arg(QTest::currentDataTag());
        QImage top = f.window()->grabWindow();
        QDir().mkpath(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views"));
        top.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/%1-top.png").arg(name));
        COMPARE_PIXEL(top, QPointF(300, 10), test::rgb(OrivoxPalette::background()));

        QQuickItem* symbol = f.find(QStringLiteral("keyStatusSymbol"));
        f.reveal(f.find(QStringLiteral("permissionsPanel")));
        QTest::qWait(100);
        QImage bottom = f.window()->grabWindow();
        bottom.save(QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/%1-bottom.png").arg(name));
        const QRectF glyph = sceneRect(symbol);
        QCOMPARE(showsColour(bottom, glyph, OrivoxPalette::success()), stored);
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
