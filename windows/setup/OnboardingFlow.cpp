/*
 * Decides what the setup shows at each step and moves between the steps. The free functions
 * compute texts, colours and button states from plain arguments; the object holds the inputs and
 * the last save's outcome and passes them in at each read, so no result is cached. Both goOn() and
 * goBack() change the step through setStep(), which also starts the focus timer. The key is saved
 * by the caller, who reports the outcome to recordKeySave() and must set hasStoredKey separately,
 * since a reported success does not change that flag.
 */
#include "windows/setup/OnboardingFlow.h"

#include "overlay/brand/OrivoxPalette.h"
#include "overlay/brand/OrivoxTheme.h"
#include "services/KeychainStore.h"
#include "windows/shared/PlatformWords.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace orivox::onboarding {

QString pageTitle(int step) {
    switch (step) {
    case apiKey: return QCoreApplication::translate("OnboardingFlow", "Connect Deepgram.");
    case permissions:
        return QCoreApplication::translate("OnboardingFlow", "Two permissions. Nothing more.");
    case firstPrompt:
        return QCoreApplication::translate("OnboardingFlow", "Try your first prompt.");
    default: return {};
    }
}

QString pageSubtitle(int step, ActivationModeKey::Mode mode, const QString& shortcutName) {
    switch (step) {
    case apiKey: return platformWords::setupKeySubtitle();
    case permissions:
        return QCoreApplication::translate(
            "OnboardingFlow", "Orivox listens only after you activate it and uses Accessibility to "
                              "insert text into the app you're using.");
    case firstPrompt:
        // One arg() call fills both places in the sentence, because it replaces every occurrence
        // of the lowest-numbered marker.
        if (mode == ActivationModeKey::HoldToSpeak)
            return QCoreApplication::translate(
                       "OnboardingFlow",
                       "Click below, hold %1, and speak. Release %1 when you're done.")
                .arg(shortcutName);
        return QCoreApplication::translate(
                   "OnboardingFlow",
                   "Click below, press %1, and speak. Press %1 again when you're done.")
            .arg(shortcutName);
    default: return {};
    }
}

bool showsBack(int step) {
    return step > welcome;
}

QString mainButtonTitle(int step) {
    return step == firstPrompt ? QCoreApplication::translate("OnboardingFlow", "Start Using Orivox")
                               : QCoreApplication::translate("OnboardingFlow", "Continue");
}

bool mainButtonEnabled(int step, bool hasStoredKey, bool keyringMissing) {
    // Only one combination disables the button: the key step, no stored key and a keyring that is
    // not known to be missing.
    return !(step == apiKey && !hasStoredKey && !keyringMissing);
}

bool capsuleFilled(int index, int step) {
    // At step 2 the capsules 0, 1 and 2 are filled, and only 2 is the current one.
    return index <= step;
}

bool capsuleCurrent(int index, int step) {
    return index == step;
}

QString keyButtonTitle(bool hasStoredKey) {
    return hasStoredKey ? QCoreApplication::translate("OnboardingFlow", "Replace Key")
                        : QCoreApplication::translate("OnboardingFlow", "Save Key");
}

QString keyStatusText(const QString& keyMessage, bool hasStoredKey, const QString& keyringProblem) {
    // Tests for null because m_keyMessage starts as a null string, meaning no save yet. After the
    // first save the latest outcome is shown ahead of the keyring problem and the flag.
    if (!keyMessage.isNull())
        return keyMessage;
    if (!hasStoredKey && !keyringProblem.isEmpty())
        return keyringProblem;
    return hasStoredKey ? keySavedMessage()
                        : QCoreApplication::translate("OnboardingFlow",
                                                      "A Deepgram key is required to transcribe");
}

QString keyStatusSymbol(bool hasStoredKey, bool failed) {
    if (failed)
        return QStringLiteral("exclamationmark.circle.fill");
    return hasStoredKey ? QStringLiteral("checkmark.circle.fill")
                        : QStringLiteral("key.horizontal");
}

// Tests in the same order as keyStatusSymbol(), so that symbol and colour agree; a change to one
// belongs in the other too. A failed replacement shows orange even though hasStoredKey is true.
QColor keyStatusColor(bool hasStoredKey, bool failed) {
    if (failed)
        return OrivoxTheme::orange();
    return hasStoredKey ? OrivoxPalette::success() : OrivoxTheme::textSecondary();
}

QString practiceHint(ActivationModeKey::Mode mode) {
    return mode == ActivationModeKey::HoldToSpeak
               ? QCoreApplication::translate("OnboardingFlow", "Hold to speak")
               : QCoreApplication::translate("OnboardingFlow", "Press to start");
}

} // namespace orivox::onboarding

namespace orivox {

namespace {

// Takes an int and maps every value but HoldToSpeak to TapToToggle, so a number outside the enum
// still selects a defined text.
ActivationModeKey::Mode modeOf(int value) {
    return value == ActivationModeKey::HoldToSpeak ? ActivationModeKey::HoldToSpeak
                                                   : ActivationModeKey::TapToToggle;
}

} // namespace

OnboardingFlow::OnboardingFlow(QObject* parent) : QObject(parent) {
    m_settleTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 %, some 17 ms of these 350.
    m_settleTimer.setTimerType(Qt::PreciseTimer);
    m_settleTimer.setInterval(onboarding::focusDelayMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &OnboardingFlow::stepSettled);
}

void OnboardingFlow::setHasStoredKey(bool has) {
    // Setting the same value again sends no signal, which spares the bindings a needless
    // evaluation; the other setters do the same.
    if (m_hasStoredKey == has)
        return;
    m_hasStoredKey = has;
    inputChanged();
}

void OnboardingFlow::setActivationMode(ActivationModeKey::Mode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    inputChanged();
}

void OnboardingFlow::setShortcutName(const QString& name) {
    if (m_shortcutName == name)
        return;
    m_shortcutName = name;
    inputChanged();
}

void OnboardingFlow::setKeyringProblem(const QString& problem) {
    if (m_keyringProblem == problem)
        return;
    m_keyringProblem = problem;
    inputChanged();
}

// The case is recognised by comparing the text, so callers must pass KeychainStore's message on
// unaltered. With a prefix or other wording it would not match, and the key step would stay locked
// while no key is stored.
bool OnboardingFlow::keyringMissing() const {
    return m_keyringProblem == KeychainStore::noServiceText ||
           m_keyMessage == KeychainStore::noServiceText;
}

// Both signals are needed: the input properties notify through inputsChanged(), the values
// computed from them through stateChanged().
void OnboardingFlow::inputChanged() {
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
}

QString OnboardingFlow::pageSubtitle() const {
    return onboarding::pageSubtitle(m_step, modeOf(m_mode), m_shortcutName);
}

QString OnboardingFlow::welcomeIntroduction() const {
    return platformWords::welcomeIntroduction(modeOf(m_mode) == ActivationModeKey::HoldToSpeak,
                                              m_shortcutName);
}

QString OnboardingFlow::accessibilityNote() {
    return platformWords::setupAccessibilityNote();
}

QString OnboardingFlow::practiceHint() const {
    return onboarding::practiceHint(modeOf(m_mode));
}

void OnboardingFlow::goOn() {
    // Checked here as well as in the view, so a call that does not come from the button cannot
    // skip the key step either.
    if (!mainButtonEnabled())
        return;
    // The last step is not left: m_step stays at 3 and finished() goes out again on each further
    // call.
    if (m_step >= onboarding::firstPrompt) {
        Q_EMIT finished();
        return;
    }
    setStep(m_step + 1);
}

void OnboardingFlow::goBack() {
    // Together with the limit in goOn() this keeps m_step between 0 and 3.
    if (!backVisible())
        return;
    setStep(m_step - 1);
}

bool OnboardingFlow::recordKeySave(const QString& error) {
    const bool stored = error.isEmpty();
    // Message and failure flag are both set before the signal, because text, symbol and colour are
    // read again in response to it. A later success clears the failure.
    m_keyMessage = stored ? onboarding::keySavedMessage() : error;
    m_keySaveFailed = !stored;
    Q_EMIT stateChanged();
    return stored;
}

void OnboardingFlow::openDeepgramConsole() const {
    QDesktopServices::openUrl(QUrl(onboarding::deepgramConsoleAddress));
}

void OnboardingFlow::setStep(int step) {
    if (m_step == step)
        return;
    m_step = step;
    // Starting a running timer restarts it: with two step changes 200 ms apart, stepSettled()
    // comes once, 350 ms after the second. The welcome step shown at the start does not pass
    // through here and so starts no timer.
    m_settleTimer.start();
    Q_EMIT stepChanged();
    // The subtitle and the main button's enabled state depend on the step but notify through
    // stateChanged(), so stepChanged() alone would leave them stale.
    Q_EMIT stateChanged();
}

} // namespace orivox
