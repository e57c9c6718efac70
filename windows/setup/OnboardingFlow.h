#pragma once

#include "core/qml/DictationKeys.h"
#include "windows/shared/KeyEntry.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orivox::onboarding {

// The setup's four steps, in order.
enum Step { welcome = 0, apiKey = 1, permissions = 2, firstPrompt = 3 };
inline constexpr int stepCount = 4;

// Where "Open Deepgram Console" goes: the provider's console, where keys are made.
// How long after a step appears its first control takes the keyboard focus: once the step's
// transition has settled.
inline constexpr int focusDelayMs = 350;

inline const QString deepgramConsoleAddress = QStringLiteral("https://console.deepgram.com");

// The page title and subtitle of a step; empty for the welcome, which has a layout of its own.
[[nodiscard]] QString pageTitle(int step);
// The first-prompt step names the configured shortcut as the key to press.
[[nodiscard]] QString pageSubtitle(int step, ActivationModeKey::Mode mode,
                                   const QString& shortcutName);

// The navigation bar. "Back" exists on every step but the first; the main button finishes
// on the last step and goes on otherwise, and the key step holds the user until a key is
// stored (permissions and the first dictation may be skipped).
[[nodiscard]] bool showsBack(int step);
[[nodiscard]] QString mainButtonTitle(int step);
// With no keyring running at all nothing can be stored: the setup lets the user go on
// rather than hold them on a step they cannot finish (the status says what to install).
[[nodiscard]] bool mainButtonEnabled(int step, bool hasStoredKey, bool keyringMissing = false);

// The progress capsules: filled up to and including the current step, long for the current.
[[nodiscard]] bool capsuleFilled(int index, int step);
[[nodiscard]] bool capsuleCurrent(int index, int step);

// The key step.
[[nodiscard]] QString keyButtonTitle(bool hasStoredKey);
// The status row's text: the outcome of the last save when there was one (a null text
// means none), else why the keyring could not be read when no key is known, else what the
// stored-key flag says.
[[nodiscard]] QString keyStatusText(const QString& keyMessage, bool hasStoredKey,
                                    const QString& keyringProblem = QString());
// A refused save shows as an error whatever the flag; otherwise it follows the flag.
[[nodiscard]] QString keyStatusSymbol(bool hasStoredKey, bool failed = false);
[[nodiscard]] QColor keyStatusColor(bool hasStoredKey, bool failed);
[[nodiscard]] inline QString keySavedMessage() {
    return QCoreApplication::translate("OnboardingFlow", "Deepgram key saved securely");
}

// The first-prompt step's hint beside the shortcut's key cap.
[[nodiscard]] QString practiceHint(ActivationModeKey::Mode mode);

} // namespace orivox::onboarding

namespace orivox {

// `OnboardingFlow` in QML: the setup's step and everything that follows from it, for the
// view to show. The view binds the inputs (the stored-key flag, the mode, the shortcut's
// name) and calls goOn() / goBack(); finished() asks the owner to end the setup.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY stepChanged FINAL)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT FINAL)
    Q_PROPERTY(bool hasStoredKey READ hasStoredKey WRITE setHasStoredKey NOTIFY inputsChanged FINAL)
    Q_PROPERTY(orivox::ActivationModeKey::Mode activationMode READ activationMode WRITE
                   setActivationMode NOTIFY inputsChanged FINAL)
    Q_PROPERTY(
        QString shortcutName READ shortcutName WRITE setShortcutName NOTIFY inputsChanged FINAL)
    // AppState.keyringProblem: why the keyring could not be read, or empty.
    Q_PROPERTY(QString keyringProblem READ keyringProblem WRITE setKeyringProblem NOTIFY
                   inputsChanged FINAL)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString mainButtonTitle READ mainButtonTitle NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool mainButtonEnabled READ mainButtonEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString pageSubtitle READ pageSubtitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString keyButtonTitle READ keyButtonTitle NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString keyStatusText READ keyStatusText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString keyStatusSymbol READ keyStatusSymbol NOTIFY stateChanged FINAL)
    Q_PROPERTY(QColor keyStatusColor READ keyStatusColor NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString practiceHint READ practiceHint NOTIFY stateChanged FINAL)
    // The texts that name the platform.
    Q_PROPERTY(QString welcomeIntroduction READ welcomeIntroduction NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString accessibilityNote READ accessibilityNote CONSTANT FINAL)
    // The permission step is the one that polls the permissions.
    Q_PROPERTY(bool showsPermissions READ showsPermissions NOTIFY stepChanged FINAL)

public:
    explicit OnboardingFlow(QObject* parent = nullptr);

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] static int stepCount() { return onboarding::stepCount; }
    [[nodiscard]] bool hasStoredKey() const { return m_hasStoredKey; }
    [[nodiscard]] ActivationModeKey::Mode activationMode() const { return m_mode; }
    [[nodiscard]] const QString& shortcutName() const { return m_shortcutName; }
    [[nodiscard]] const QString& keyringProblem() const { return m_keyringProblem; }
    void setKeyringProblem(const QString& problem);
    void setHasStoredKey(bool has);
    void setActivationMode(orivox::ActivationModeKey::Mode mode);
    void setShortcutName(const QString& name);

    [[nodiscard]] bool backVisible() const { return onboarding::showsBack(m_step); }
    [[nodiscard]] QString mainButtonTitle() const { return onboarding::mainButtonTitle(m_step); }
    [[nodiscard]] bool mainButtonEnabled() const {
        return onboarding::mainButtonEnabled(m_step, m_hasStoredKey, keyringMissing());
    }
    [[nodiscard]] QString pageTitle() const { return onboarding::pageTitle(m_step); }
    [[nodiscard]] QString pageSubtitle() const;
    [[nodiscard]] QString keyButtonTitle() const {
        return onboarding::keyButtonTitle(m_hasStoredKey);
    }
    [[nodiscard]] QString keyStatusText() const {
        return onboarding::keyStatusText(m_keyMessage, m_hasStoredKey, m_keyringProblem);
    }
    [[nodiscard]] QString keyStatusSymbol() const {
        return onboarding::keyStatusSymbol(m_hasStoredKey, m_keySaveFailed);
    }
    [[nodiscard]] QColor keyStatusColor() const {
        return onboarding::keyStatusColor(m_hasStoredKey, m_keySaveFailed);
    }
    [[nodiscard]] QString practiceHint() const;
    [[nodiscard]] QString welcomeIntroduction() const;
    [[nodiscard]] static QString accessibilityNote();
    [[nodiscard]] bool showsPermissions() const { return m_step == onboarding::permissions; }

    // The main button: the next step, or finished() on the last. Does nothing while the
    // button is disabled.
    Q_INVOKABLE void goOn();
    // "Back": the step before; nothing on the first.
    Q_INVOKABLE void goBack();

    Q_INVOKABLE [[nodiscard]] bool capsuleFilled(int index, int step) const {
        return onboarding::capsuleFilled(index, step);
    }
    Q_INVOKABLE [[nodiscard]] bool capsuleCurrent(int index, int step) const {
        return onboarding::capsuleCurrent(index, step);
    }

    Q_INVOKABLE [[nodiscard]] static bool canSaveKey(const QString& fieldText) {
        return orivox::canSaveKey(fieldText);
    }
    // The outcome of a save: the keyring's error text, or empty when the key was stored.
    // Returns whether it was stored (the view then empties the field).
    Q_INVOKABLE bool recordKeySave(const QString& error);

    // Opens the provider's console in the user's browser.
    Q_INVOKABLE void openDeepgramConsole() const;

Q_SIGNALS:
    void stepChanged();
    void inputsChanged();
    // Anything a computed text depends on: the step, an input or the last save's outcome.
    void stateChanged();
    void finished();
    // focusDelayMs after the step changed (on the clock, not the animations' time, which a
    // display without vertical sync runs fast): the step may take the focus.
    void stepSettled();

private:
    void setStep(int step);
    void inputChanged();
    // No keyring runs (read at launch, or the last save said so).
    [[nodiscard]] bool keyringMissing() const;

    int m_step = onboarding::welcome;
    bool m_hasStoredKey = false;
    ActivationModeKey::Mode m_mode = ActivationModeKey::TapToToggle;
    QString m_shortcutName;
    QString m_keyringProblem;
    QString m_keyMessage;
    bool m_keySaveFailed = false;
    QTimer m_settleTimer;
};

} // namespace orivox
