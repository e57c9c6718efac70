// The home screen and its blocks as a user meets them on the test desktop: each built from
// literal values in a window of its own, typed into and clicked with the real event path,
// grabbed (saved beside the test) and checked at known pixels and by what its items show.
#include "PixelChecks.h"
#include "WindowScene.h"
#include "core/qml/DictationKeys.h"
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "tests/support/TestEnvironment.h"
#include "windows/shared/KeyRoutes.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox;
using namespace orivox::test;

namespace {

const QSize homeSize(700, 540);

// A HomeView at rest with these inputs changed.
QString homeView(const QString& more = {}) {
    return QStringLiteral("HomeView {\n"
                          "    anchors.fill: parent\n"
                          "    phaseKind: PhaseKind.Idle\n"
                          "    idleInstruction: \"Press Ctrl+Alt+Space to speak\"\n"
                          "    activationMode: ActivationMode.TapToToggle\n"
                          "    failureMessage: \"\"\n"
                          "    shortcutName: \"Ctrl+Alt+Space\"\n"
                          "    isEnabled: true; hasDeepgramAPIKey: true\n"
                          "    microphoneReady: true; accessibilityReady: true\n"
                          "    fnHint: \"\"\n"
                          "    calmLevel: 0.5; speechPulse: 0.4; motionPhase: 1.2\n"
                          "    reduceMotion: false\n"
                          "    %1\n}")
        .arg(more);
}

QString text(const QQuickItem* item) {
    return item->property("text").toString();
}

QColor colour(const QQuickItem* item, const char* property = "color") {
    return QQmlProperty(const_cast<QQuickItem*>(item), QString::fromLatin1(property))
        .read()
        .value<QColor>();
}

// Types `text` into the window's focused item, key by key.
void type(QWindow& window, const char* text) {
    for (const char* c = text; *c; ++c)
        QTest::keyClick(&window, *c);
}

// The first item under `item` (or `item` itself) with this object name.
QQuickItem* findBelow(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) {
        return item;
    }
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findBelow(child, name)) {
            return found;
        }
    }
    return nullptr;
}

bool sameColour(const QColor& a, const QColor& b) {
    return distance(rgb(a), rgb(b)) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
}

} // namespace

class TestHomeViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // At rest an empty area shows the placeholder; one typed character hides it; an empty
    // area in reviewing, success or failure shows none.
    void placeholderFollowsTextAndPhase() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* placeholder = scene.find(QStringLiteral("surfacePlaceholder"));
        QQuickItem* editor = scene.find(QStringLiteral("practiceEditor"));
        QVERIFY(placeholder && editor);
        QVERIFY(placeholder->isVisible());
        QCOMPARE(text(placeholder), QStringLiteral("Click here, activate Orivox, and describe "
                                                   "what you want to build\u2026"));

        scene.click(scene.centreOf(editor));
        QTRY_VERIFY(editor->hasActiveFocus());
        QTest::keyClick(&scene.window(), Qt::Key_A);
        QCOMPARE(text(editor), QStringLiteral("a"));
        QTRY_VERIFY(!placeholder->isVisible());
        QTest::keyClick(&scene.window(), Qt::Key_Backspace);
        QTRY_VERIFY(placeholder->isVisible());

        for (const int phase : {PhaseKind::Reviewing, PhaseKind::Success, PhaseKind::Failure}) {
            scene.set("phaseKind", phase);
            QTRY_VERIFY2(!placeholder->isVisible(), qPrintable(QString::number(phase)));
            scene.set("phaseKind", int(PhaseKind::Idle));
            QTRY_VERIFY(placeholder->isVisible());
        }
    }

    // The phase is in the accessibility tree as a status whose name is what the card says,
    // and changes with the phase (a screen reader hears the change).
    void phaseIsAStatusForScreenReaders() {
        QAccessible::setActive(true);
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QAccessibleInterface* status =
            QAccessible::queryAccessibleInterface(scene.find(QStringLiteral("phaseTitle")));
        QVERIFY(status);
        QCOMPARE(status->role(), QAccessible::StatusBar);
        QCOMPARE(status->text(QAccessible::Name),
                 QStringLiteral("Press Ctrl+Alt+Space to speak. Your prompt will appear at the "
                                "active cursor"));
        scene.set("phaseKind", int(PhaseKind::Listening));
        QTRY_VERIFY(status->text(QAccessible::Name).startsWith(QStringLiteral("Listening.")));
        scene.set("failureMessage", QStringLiteral("No speech was transcribed"));
        scene.set("phaseKind", int(PhaseKind::Failure));
        QTRY_COMPARE(status->text(QAccessible::Name),
                     QStringLiteral("Needs attention. No speech was transcribed"));
    }

    // Tab in the practice area goes on to the next control instead of typing a tab, and
    // the area is reached again with Shift+Tab: the keyboard never gets stuck in it.
    void tabLeavesThePracticeArea() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* editor = scene.find(QStringLiteral("practiceEditor"));
        QVERIFY(editor);
        QVERIFY(editor->property("activeFocusOnTab").toBool());
        scene.click(scene.centreOf(editor));
        QTRY_VERIFY(editor->hasActiveFocus());
        type(scene.window(), "abc");
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(!editor->hasActiveFocus());
        QCOMPARE(text(editor), QStringLiteral("abc"));
        QTest::keyClick(&scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(editor->hasActiveFocus());
        QCOMPARE(text(editor), QStringLiteral("abc"));
    }

    // The history list: each entry's time, outcome and words; a long one cut to three lines
    // until "Show all"; Copy and the search reach the caller.
    void historyListShowsEntries() {
        const QString longText = QStringLiteral(
            "Add a retry to the upload, and log every failure with the file name and the HTTP "
            "status so that we can see which uploads fail and why, and make sure the retry waits "
            "longer each time, up to a minute, then gives up after five attempts with a clear "
            "message to the user about what went wrong and what they can do about it now");
        WindowScene scene;
        LOAD_WINDOW_SCENE(
            scene,
            QStringLiteral("HistoryList {\n"
                           "    width: 640; keeping: true; totalCount: 2\n"
                           "    model: ListModel {\n"
                           "        ListElement { text: \"%1\"; timeText: \"14:05\";"
                           " outcome: \"Paste failed\"; problem: true }\n"
                           "        ListElement { text: \"Rename the loader\";"
                           " timeText: \"3 Dec, 09:12\"; outcome: \"Inserted\"; problem: false }\n"
                           "    }\n}")
                .arg(longText),
            QSize(680, 420));
        QQuickItem* list = scene.view();
        QList<QQuickItem*> entries;
        for (QQuickItem* child : list->childItems()) {
            if (child->objectName() == QLatin1String("historyEntry")) {
                entries.append(child);
            }
        }
        QCOMPARE(entries.size(), 2);
        QVERIFY(!scene.find(QStringLiteral("historyEmpty"))->isVisible());
        QQuickItem* first = entries[0];
        QCOMPARE(text(findBelow(first, QStringLiteral("historyTime"))), QStringLiteral("14:05"));
        QQuickItem* outcome = findBelow(first, QStringLiteral("historyOutcome"));
        QCOMPARE(text(outcome), QStringLiteral("Paste failed"));
        QVERIFY(sameColour(colour(outcome), OrivoxTheme::orange()));
        QQuickItem* words = findBelow(first, QStringLiteral("historyText"));
        QVERIFY(words->property("truncated").toBool());
        QCOMPARE(words->property("lineCount").toInt(), 3);
        // The short one is whole, with nothing to open.
        QVERIFY(!findBelow(entries[1], QStringLiteral("historyExpand"))->isVisible());

        QQuickItem* expand = findBelow(first, QStringLiteral("historyExpand"));
        QVERIFY(expand->isVisible());
        scene.click(scene.centreOf(expand));
        QTRY_VERIFY(words->property("lineCount").toInt() > 3);
        QVERIFY(!words->property("truncated").toBool());
        QCOMPARE(text(expand), QStringLiteral("Show less"));
        scene.window().grabWindow().save(
            QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views/history.png"));

        QSignalSpy copies(list, SIGNAL(copyRequested(int)));
        scene.click(scene.centreOf(findBelow(entries[1], QStringLiteral("historyCopy"))));
        QTRY_COMPARE(copies.count(), 1);
        QCOMPARE(copies.first().first().toInt(), 1);

        QSignalSpy searches(list, SIGNAL(searchChanged(QString)));
        QQuickItem* search = scene.find(QStringLiteral("historySearch"));
        scene.click(scene.centreOf(search));
        QTRY_VERIFY(search->hasActiveFocus());
        type(scene.window(), "retry");
        QCOMPARE(searches.last().first().toString(), QStringLiteral("retry"));
    }

    void historyListSaysWhyItIsEmpty_data() {
        QTest::addColumn<bool>("keeping");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing yet") << true << 0 << "What you dictate shows up here";
        QTest::newRow("history off") << false << 0 << "History is off";
        QTest::newRow("no match") << true << 4 << "No dictation holds these words";
    }

    void historyListSaysWhyItIsEmpty() {
        QFETCH(bool, keeping);
        QFETCH(int, total);
        QFETCH(QString, says);
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene,
                          QStringLiteral("HistoryList { width: 640; keeping: %1; totalCount: %2;"
                                         " model: ListModel {} }")
                              .arg(keeping ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(total),
                          QSize(680, 200));
        QQuickItem* empty = scene.find(QStringLiteral("historyEmpty"));
        QVERIFY(empty->isVisible());
        QVERIFY2(text(empty).startsWith(says), qPrintable(text(empty)));
        // Searching needs something to search.
        QCOMPARE(scene.find(QStringLiteral("historySearch"))->isVisible(), total > 0);
    }

    // "Clear" is off while the area is empty; clearing empties it and leaves the keyboard
    // focus in it, so the next dictation or keystroke lands there.
    void clearEmptiesTheAreaAndKeepsTheFocus() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* clear = scene.find(QStringLiteral("clearButton"));
        QQuickItem* editor = scene.find(QStringLiteral("practiceEditor"));
        QVERIFY(clear && editor);
        QVERIFY(!clear->isEnabled());

        // A click on the disabled button does nothing and takes no focus.
        scene.click(scene.centreOf(clear));
        QVERIFY(!clear->hasActiveFocus());

        scene.click(scene.centreOf(editor));
        QTRY_VERIFY(editor->hasActiveFocus());
        type(scene.window(), "Add a retry");
        QCOMPARE(text(editor), QStringLiteral("Add a retry"));
        QVERIFY(clear->isEnabled());

        scene.click(scene.centreOf(clear));
        QTRY_COMPARE(text(editor), QString());
        QVERIFY(editor->hasActiveFocus());
        QVERIFY(!clear->isEnabled());
        QCOMPARE(scene.view()->property("scratchpad").toString(), QString());
        // The focus is really there: typing goes on into the area.
        type(scene.window(), "next");
        QCOMPARE(text(editor), QStringLiteral("next"));

        // Also when the focus was elsewhere (on the settings link, by Tab) before clearing.
        scene.find(QStringLiteral("settingsLink"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(!editor->hasActiveFocus());
        scene.click(scene.centreOf(clear));
        QTRY_VERIFY(editor->hasActiveFocus());
        QCOMPARE(text(editor), QString());
    }

    // The area is 112 to 126 points high whatever it holds; a long text scrolls inside it
    // and the line being typed stays in view.
    void longTextScrollsInsideTheArea() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* surface = scene.find(QStringLiteral("practiceArea"));
        QQuickItem* editor = scene.find(QStringLiteral("practiceEditor"));
        QCOMPARE(surface->height(), 112.0);
        scene.click(scene.centreOf(editor));
        QTRY_VERIFY(editor->hasActiveFocus());
        for (int line = 0; line < 8; ++line) {
            type(scene.window(), "line");
            QTest::keyClick(&scene.window(), Qt::Key_Return);
        }
        type(scene.window(), "last");
        QCOMPARE(surface->height(), 126.0);
        const QRectF caret = editor->property("cursorRectangle").toRectF();
        const QRectF shown = editor->mapRectToItem(surface, caret);
        QVERIFY2(
            shown.top() >= 0 && shown.bottom() <= surface->height(),
            qPrintable(QStringLiteral("caret at %1..%2").arg(shown.top()).arg(shown.bottom())));
        QVERIFY(caret.top() > surface->height());
        QTRY_VERIFY(!scene.find(QStringLiteral("surfacePlaceholder"))->isVisible());
        scene.grab(QStringLiteral("home-long-text"));
    }

    // Clicks on the placeholder and on the motion layer reach the editor.
    void clicksThroughTheLayersFocusTheEditor() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* editor = scene.find(QStringLiteral("practiceEditor"));
        QQuickItem* placeholder = scene.find(QStringLiteral("surfacePlaceholder"));
        QQuickItem* link = scene.find(QStringLiteral("settingsLink"));
        scene.click(scene.pointOf(placeholder, QPointF(20, 8)));
        QTRY_VERIFY(editor->hasActiveFocus());

        link->forceActiveFocus(Qt::TabFocusReason);
        scene.set("phaseKind", int(PhaseKind::Listening));
        QQuickItem* layer = scene.find(QStringLiteral("surfaceMotionLayer"));
        QTRY_VERIFY(layer->isVisible() && layer->opacity() > 0.99);
        scene.click(scene.centreOf(layer));
        QTRY_VERIFY(editor->hasActiveFocus());
    }

    // Listening: the accent border, thicker, and the waveform at the bottom; processing: the
    // glow instead and the thin neutral border; idle: the layer leaves.
    void surfaceFollowsThePhase() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* border = scene.find(QStringLiteral("surfaceBorder"));
        QQuickItem* layer = scene.find(QStringLiteral("surfaceMotionLayer"));
        QQuickItem* waveform = scene.find(QStringLiteral("surfaceWaveform"));
        QQuickItem* glow = scene.find(QStringLiteral("surfaceGlow"));
        QQuickItem* surface = scene.find(QStringLiteral("practiceArea"));
        QVERIFY(border && layer && waveform && glow && surface);
        const QColor neutral = QColor::fromRgbF(1, 1, 1, 0.07f);
        QColor accent = OrivoxPalette::accent();
        accent.setAlphaF(0.58f);
        QVERIFY(!layer->isVisible());
        QVERIFY(sameColour(colour(border, "border.color"), neutral));
        QCOMPARE(QQmlProperty::read(border, QStringLiteral("border.width")).toDouble(), 0.5);

        scene.set("phaseKind", int(PhaseKind::Listening));
        QTRY_VERIFY(sameColour(colour(border, "border.color"), accent));
        QTRY_COMPARE(QQmlProperty::read(border, QStringLiteral("border.width")).toDouble(), 1.0);
        QTRY_VERIFY(layer->isVisible() && layer->opacity() > 0.999);
        QVERIFY(waveform->isVisible());
        QVERIFY(!glow->isVisible());
        // At the bottom of the area: 9 points above its bottom edge, 46 high, centred.
        const QRectF layerRect = layer->mapRectToItem(surface, QRectF(0, 0, 1, layer->height()));
        QTRY_COMPARE(layerRect.bottom(), surface->height() - 9);
        QCOMPARE(scene.centreOf(waveform).x(), scene.centreOf(surface).x());
        const QImage listening = scene.grab(QStringLiteral("home-listening"));

        scene.set("phaseKind", int(PhaseKind::Processing));
        QTRY_VERIFY(sameColour(colour(border, "border.color"), neutral));
        QTRY_VERIFY(glow->isVisible());
        QVERIFY(!waveform->isVisible());
        QVERIFY(layer->isVisible());

        scene.set("phaseKind", int(PhaseKind::Idle));
        QTRY_VERIFY(!layer->isVisible());
        // What leaves is the glow (not a waveform flashing up on the way out).
        QVERIFY(scene.find(QStringLiteral("surfaceMotion"))->property("processing").toBool());
        const QImage idle = scene.grab(QStringLiteral("home-idle"));

        // On screen: the border's left edge, halfway down, is accent while listening and a
        // faint grey at rest.
        const QPointF edge = surface->mapToScene(QPointF(0.5, surface->height() / 2));
        const Rgb lit = pixel(listening, edge);
        const Rgb rest = pixel(idle, edge);
        QVERIFY2(lit.b > lit.g + 0.06 && lit.r > lit.g + 0.03, qPrintable(describe(lit)));
        QVERIFY2(std::abs(rest.b - rest.g) < 0.03, qPrintable(describe(rest)));
    }

    void tilesAndEngineRowSayReadyOrSetup_data() {
        QTest::addColumn<bool>("ready");
        QTest::newRow("ready") << true;
        QTest::newRow("not ready") << false;
    }

    void tilesAndEngineRowSayReadyOrSetup() {
        QFETCH(bool, ready);
        const QString flag = ready ? QStringLiteral("true") : QStringLiteral("false");
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene,
                          homeView(QStringLiteral("Component.onCompleted: { microphoneReady = %1; "
                                                  "accessibilityReady = %1; hasDeepgramAPIKey = "
                                                  "%1 }")
                                       .arg(flag)),
                          homeSize);
        const QString word = ready ? QStringLiteral("Ready") : QStringLiteral("Setup");
        const QColor status = ready ? OrivoxPalette::success() : OrivoxTheme::textSecondary();
        const QColor symbol = ready ? OrivoxPalette::accent() : OrivoxTheme::textSecondary();
        for (const char* name : {"microphoneTile", "accessibilityTile"}) {
            QQuickItem* tile = scene.find(QString::fromLatin1(name));
            QVERIFY(tile);
            QQuickItem* statusText = nullptr;
            QQuickItem* symbolItem = nullptr;
            for (QQuickItem* item : tile->findChildren<QQuickItem*>()) {
                if (item->objectName() == QStringLiteral("tileStatus"))
                    statusText = item;
                if (item->objectName() == QStringLiteral("tileSymbol"))
                    symbolItem = item;
            }
            QVERIFY(statusText && symbolItem);
            QCOMPARE(text(statusText), word);
            QVERIFY(sameColour(colour(statusText), status));
            QVERIFY(sameColour(colour(symbolItem), symbol));
        }
        QQuickItem* engine = scene.find(QStringLiteral("engineStatus"));
        QCOMPARE(text(engine), word);
        QVERIFY(sameColour(colour(engine), status));
        QCOMPARE(scene.find(QStringLiteral("microphoneTile"))->height(), 46.0);
        QCOMPARE(scene.find(QStringLiteral("engineRow"))->height(), 54.0);
        scene.grab(ready ? QStringLiteral("home-ready") : QStringLiteral("home-setup"));
    }

    // Switched off, the pill reads "Paused" with a secondary dot; on, "Active" with a
    // success dot.
    void pillFollowsTheSwitch() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(
            scene, homeView(QStringLiteral("Component.onCompleted: isEnabled = false")), homeSize);
        QQuickItem* pill = scene.find(QStringLiteral("statusPillText"));
        QQuickItem* dot = scene.find(QStringLiteral("statusDot"));
        QCOMPARE(text(pill), QStringLiteral("Paused"));
        QVERIFY(sameColour(colour(dot), OrivoxTheme::textSecondary()));
        scene.set("isEnabled", true);
        QCOMPARE(text(pill), QStringLiteral("Active"));
        QVERIFY(sameColour(colour(dot), OrivoxPalette::success()));
    }

    // The ready card shows the phase's texts as HomeTexts computes them.
    void readyCardShowsThePhase() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QQuickItem* title = scene.find(QStringLiteral("phaseTitle"));
        QQuickItem* subtitle = scene.find(QStringLiteral("phaseSubtitle"));
        QCOMPARE(text(title), QStringLiteral("Press Ctrl+Alt+Space to speak"));
        QCOMPARE(text(scene.find(QStringLiteral("keyCapText"))), QStringLiteral("Ctrl+Alt+Space"));
        scene.set("failureMessage", QStringLiteral("No speech was transcribed"));
        scene.set("phaseKind", int(PhaseKind::Failure));
        QCOMPARE(text(title), QStringLiteral("Needs attention"));
        QCOMPARE(text(subtitle), QStringLiteral("No speech was transcribed"));
        scene.set("activationMode", int(ActivationModeKey::HoldToSpeak));
        scene.set("phaseKind", int(PhaseKind::Listening));
        QCOMPARE(text(title), QStringLiteral("Listening"));
        QCOMPARE(text(subtitle), QStringLiteral("Release when you're finished"));
        // The key that inserts the reviewed prompt is the user's shortcut, not Fn.
        scene.set("phaseKind", int(PhaseKind::Reviewing));
        QCOMPARE(text(subtitle),
                 QStringLiteral("Press Ctrl+Alt+Space to insert or Escape to cancel"));
    }

    // Without a usable Fn the line shows, with the recorder beside it; with Fn, neither.
    void fnLineOffersTheRecorder() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene,
                          homeView(QStringLiteral(
                              "shortcutRecorder: Component { Rectangle { objectName: "
                              "\"stubRecorder\"; width: 120; height: 26; color: \"teal\" } }")),
                          homeSize);
        QQuickItem* row = scene.find(QStringLiteral("fnHintRow"));
        QVERIFY(!row->isVisible());
        QCOMPARE(row->height(), 0.0);
        QVERIFY(!scene.find(QStringLiteral("stubRecorder")));

        const QString hint = QStringLiteral("No keyboard on this desktop reports Fn: choose "
                                            "another shortcut");
        scene.set("fnHint", hint);
        QVERIFY(row->isVisible());
        QCOMPARE(text(scene.find(QStringLiteral("fnHint"))), hint);
        QQuickItem* recorder = nullptr;
        QTRY_VERIFY((recorder = scene.find(QStringLiteral("stubRecorder"))) != nullptr);
        QVERIFY(recorder->isVisible());
        // On the line's right, inside the card.
        const QRectF inRow = recorder->mapRectToItem(row, QRectF(0, 0, 120, 26));
        QCOMPARE(inRow.right(), row->width());
        scene.grab(QStringLiteral("home-fn-line"));

        scene.set("fnHint", QString());
        QVERIFY(!row->isVisible());
        QTRY_VERIFY(!scene.find(QStringLiteral("stubRecorder")));
    }

    // Under the tiles: what serves the shortcut where that is worth saying, in the usual
    // colour; where input access is missing, with its fix, in the warning colour. None on
    // X11 with everything granted.
    void keyRouteNoteUnderTheTiles() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), QSize(700, 900));
        QQuickItem* note = scene.find(QStringLiteral("keyRouteNote"));
        QVERIFY(note);
        QVERIFY(!note->isVisible());
        const QString bound = KeyRoutes::shortcutSentence(
            {platform::ShortcutRoute::Kind::portal, {}, QStringLiteral("Ctrl+Alt+Space"), {}},
            QStringLiteral("Ctrl+Alt+Space"));
        scene.set("keyRouteNote", bound);
        QVERIFY(note->isVisible());
        QCOMPARE(text(note), bound);
        QCOMPARE(colour(note).rgba(), OrivoxTheme::textSecondary().rgba());
        // Below the Accessibility tile, not over it.
        const QQuickItem* tile = scene.find(QStringLiteral("accessibilityTile"));
        // The column places it at its next polish.
        QTRY_VERIFY(note->mapRectToScene(QRectF(0, 0, note->width(), note->height())).top() >=
                    tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())).bottom());
        scene.grab(QStringLiteral("home-key-route"));

        scene.set("accessibilityReady", false);
        QCOMPARE(colour(note).rgba(), OrivoxTheme::orange().rgba());
        scene.grab(QStringLiteral("home-key-route-missing"));
    }

    void settingsLinkAsksForTheSettings() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), homeSize);
        QSignalSpy requested(scene.view(), SIGNAL(settingsRequested()));
        QQuickItem* link = scene.find(QStringLiteral("settingsLink"));
        QCOMPARE(text(link), QStringLiteral("Settings"));
        scene.click(scene.centreOf(link));
        QTRY_COMPARE(requested.count(), 1);
    }

    // The content keeps to 760 points, centred, in a wide window.
    void contentIsCentredUpToItsWidth() {
        WindowScene scene;
        LOAD_WINDOW_SCENE(scene, homeView(), QSize(1000, 600));
        QQuickItem* card = scene.find(QStringLiteral("readyCard"));
        const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QCOMPARE(r.width(), 760.0);
        QCOMPARE(r.left(), 120.0);
    }
};

QTEST_MAIN(TestHomeViews)
#include "tst_home_views.moc"
