// The setup's step logic and texts, as the view shows them: which buttons each step offers
// with and without a stored key, where the flow may go, the progress capsules, the key
// step's status row and the words that name the platform.
#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "services/KeychainStore.h"
#include "windows/setup/OnboardingFlow.h"
#include "windows/shared/PlatformWords.h"

#include <QSignalSpy>
#include <QTest>

using namespace orivox;
using namespace Qt::Literals::StringLiterals;

class TestOnboardingFlow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void navigationOnEachStep_data();
    void navigationOnEachStep();
    void walkingThroughNeedsAStoredKeyOnlyOnTheKeyStep();
    void capsulesFollowTheStep_data();
    void capsulesFollowTheStep();
    void pageTexts_data();
    void pageTexts();
    void keyStatusRow();
    void blankKeysAreNeverSaved_data();
    void blankKeysAreNeverSaved();
    void platformWordsNameNoOtherPlatform();
    void textsFollowTheRecordedShortcut();
    void keyringThatCannotBeReadIsSaid();
};

void TestOnboardingFlow::navigationOnEachStep_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<bool>("back");
    QTest::addColumn<QString>("mainTitle");
    QTest::addColumn<bool>("mainEnabled");
    for (const bool key : {false, true}) {
        const char* k = key ? "with key" : "without key";
        QTest::addRow("welcome, %s", k) << 0 << key << false << u"Continue"_s << true;
        // Only here does the flow wait for a key.
        QTest::addRow("key, %s", k) << 1 << key << true << u"Continue"_s << key;
        QTest::addRow("permissions, %s", k) << 2 << key << true << u"Continue"_s << true;
        QTest::addRow("first prompt, %s", k) << 3 << key << true << u"Start Using Orivox"_s << true;
    }
}

void TestOnboardingFlow::navigationOnEachStep() {
    QFETCH(int, step);
    QFETCH(bool, hasKey);
    QFETCH(bool, back);
    QFETCH(QString, mainTitle);
    QFETCH(bool, mainEnabled);
    QCOMPARE(onboarding::showsBack(step), back);
    QCOMPARE(onboarding::mainButtonTitle(step), mainTitle);
    QCOMPARE(onboarding::mainButtonEnabled(step, hasKey), mainEnabled);

    // The object the view reads says the same once it stands on that step.
    OnboardingFlow flow;
    flow.setHasStoredKey(true);
    while (flow.step() < step)
        flow.goOn();
    flow.setHasStoredKey(hasKey);
    QCOMPARE(flow.step(), step);
    QCOMPARE(flow.backVisible(), back);
    QCOMPARE(flow.mainButtonTitle(), mainTitle);
    QCOMPARE(flow.mainButtonEnabled(), mainEnabled);
}

void TestOnboardingFlow::walkingThroughNeedsAStoredKeyOnlyOnTheKeyStep() {
    OnboardingFlow flow;
    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    QSignalSpy steps(&flow, &OnboardingFlow::stepChanged);
    QSignalSpy state(&flow, &OnboardingFlow::stateChanged);

    flow.goBack(); // nothing before the welcome
    QCOMPARE(flow.step(), 0);
    flow.goOn();
    QCOMPARE(flow.step(), 1);
    flow.goOn(); // no key yet: stays
    flow.goOn();
    QCOMPARE(flow.step(), 1);
    QCOMPARE(steps.size(), 1);

    state.clear();
    flow.setHasStoredKey(true);
    QVERIFY(!state.isEmpty()); // the button's enabled state is bound to it
    QVERIFY(flow.mainButtonEnabled());
    flow.goOn();
    QCOMPARE(flow.step(), 2);
    QVERIFY(flow.showsPermissions());
    flow.goBack();
    QCOMPARE(flow.step(), 1);
    QVERIFY(!flow.showsPermissions());
    flow.goOn();
    flow.goOn();
    QCOMPARE(flow.step(), 3);
    QVERIFY(finished.isEmpty());

    // Leaving the last step finishes, once per press, and the step stays where it is.
    flow.goOn();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(flow.step(), 3);

    // A key removed meanwhile does not hold the user on the other steps.
    flow.setHasStoredKey(false);
    flow.goOn();
    QCOMPARE(finished.size(), 2);
    flow.goBack();
    QCOMPARE(flow.step(), 2);
    flow.goBack();
    flow.goBack();
    QCOMPARE(flow.step(), 0);
    flow.goOn();
    flow.goOn();
    QCOMPARE(flow.step(), 1);
}

void TestOnboardingFlow::capsulesFollowTheStep_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected"); // per capsule: C current (filled), F filled, . empty
    QTest::newRow("welcome") << 0 << u"C..."_s;
    QTest::newRow("key") << 1 << u"FC.."_s;
    QTest::newRow("permissions") << 2 << u"FFC."_s;
    QTest::newRow("first prompt") << 3 << u"FFFC"_s;
}

void TestOnboardingFlow::capsulesFollowTheStep() {
    QFETCH(int, step);
    QFETCH(QString, expected);
    QString shown;
    for (int i = 0; i < onboarding::stepCount; ++i) {
        const bool filled = onboarding::capsuleFilled(i, step);
        const bool current = onboarding::capsuleCurrent(i, step);
        QVERIFY(!current || filled);
        shown += current ? u'C' : filled ? u'F' : u'.';
    }
    QCOMPARE(shown, expected);
}

void TestOnboardingFlow::pageTexts_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    const int tap = ActivationModeKey::TapToToggle;
    const int hold = ActivationModeKey::HoldToSpeak;
    QTest::newRow("welcome has its own layout") << 0 << tap << QString() << QString();
    QTest::newRow("key") << 1 << tap << u"Connect Deepgram."_s << platformWords::setupKeySubtitle();
    QTest::newRow("permissions")
        << 2 << hold << u"Two permissions. Nothing more."_s
        << u"Orivox listens only after you activate it and uses Accessibility to insert text "
           "into the app you're using."_s;
    QTest::newRow("first prompt, tap")
        << 3 << tap << u"Try your first prompt."_s
        << u"Click below, press Ctrl+Alt+Space, and speak. Press Ctrl+Alt+Space again when "
           "you're done."_s;
    QTest::newRow("first prompt, hold")
        << 3 << hold << u"Try your first prompt."_s
        << u"Click below, hold Ctrl+Alt+Space, and speak. Release Ctrl+Alt+Space when you're "
           "done."_s;
}

void TestOnboardingFlow::pageTexts() {
    QFETCH(int, step);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QCOMPARE(onboarding::pageTitle(step), title);
    QCOMPARE(onboarding::pageSubtitle(step, ActivationModeKey::Mode(mode), u"Ctrl+Alt+Space"_s),
             subtitle);
    QCOMPARE(onboarding::practiceHint(ActivationModeKey::Mode(mode)),
             mode == ActivationModeKey::HoldToSpeak ? u"Hold to speak"_s : u"Press to start"_s);
}

void TestOnboardingFlow::keyStatusRow() {
    OnboardingFlow flow;
    QCOMPARE(flow.keyStatusText(), u"A Deepgram key is required to transcribe"_s);
    QCOMPARE(flow.keyStatusSymbol(), u"key.horizontal"_s);
    QCOMPARE(flow.keyButtonTitle(), u"Save Key"_s);

    // A refused save shows the keyring's words as they are, as an error: the warning
    // symbol and colour, never the check.
    QVERIFY(!flow.recordKeySave(u"The keyring is locked"_s));
    QCOMPARE(flow.keyStatusText(), u"The keyring is locked"_s);
    QCOMPARE(flow.keyStatusSymbol(), u"exclamationmark.circle.fill"_s);
    QCOMPARE(flow.keyStatusColor(), OrivoxTheme::orange());
    flow.setHasStoredKey(true);
    QCOMPARE(flow.keyStatusSymbol(), u"exclamationmark.circle.fill"_s);
    flow.setHasStoredKey(false);
    QVERIFY(!flow.mainButtonEnabled() || flow.step() != onboarding::apiKey);

    QVERIFY(flow.recordKeySave(QString()));
    flow.setHasStoredKey(true);
    QCOMPARE(flow.keyStatusText(), u"Deepgram key saved securely"_s);
    QCOMPARE(flow.keyStatusSymbol(), u"checkmark.circle.fill"_s);
    QCOMPARE(flow.keyStatusColor(), OrivoxPalette::success());
    QCOMPARE(flow.keyButtonTitle(), u"Replace Key"_s);

    // A key stored in an earlier run reads as saved before anything was typed.
    OnboardingFlow later;
    later.setHasStoredKey(true);
    QCOMPARE(later.keyStatusText(), u"Deepgram key saved securely"_s);
    QCOMPARE(later.keyButtonTitle(), u"Replace Key"_s);
}

void TestOnboardingFlow::blankKeysAreNeverSaved_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("saves");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << u"   "_s << false;
    QTest::newRow("tabs and newlines") << u"\t\n \r\n"_s << false;
    QTest::newRow("no-break space") << u"\u00a0"_s << false;
    QTest::newRow("key in white space") << u"  dg-test-key\n"_s << true;
    QTest::newRow("one character") << u"k"_s << true;
}

void TestOnboardingFlow::blankKeysAreNeverSaved() {
    QFETCH(QString, text);
    QFETCH(bool, saves);
    QCOMPARE(OnboardingFlow::canSaveKey(text), saves);
}

void TestOnboardingFlow::platformWordsNameNoOtherPlatform() {
    for (const QString& text :
         {platformWords::welcomeIntroduction(false, u"Fn"_s),
          platformWords::welcomeIntroduction(true, u"Fn"_s), platformWords::setupKeySubtitle(),
          platformWords::setupAccessibilityNote()}) {
        for (const auto& word : {u"Mac"_s, u"Keychain"_s, u"Xcode"_s})
            QVERIFY2(!text.contains(word), qPrintable(text));
    }
    QVERIFY(platformWords::setupKeySubtitle().endsWith(u"in the system keyring."_s));
    QVERIFY(platformWords::welcomeIntroduction(false, u"Fn"_s)
                .startsWith(u"Press Fn anywhere on your desktop."_s));
    QVERIFY(
        platformWords::setupAccessibilityNote().contains(u"input group, log out and back in"_s));
}

// A shortcut recorded on the first-prompt step (or before the setup) is the key every step
// tells the user to press; none of them goes on saying Fn.
void TestOnboardingFlow::textsFollowTheRecordedShortcut() {
    OnboardingFlow flow;
    flow.setShortcutName(u"Fn"_s);
    QVERIFY(flow.welcomeIntroduction().startsWith(u"Press Fn anywhere"_s));
    while (flow.step() != onboarding::firstPrompt) {
        flow.setHasStoredKey(true);
        flow.goOn();
    }
    QVERIFY(flow.pageSubtitle().contains(u"press Fn,"_s));

    QSignalSpy changed(&flow, &OnboardingFlow::stateChanged);
    flow.setShortcutName(u"Ctrl+Alt+Space"_s);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(flow.pageSubtitle(), u"Click below, press Ctrl+Alt+Space, and speak. Press "
                                  "Ctrl+Alt+Space again when you're done."_s);
    QVERIFY(flow.welcomeIntroduction().startsWith(u"Press Ctrl+Alt+Space anywhere"_s));
    flow.setActivationMode(ActivationModeKey::HoldToSpeak);
    QVERIFY(flow.welcomeIntroduction().startsWith(u"Hold Ctrl+Alt+Space anywhere"_s));
    QVERIFY(!flow.pageSubtitle().contains(u"Fn"_s));
}

// A locked keyring says so instead of "required"; with no keyring running at all the key
// step does not hold the user, who could not store a key there anyway.
void TestOnboardingFlow::keyringThatCannotBeReadIsSaid() {
    OnboardingFlow flow;
    flow.goOn();
    QCOMPARE(flow.step(), int(onboarding::apiKey));
    QVERIFY(!flow.mainButtonEnabled());
    flow.setKeyringProblem(u"The system keyring is locked. Unlock it"_s);
    QCOMPARE(flow.keyStatusText(), u"The system keyring is locked. Unlock it"_s);
    QVERIFY(!flow.mainButtonEnabled());

    flow.setKeyringProblem(KeychainStore::noServiceText);
    QCOMPARE(flow.keyStatusText(), KeychainStore::noServiceText);
    QVERIFY(flow.mainButtonEnabled());
    flow.goOn();
    QCOMPARE(flow.step(), int(onboarding::permissions));

    // Learnt from a save rather than at launch: the same.
    OnboardingFlow saving;
    saving.goOn();
    QVERIFY(!saving.recordKeySave(KeychainStore::noServiceText));
    QVERIFY(saving.mainButtonEnabled());
}

QTEST_GUILESS_MAIN(TestOnboardingFlow)
#include "tst_onboarding_flow.moc"
