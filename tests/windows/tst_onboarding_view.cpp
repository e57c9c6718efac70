// The first-run setup as a user meets it, on the test desktop: the real OnboardingView over
// an AppState with an in-memory keyring and permissions the test grants, driven with the
// mouse and the keyboard. Screenshots of every step are left in output/views/.
#include "core/AppState.h"
#include "core/qml/AppStateSingleton.h"
#include "input/ShortcutRecorder.h"
#include "overlay/brand/OrivoxPalette.h"
#include "platform/AppIdentity.h"
#include "platform/KeyEvent.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeEventMonitors.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TestEnvironment.h"
#include "windows/setup/OnboardingFlow.h"
#include "windows/shared/FnKeyCheck.h"
#include "windows/shared/PermissionChecks.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <mutex>

// Drives the onboarding view in a real window and checks what a user would see, hear or trigger.
// Each test builds a Scene, which puts AppState, the permission checks and the Fn check over fakes
// and installs them as process-wide instances for the QML side. The test then calls load(), acts
// through click() and type(), which reach items by object name, and uses settle() where a check
// needs the step transition to be over. Stored keys, refusals and missing permissions have to be
// arranged before load(). Because the instances are process-wide, only one Scene may be alive at a
// time.
Q_IMPORT_QML_PLUGIN(Orivox_BrandPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_CorePlugin)
Q_IMPORT_QML_PLUGIN(Orivox_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Orivox_WindowsPlugin)

using namespace orivox;
using namespace Qt::Literals::StringLiterals;

namespace {

// Permissions the test changes while the probes read them from their own thread.
class SwitchedPermissions final : public platform::Permissions {
public:
    // Returns a copy made under the lock, so a probe gets the flag and its guidance text from the
    // same set() call, never half of each.
    platform::PermissionStatus microphone() override {
        const std::scoped_lock lock(m_mutex);
        return m_microphone;
    }
    platform::PermissionStatus accessibility() override {
        const std::scoped_lock lock(m_mutex);
        return m_accessibility;
    }
    // A fixed answer with no shared state behind it, so it needs no lock; set() does not affect
    // it.
    platform::PermissionStatus functionKey() override { return {true, {}}; }
    // Both statuses change under one lock, but the getters lock separately: a probe that is
    // between its two reads may still combine an old microphone status with a new accessibility
    // one. A denied status carries the text the permission step shows as guidance, a granted one
    // carries none.
    void set(bool microphone, bool accessibility) {
        const std::scoped_lock lock(m_mutex);
        m_microphone = {microphone, microphone ? QString() : u"No microphone was found."_s};
        m_accessibility = {accessibility,
                           accessibility ? QString() : u"Join the input group to use Fn."_s};
    }

private:
    std::mutex m_mutex;
    // Both start granted, so tests that never call set() see a machine with nothing missing.
    platform::PermissionStatus m_microphone{true, {}};
    platform::PermissionStatus m_accessibility{true, {}};
};

// Where the key lives in the fake store. Seeding and checking both go through this pair, so they
// cannot drift apart.
const QPair<QString, QString> keyItem{platform::applicationIdentifier, u"deepgramAPIKey"_s};

// Member order matters here. Members are destroyed in reverse, so the objects built over the fakes
// (state, checks, fnCheck) go before the fakes they were given, and the QML item goes before the
// window and engine it came from.
struct Scene {
    test::FakeDefaultsStore defaults;
    test::FakeSecretStore secrets;
    SwitchedPermissions permissions;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PermissionChecks> checks;
    // A machine with no input devices at all: Fn cannot reach Orivox.
    QTemporaryDir noInputDevices;
    std::unique_ptr<FnKeyCheck> fnCheck;
    // What the shortcut recorder hears.
    test::FakeEventMonitors monitors;
    // Raised by the callback given to ShortcutRecorder, so a test can tell that recording ended
    // without a beep.
    int beeps = 0;
    QQuickView view;
    // Owned here and not by the window: setParentItem() in load() sets only the visual parent,
    // which does not delete its children.
    std::unique_ptr<QQuickItem> root;
    // The view's finish() calls.
    std::unique_ptr<QSignalSpy> finishSpy;
    QString error;

    explicit Scene(bool storedKey) {
        // Seeded before AppState exists, so that its keyring read, which load() waits for, cannot
        // miss the item.
        if (storedKey)
            secrets.items.insert(keyItem, "dg-test-key-earlier");
        state =
            std::make_unique<AppState>(AppState::Environment{&defaults, KeychainStore(secrets)});
        checks = std::make_unique<PermissionChecks>(permissions);
        // Starts from the process's own environment and replaces only the device directory, with
        // an empty one.
        platform::KeysEnvironment keys = platform::KeysEnvironment::fromProcess();
        keys.inputDevicesDirectory = noInputDevices.path();
        fnCheck = std::make_unique<FnKeyCheck>(*state, keys);
        // Installed before load() creates the view, so its bindings find these instances from the
        // first evaluation on.
        AppStateSingleton::setInstance(state.get());
        PermissionChecks::setInstance(checks.get());
        FnKeyCheck::setInstance(fnCheck.get());
        // The callback captures this Scene, so the destructor has to replace it before the Scene
        // is gone.
        ShortcutRecorder::setEnvironment(&monitors, [this] { ++beeps; });
    }
    // The spy and the view go first, while the instances they may still use are set. The global
    // pointers are cleared next, and only then do the members they point to die.
    ~Scene() {
        finishSpy.reset();
        root.reset();
        AppStateSingleton::setInstance(nullptr);
        PermissionChecks::setInstance(nullptr);
        FnKeyCheck::setInstance(nullptr);
        ShortcutRecorder::setEnvironment(nullptr, {});
    }

    // Returns false with the reason in error, for LOAD to print. If the window merely fails to
    // become active, error stays empty.
    bool load() {
        // Until the keyring has answered, the key step could not tell a stored key from a missing
        // one, and tests would depend on timing.
        if (!QTest::qWaitFor([&] { return state->keyringRead().isFinished(); }, 5000)) {
            error = u"the keyring read did not finish"_s;
            return false;
        }
        view.setColor(OrivoxPalette::background());
        view.resize(700, 540);
        view.setPosition(30, 30);
        // Built from a string, so the view is found through its module import, as in the
        // application. The component may go at the end of this function; the created item stays
        // with root.
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Orivox.Windows\nOnboardingView {}\n", QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) {
            error = component.errorString();
            return false;
        }
        // The item is known here only as a QQuickItem, which has no finish() to point at, so the
        // signal is named by string.
        finishSpy = std::make_unique<QSignalSpy>(root.get(), SIGNAL(finish()));
        // The item is not set through the window's own source, so the window does not size it; it
        // is fitted by hand.
        root->setSize(view.size());
        root->setParentItem(view.contentItem());
        view.show();
        view.requestActivate();
        // Items report active focus only in an active window, and several tests check exactly
        // that.
        return QTest::qWaitForWindowActive(&view);
    }

    // Needs a successful load(), since root is null before it.
    [[nodiscard]] OnboardingFlow* flow() const { return root->findChild<OnboardingFlow*>(); }

    // The visible item named `name` (items of steps that are not shown are skipped).
    [[nodiscard]] QQuickItem* find(const QString& name) const {
        // Stays null when no visible item has the name, which tests use as their check that
        // something is not shown.
        QQuickItem* found = nullptr;
        walk(root.get(), name, found);
        return found;
    }
    // Climbs the visual parents up to the top. Only visibility counts: an item faded to opacity 0
    // still passes, which is why settle() looks at opacity itself.
    static bool shown(const QQuickItem* item) {
        for (; item; item = item->parentItem())
            if (!item->isVisible())
                return false;
        return true;
    }
    // Depth first, and the first match wins; found doubles as the signal to stop. It follows
    // visual children, not QObject children, so it also reaches items whose QObject parent lies
    // elsewhere.
    static void walk(QQuickItem* item, const QString& name, QQuickItem*& found) {
        if (found)
            return;
        if (item->objectName() == name && shown(item)) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child, name, found);
    }
    // In window coordinates, which serve both for mouse events and for looking up pixels in a
    // grabbed image.
    [[nodiscard]] QPoint centreOf(const QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        // A failure here leaves only this helper. The test is marked as failed but carries on with
        // its next line.
        QVERIFY2(item, qPrintable(name));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(item));
    }
    // Typed key by key into the window's focused item.
    void type(const QString& text) {
        // Only Latin-1 text can be typed: toLatin1() turns other characters into 0.
        for (const QChar c : text)
            QTest::keyClick(&view, c.toLatin1());
    }
    [[nodiscard]] QString textOf(const QString& name) const {
        QQuickItem* item = find(name);
        // A missing item yields a readable marker instead of an empty string, so a failed
        // comparison says which name was not shown.
        return item ? item->property("text").toString() : u"<not shown: %1>"_s.arg(name);
    }
    // False for a missing item as well as a disabled one, so a negated check alone does not prove
    // that the item is there.
    [[nodiscard]] bool enabledOf(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->isEnabled();
    }
    // Waits until the step's transition has settled.
    bool settle(int step) {
        // For settle(1) after "Continue": the flow must be at 1, the parent of keyStep must rest
        // at x 0 and be opaque, and the parents of the other three steps must be hidden. Returns
        // false if that does not happen within 5 seconds.
        return QTest::qWaitFor(
            [&] {
                if (flow()->step() != step)
                    return false;
                for (const QString& name :
                     {u"welcomeStep"_s, u"keyStep"_s, u"permissionsStep"_s, u"testStep"_s}) {
                    // Looks at hidden items too, unlike find(), because the steps that should have
                    // gone must be checked as well.
                    QQuickItem* item = root->findChild<QQuickItem*>(name);
                    if (!item)
                        return false;
                    const QQuickItem* slot = item->parentItem();
                    const bool current = name == stepNames[step];
                    // Opacity is compared with a small margin, as an animated value may stop a
                    // hair below 1.
                    if (current && (slot->x() != 0 || slot->opacity() < 0.999))
                        return false;
                    if (!current && slot->isVisible())
                        return false;
                }
                return true;
            },
            5000);
    }
    // The result of saving is not checked, so an unwritable folder costs the screenshot but does
    // not fail the test.
    QImage grab(const QString& name) {
        QImage image = view.grabWindow();
        const QString folder = QStringLiteral(ORIVOX_TEST_OUTPUT_DIR "/views");
        QDir().mkpath(folder);
        image.save(u"%1/%2.png"_s.arg(folder, name));
        return image;
    }
    // Indexed by the flow's step number, so the order must match the flow's: 0 is the welcome
    // step, 3 the practice step.
    static inline const QStringList stepNames{u"welcomeStep"_s, u"keyStep"_s, u"permissionsStep"_s,
                                              u"testStep"_s};
};

// A macro and not a function, so that a failed load returns from the test itself.
#define LOAD(scene) QVERIFY2((scene).load(), qPrintable((scene).error))

// How far a pixel's colour is from another, as the largest channel difference.
int distance(QColor a, QColor b) {
    // For example (10, 20, 30) against (12, 50, 25) differs by 2, 30 and 5, which gives 30. Alpha
    // is ignored.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

} // namespace

class TestOnboardingView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the tests; if a check fails here, Qt Test runs none of them.
    void initTestCase() {
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        test::installTranslation();
    }

    void newUserWalksThroughEveryStep();
    void keyStoredInAnEarlierRunLetsTheUserGoOnAtOnce();
    void refusedSaveShowsTheKeyringsWordsAndStays();
    void blankKeyFieldIgnoresReturn_data();
    void blankKeyFieldIgnoresReturn();
    void permissionStepPollsOnlyWhileShown();
    void practiceAreaTakesTheFocusAfterTheTransition();
    void whereFnCannotBeReadTheStepOffersAnotherShortcut();
    void consoleLinkOpensTheConsoleInTheBrowser_data();
    void consoleLinkOpensTheConsoleInTheBrowser();
};

void TestOnboardingView::newUserWalksThroughEveryStep() {
    Scene s(false);
    LOAD(s);
    QVERIFY(s.settle(0));
    QVERIFY(!s.find(u"backButton"_s));
    QCOMPARE(s.textOf(u"mainButton"_s), u"Continue"_s);
    // The keyboard starts on "Continue".
    QTRY_VERIFY(s.find(u"mainButton"_s)->hasActiveFocus());
    QCOMPARE(s.textOf(u"welcomeTitle"_s), u"Speak. Structure. Ship."_s);
    const QImage welcome = s.grab(u"onboarding-0-welcome"_s);

    // The capsules at known places: the first long and accent, the others short and dim.
    QList<QQuickItem*> capsules;
    // find() would return only the first capsule, so all are gathered from the row, skipping
    // children with another name.
    for (QQuickItem* item : s.find(u"progress"_s)->childItems())
        if (item->objectName() == u"progressCapsule"_s)
            capsules.append(item);
    QCOMPARE(capsules.size(), 4);
    QCOMPARE(capsules[0]->width(), 22.0);
    QCOMPARE(capsules[1]->width(), 7.0); // the spring has come to rest
    const QColor background = OrivoxPalette::background();
    // The image is indexed with window coordinates, which fits a device pixel ratio of 1. The
    // limits leave room for blending at the edges of the colours.
    QVERIFY(distance(welcome.pixelColor(s.centreOf(capsules[0])), OrivoxPalette::accent()) < 24);
    const QColor dim = welcome.pixelColor(s.centreOf(capsules[2]));
    QVERIFY(distance(dim, OrivoxPalette::accent()) > 40);
    // Dim means told apart from the background, by more than 4, yet still close to it, by less
    // than 40.
    QVERIFY(distance(dim, background) > 4 && distance(dim, background) < 40);

    s.click(u"mainButton"_s);
    QVERIFY(s.settle(1));
    QVERIFY(s.find(u"backButton"_s));
    QCOMPARE(s.textOf(u"pageTitle"_s), u"Connect Deepgram."_s);
    QVERIFY(!s.enabledOf(u"mainButton"_s));
    QVERIFY(!s.enabledOf(u"saveKeyButton"_s));
    QCOMPARE(s.textOf(u"keyStatus"_s), u"A Deepgram key is required to transcribe"_s);
    // settle() does not watch the capsules, whose springs may still be moving, so the swapped
    // widths are waited for with a tolerance.
    QTRY_VERIFY(std::abs(capsules[1]->width() - 22) < 0.01);
    QTRY_VERIFY(std::abs(capsules[0]->width() - 7) < 0.01);
    s.click(u"mainButton"_s); // disabled: stays
    // Gives a wrongly accepted click time to take effect before the step is checked.
    QTest::qWait(100);
    QCOMPARE(s.flow()->step(), 1);
    s.grab(u"onboarding-1-key"_s);

    // The field has the focus once the step has appeared: the user pastes and presses Return.
    QQuickItem* field = s.find(u"keyField"_s);
    QTRY_VERIFY(field->hasActiveFocus());
    // Two spaces, 11 characters and one space make the 14 dots expected below; the keyring must
    // receive only the 11.
    s.type(u"  dg-test-key "_s);
    QVERIFY(s.enabledOf(u"saveKeyButton"_s));
    // Typed as dots, never shown.
    QCOMPARE(field->property("displayText").toString().count(u'\u2022'), 14);
    QTest::keyClick(&s.view, Qt::Key_Return);
    // The keyring is written off the main thread; the step follows its answer.
    QTRY_VERIFY(s.state->hasDeepgramAPIKey());
    QCOMPARE(s.secrets.items.value(keyItem), "dg-test-key");
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(s.textOf(u"keyStatus"_s), u"Deepgram key saved securely"_s);
    QCOMPARE(s.find(u"keyStatusSymbol"_s)->property("name").toString(), u"checkmark.circle.fill"_s);
    QCOMPARE(s.textOf(u"saveKeyButton"_s), u"Replace Key"_s);
    QVERIFY(s.enabledOf(u"mainButton"_s));
    s.grab(u"onboarding-1-key-saved"_s);

    s.click(u"mainButton"_s);
    QVERIFY(s.settle(2));
    QCOMPARE(s.textOf(u"pageTitle"_s), u"Two permissions. Nothing more."_s);
    // Waited for, because the probes answer from another thread.
    QTRY_VERIFY(s.find(u"allowedLabel"_s));
    s.grab(u"onboarding-2-permissions"_s);

    // Back and forth keeps what was typed in the practice area and the stored key.
    s.click(u"backButton"_s);
    QVERIFY(s.settle(1));
    QVERIFY(s.enabledOf(u"mainButton"_s));
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(2));
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(3));
    QCOMPARE(s.textOf(u"pageTitle"_s), u"Try your first prompt."_s);
    QCOMPARE(s.textOf(u"mainButton"_s), u"Start Using Orivox"_s);
    QVERIFY(s.find(u"practiceHint"_s));
    QVERIFY(!s.find(u"readyLabel"_s));
    s.grab(u"onboarding-3-first-prompt"_s);

    // Finishing needs no dictation, and happens once.
    QCOMPARE(s.finishSpy->size(), 0);
    s.click(u"mainButton"_s);
    QCOMPARE(s.finishSpy->size(), 1);
}

void TestOnboardingView::keyStoredInAnEarlierRunLetsTheUserGoOnAtOnce() {
    Scene s(true);
    LOAD(s);
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(1));
    QVERIFY(s.enabledOf(u"mainButton"_s));
    QCOMPARE(s.textOf(u"saveKeyButton"_s), u"Replace Key"_s);
    QCOMPARE(s.textOf(u"keyStatus"_s), u"Deepgram key saved securely"_s);
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(2));
}

void TestOnboardingView::refusedSaveShowsTheKeyringsWordsAndStays() {
    Scene s(false);
    // Set before the save is attempted. The test looks only for the message, not for the number.
    s.secrets.addError = platform::SecretStoreError{4, u"The keyring is locked"_s};
    LOAD(s);
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(1));
    // Clicking gives the field the focus at once, without waiting for the step to hand it over.
    s.click(u"keyField"_s);
    s.type(u"dg-test-key"_s);
    s.click(u"saveKeyButton"_s);
    QTRY_VERIFY(s.textOf(u"keyStatus"_s).contains(u"The keyring is locked"_s));
    const QString status = s.textOf(u"keyStatus"_s);
    // An error message must not repeat the secret that was typed.
    QVERIFY(!status.contains(u"dg-test-key"_s));
    // The field keeps the key for another try; the flow waits for a stored key.
    QCOMPARE(s.find(u"keyField"_s)->property("text").toString(), u"dg-test-key"_s);
    QVERIFY(!s.enabledOf(u"mainButton"_s));
    QVERIFY(s.secrets.items.isEmpty());
    s.grab(u"onboarding-1-key-refused"_s);
}

void TestOnboardingView::blankKeyFieldIgnoresReturn_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << u"    "_s;
}

void TestOnboardingView::blankKeyFieldIgnoresReturn() {
    QFETCH(QString, typed);
    Scene s(false);
    LOAD(s);
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(1));
    s.click(u"keyField"_s);
    s.type(typed);
    QVERIFY(!s.enabledOf(u"saveKeyButton"_s));
    // Return and the keypad's Enter are different keys in Qt, so both are tried.
    QTest::keyClick(&s.view, Qt::Key_Return);
    QTest::keyClick(&s.view, Qt::Key_Enter);
    // A save would run off the main thread, so it gets a moment to show up before the store is
    // checked.
    QTest::qWait(50);
    QVERIFY(s.secrets.items.isEmpty());
    QCOMPARE(s.textOf(u"keyStatus"_s), u"A Deepgram key is required to transcribe"_s);
    // Blank input is ignored, not cleared: the four spaces are still in the field.
    QCOMPARE(s.find(u"keyField"_s)->property("text").toString(), typed);
    QCOMPARE(s.flow()->step(), 1);
    QVERIFY(!s.state->hasDeepgramAPIKey());
}

void TestOnboardingView::permissionStepPollsOnlyWhileShown() {
    Scene s(true);
    // Before load(), so that even the first probe finds both missing.
    s.permissions.set(false, false);
    LOAD(s);
    QVERIFY(!s.checks->isPolling());
    s.click(u"mainButton"_s);
    // No settle() in between: the step changes on the click itself, and the stored key leaves the
    // button enabled on the key step.
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(2));
    QVERIFY(s.checks->isPolling());
    // The missing label below proves something only once a probe has answered.
    QTRY_VERIFY(s.checks->known());
    QVERIFY(!s.find(u"allowedLabel"_s));

    // "Allow" says what is missing and how to get it.
    QQuickItem* row = s.find(u"accessibilityRow"_s);
    QQuickItem* allow = nullptr;
    // Searches inside this row only, as find() would return the first allowButton of the whole
    // view, which may belong to another row.
    for (QQuickItem* item : row->findChildren<QQuickItem*>())
        if (item->objectName() == u"allowButton"_s)
            allow = item;
    QVERIFY(allow);
    QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.centreOf(allow));
    QTRY_COMPARE(s.textOf(u"permissionGuidance"_s), u"Join the input group to use Fn."_s);
    s.grab(u"onboarding-2-permissions-missing"_s);

    // Granted outside Orivox: the rows follow within about a second, without a click.
    s.permissions.set(true, true);
    QElapsedTimer sinceGranted;
    sinceGranted.start();
    QTRY_VERIFY_WITH_TIMEOUT(s.find(u"microphoneRow"_s)->property("granted").toBool() &&
                                 s.find(u"accessibilityRow"_s)->property("granted").toBool(),
                             3000);
    QVERIFY(!s.find(u"permissionGuidance"_s));

    // A hidden window polls nothing; shown again, it does.
    s.view.hide();
    QTRY_VERIFY(!s.checks->isPolling());
    s.view.show();
    QTRY_VERIFY(s.checks->isPolling());
    s.click(u"backButton"_s);
    // Changing steps switches polling within the click, so these checks do not wait, unlike those
    // after hiding and showing the window.
    QVERIFY(!s.checks->isPolling());
    s.click(u"mainButton"_s);
    QVERIFY(s.checks->isPolling());
    s.click(u"mainButton"_s);
    QVERIFY(!s.checks->isPolling());
    // Gone with the view, the poll stops too.
    s.click(u"backButton"_s);
    QVERIFY(s.checks->isPolling());
    // The checks outlive the view, so the view has to end its polling as it is destroyed.
    s.root.reset();
    QVERIFY(!s.checks->isPolling());
}

void TestOnboardingView::practiceAreaTakesTheFocusAfterTheTransition() {
    Scene s(true);
    LOAD(s);
    for (int step = 1; step <= 2; ++step) {
        s.click(u"mainButton"_s);
        QVERIFY(s.settle(step));
    }
    s.click(u"mainButton"_s);
    QElapsedTimer sinceStep;
    sinceStep.start();
    // Deliberately without settle(), which would use up the very time this test measures.
    QCOMPARE(s.flow()->step(), 3);
    QQuickItem* editor = s.find(u"practiceEditor"_s);
    QVERIFY(editor);
    QVERIFY(!editor->hasActiveFocus());
    // A timer never fires early: until 0.3 s it cannot have the focus.
    QTest::qWait(200);
    // On a busy machine the 200 ms wait can end later than 300 ms, when the focus may rightly have
    // moved; the check is then skipped instead of failing.
    if (sinceStep.elapsed() < 300)
        QVERIFY(!editor->hasActiveFocus());
    QTRY_VERIFY_WITH_TIMEOUT(editor->hasActiveFocus(), 3000);
    // The clock started after the click returned, so the measured time can only be shorter than
    // the real delay, never longer.
    QVERIFY2(sinceStep.elapsed() >= 330, qPrintable(QString::number(sinceStep.elapsed())));

    // Typing lands there, and the hint turns into "Orivox is ready".
    s.type(u"hello"_s);
    QTRY_VERIFY(s.find(u"readyLabel"_s));
    QVERIFY(!s.find(u"practiceHint"_s));
    QTRY_VERIFY(!s.find(u"surfacePlaceholder"_s));
    s.grab(u"onboarding-3-first-prompt-ready"_s);
}

void TestOnboardingView::whereFnCannotBeReadTheStepOffersAnotherShortcut() {
    Scene s(true);
    LOAD(s);
    for (int step = 1; step <= 3; ++step) {
        s.click(u"mainButton"_s);
        QVERIFY(s.settle(step));
    }
    // Fn alone, on a machine whose input devices report no Fn: one line says so, with the
    // recorder beside it.
    QVERIFY(s.find(u"fnHint"_s));
    QVERIFY2(s.textOf(u"fnHint"_s).contains(u"Fn"_s), qPrintable(s.textOf(u"fnHint"_s)));
    QVERIFY(!s.textOf(u"fnHint"_s).contains(u'\n'));
    s.grab(u"onboarding-3-first-prompt-no-fn"_s);

    // The user records Control+Option+Space right here.
    s.click(u"setupShortcutRecorder"_s);
    QTRY_VERIFY(s.state->isCapturingShortcut());
    // Sent through the fake monitors and not the window, because that is where the recorder
    // listens in this Scene.
    const platform::KeyEvent press{platform::KeyEvent::Type::keyDown, platform::KeyCode::space,
                                   platform::ModifierFlag::control | platform::ModifierFlag::option,
                                   false};
    QVERIFY(s.monitors.dispatchLocal(press));
    const DictationShortcut chosen(
        platform::KeyCode::space,
        {DictationShortcut::Modifiers::control, DictationShortcut::Modifiers::option});
    QTRY_COMPARE(s.state->shortcut(), chosen);
    QVERIFY(!s.state->isCapturingShortcut());
    QCOMPARE(s.beeps, 0);

    // It works here: the line goes, and the key cap names the new shortcut.
    QTRY_VERIFY(!s.find(u"fnHint"_s));
    // Nothing has been typed yet, so the practice hint with its key cap is still the one on show.
    QCOMPARE(s.find(u"practiceHint"_s)->findChild<QQuickItem*>(u"keyCapText"_s)->property("text"),
             QVariant(chosen.displayName()));
    s.grab(u"onboarding-3-first-prompt-new-shortcut"_s);
}

// Clicked, or pressed through the screen reader's action.
void TestOnboardingView::consoleLinkOpensTheConsoleInTheBrowser_data() {
    QTest::addColumn<bool>("pressAction");
    QTest::newRow("click") << false;
    QTest::newRow("press action") << true;
}

void TestOnboardingView::consoleLinkOpensTheConsoleInTheBrowser() {
    QFETCH(bool, pressAction);
    // A stand-in for xdg-open, first on PATH, writes the address it was handed. One for
    // every row: Qt remembers the opener it found first.
    static QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString record = bin.filePath(u"opened.txt"_s);
    // Otherwise the file left by the first row would satisfy the second row's wait before anything
    // was opened.
    QFile::remove(record);
    QFile script(bin.filePath(u"xdg-open"_s));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Writes to a .part file and renames it, so once the record exists it is complete. Each
    // argument goes on a line of its own.
    script.write(
        u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n"_s.arg(record)
            .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The second row finds the directory already in front and does not add it again.
    if (!qgetenv("PATH").startsWith(bin.path().toLocal8Bit() + ':'))
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    // Nothing else may be asked first.
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");

    Scene s(false);
    LOAD(s);
    s.click(u"mainButton"_s);
    QVERIFY(s.settle(1));
    if (pressAction) {
        QAccessibleInterface* link =
            QAccessible::queryAccessibleInterface(s.find(u"consoleLink"_s));
        // Both are checked before use, as a missing item or one without actions would give a null
        // pointer.
        QVERIFY(link && link->actionInterface());
        QVERIFY(link->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        s.click(u"consoleLink"_s);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 5000);
    QFile opened(record);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    // The one line also proves there was a single argument; a second would have added another
    // line.
    QCOMPARE(opened.readAll(), QByteArray("https://console.deepgram.com\n"));
    // The link does not move the flow.
    QCOMPARE(s.flow()->step(), 1);
}

QTEST_MAIN(TestOnboardingView)
#include "tst_onboarding_view.moc"
