#pragma once

#include "ActivationMode.h"
#include "DictationHistory.h"
#include "DictationShortcut.h"
#include "IntentCheck.h"
#include "SpeechSettings.h"
#include "WaveformState.h"
#include "services/KeychainStore.h"

#include "platform/Clock.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

namespace orivox {

namespace platform {
class AudioEngine;
class DefaultsStore;
class EventSounds;
class SystemLog;
} // namespace platform

class AudioCaptureService;
class AudioPacketStream;
class AudioSendLoop;
class ClipboardKeeper;
class DeepgramService;
class TextInsertionService;

// The dictation phase. Two cases carry a payload: `reviewing` the intent check that
// waits for confirmation, `failure` the message (also the status message).
class DictationPhase {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(orivox::IntentCheck intentCheck READ intentCheck CONSTANT)

public:
    enum class Kind { idle, listening, processing, reviewing, success, failure };
    Q_ENUM(Kind)

    DictationPhase() = default;
    [[nodiscard]] static DictationPhase idle() { return DictationPhase(Kind::idle); }
    [[nodiscard]] static DictationPhase listening() { return DictationPhase(Kind::listening); }
    [[nodiscard]] static DictationPhase processing() { return DictationPhase(Kind::processing); }
    [[nodiscard]] static DictationPhase success() { return DictationPhase(Kind::success); }
    [[nodiscard]] static DictationPhase reviewing(IntentCheck check) {
        DictationPhase p(Kind::reviewing);
        p.m_intentCheck = std::move(check);
        return p;
    }
    [[nodiscard]] static DictationPhase failure(QString message) {
        DictationPhase p(Kind::failure);
        p.m_message = std::move(message);
        return p;
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The payloads; empty for the other cases.
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const IntentCheck& intentCheck() const { return m_intentCheck; }

    [[nodiscard]] bool is(Kind kind) const { return m_kind == kind; }

    // Equal cases, and for reviewing/failure equal payloads.
    friend bool operator==(const DictationPhase&, const DictationPhase&) = default;

private:
    explicit DictationPhase(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::idle;
    QString m_message;
    IntentCheck m_intentCheck;
};

// The one observable dictation object: what the interface shows about the current
// dictation, and the user's dictation settings, which it keeps in the defaults store.
// Main thread only.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(orivox::DictationPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString interimTranscript READ interimTranscript NOTIFY interimTranscriptChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool hasDeepgramAPIKey READ hasDeepgramAPIKey NOTIFY hasDeepgramAPIKeyChanged)
    Q_PROPERTY(QString keyringProblem READ keyringProblem NOTIFY keyringProblemChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool intentCheckEnabled READ intentCheckEnabled WRITE setIntentCheckEnabled NOTIFY
                   intentCheckEnabledChanged)
    Q_PROPERTY(bool isCapturingShortcut READ isCapturingShortcut WRITE setIsCapturingShortcut NOTIFY
                   isCapturingShortcutChanged)
    Q_PROPERTY(orivox::ActivationMode activationMode READ activationMode WRITE setActivationMode
                   NOTIFY activationModeChanged)
    Q_PROPERTY(
        orivox::DictationShortcut shortcut READ shortcut WRITE setShortcut NOTIFY shortcutChanged)
    Q_PROPERTY(QString idleInstruction READ idleInstruction NOTIFY idleInstructionChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool isWritingKeyring READ isWritingKeyring NOTIFY isWritingKeyringChanged)
    Q_PROPERTY(QString microphone READ microphone WRITE setMicrophone NOTIFY microphoneChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QStringList vocabulary READ vocabulary NOTIFY vocabularyChanged)
    Q_PROPERTY(bool intentCheckAvailable READ intentCheckAvailable NOTIFY languageChanged)
    Q_PROPERTY(QString microphoneNotice READ microphoneNotice NOTIFY microphoneNoticeChanged)
    Q_PROPERTY(orivox::DictationHistory* history READ history CONSTANT)
    Q_PROPERTY(bool keepHistory READ keepHistory WRITE setKeepHistory NOTIFY keepHistoryChanged)
    Q_PROPERTY(bool playSounds READ playSounds WRITE setPlaySounds NOTIFY playSoundsChanged)
    Q_PROPERTY(bool restoreClipboard READ restoreClipboard WRITE setRestoreClipboard NOTIFY
                   restoreClipboardChanged)

public:
    using Phase = DictationPhase;

    // Settings keys in the defaults store.
    static inline const QString activationModeKey = QStringLiteral("activationMode");
    static inline const QString dictationShortcutKey = QStringLiteral("dictationShortcut");
    static inline const QString intentCheckEnabledKey = QStringLiteral("intentCheckEnabled");
    static inline const QString hasCompletedOnboardingKey =
        QStringLiteral("hasCompletedOnboarding");
    static inline const QString microphoneKey = QStringLiteral("microphone");
    static inline const QString languageKey = QStringLiteral("language");
    static inline const QString vocabularyKey = QStringLiteral("vocabulary");
    static inline const QString keepHistoryKey = QStringLiteral("keepHistory");
    static inline const QString playSoundsKey = QStringLiteral("playSounds");
    static inline const QString restoreClipboardKey = QStringLiteral("restoreClipboard");

    // The desktop sound theme's events for the cues (freedesktop sound naming).
    static inline const QString listeningSound = QStringLiteral("message-new-instant");
    static inline const QString insertedSound = QStringLiteral("complete");
    static inline const QString failureSound = QStringLiteral("dialog-error");

    // What AppState talks to. The application uses the system's; tests inject fakes.
    // Everything but the defaults and the keychain may be left out by tests that only
    // look at the model; the dictation operations need all of them. All of it must outlive
    // the AppState; the keychain's store is read from a thread of AppState's own.
    struct Environment {
        platform::DefaultsStore* defaults = nullptr;
        KeychainStore keychain;
        platform::AudioEngine* audioEngine = nullptr;
        DeepgramService* deepgram = nullptr;
        TextInsertionService* inserter = nullptr;
        platform::SystemLog* latencyLog = nullptr;
        const platform::Clock* clock = nullptr;
        // What was said, kept for the user; none keeps nothing.
        DictationHistory* history = nullptr;
        // The cues of playSounds; none plays nothing.
        platform::EventSounds* sounds = nullptr;
        // Gives the clipboard back after a paste when restoreClipboard is on.
        ClipboardKeeper* clipboardKeeper = nullptr;
    };

    // The streaming endpoint setting (not one of the user-facing settings).
    static inline const QString speechServiceURLKey = QStringLiteral("speechServiceURL");
    static inline const QString defaultSpeechServiceURL = QStringLiteral("wss://api.deepgram.com");
    // The endpoint the speech client is given: the setting's text, the default when it is
    // absent, and an invalid (empty) address when it is there but not a text.
    [[nodiscard]] static QString speechServiceEndpoint(const platform::DefaultsStore& defaults);

    // Reads the settings; writes nothing back. The key is read from the keyring off this
    // thread: hasDeepgramAPIKey is false until the read has come back (keyringRead()).
    explicit AppState(Environment environment, QObject* parent = nullptr);
    ~AppState() override;

    [[nodiscard]] const Phase& phase() const { return m_phase; }
    [[nodiscard]] const QString& interimTranscript() const { return m_interimTranscript; }
    [[nodiscard]] const QString& statusMessage() const { return m_statusMessage; }
    [[nodiscard]] bool hasDeepgramAPIKey() const { return m_hasDeepgramAPIKey; }
    [[nodiscard]] bool isEnabled() const { return m_isEnabled; }
    [[nodiscard]] bool intentCheckEnabled() const { return m_intentCheckEnabled; }
    [[nodiscard]] bool isCapturingShortcut() const { return m_isCapturingShortcut; }
    [[nodiscard]] ActivationMode activationMode() const { return m_activationMode; }
    [[nodiscard]] const DictationShortcut& shortcut() const { return m_shortcut; }
    // Whether the first-run setup was finished; read from the defaults store at start,
    // written through when set. Once true, nothing sets it back.
    [[nodiscard]] bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }

    // The input source dictation records from, by the audio server's name for it; empty
    // for the desktop's default input. A source that is absent at a press is stood in for
    // by the default for that dictation (microphoneNotice says so).
    [[nodiscard]] const QString& microphone() const { return m_microphone; }
    // The speech service's code for the language spoken, one of dictationLanguages().
    [[nodiscard]] const QString& language() const { return m_language; }
    // Terms the speech service is asked to favour, in order; always passes
    // vocabulary::listProblem().
    [[nodiscard]] const QStringList& vocabulary() const { return m_vocabulary; }
    // Whether the intent check can be used: its clause rules are English. When not, a
    // finished transcript is pasted as spoken whatever intentCheckEnabled says.
    [[nodiscard]] bool intentCheckAvailable() const { return isEnglishLanguage(m_language); }
    // Set for a dictation that records from the default input because the chosen
    // microphone was absent at its press; empty otherwise.
    [[nodiscard]] const QString& microphoneNotice() const { return m_microphoneNotice; }

    // "Press <shortcut> to speak", or "Hold …" in hold-to-speak.
    [[nodiscard]] QString idleInstruction() const;

    [[nodiscard]] WaveformState& waveform() { return m_waveform; }

    // Dictation operations; requests that do not apply in the current phase are ignored.
    Q_INVOKABLE void beginDictation();
    Q_INVOKABLE void endDictation();
    Q_INVOKABLE void confirmIntent();
    Q_INVOKABLE void cancelDictation();
    // Real keys are 40 characters: a much longer text is a paste that took more than the key.
    static constexpr int maximumKeyLength = 512;
    // A key that cannot be one, refused before it reaches the keyring.
    class KeyRefused : public UserFacingError {
    public:
        using UserFacingError::UserFacingError;
    };
    // Why this key, trimmed as saving trims it, cannot be stored: the words to show, or an
    // empty text when it can. The rule a read of the key applies, so that a key the first
    // dictation would refuse is refused here, before anything is stored.
    Q_INVOKABLE [[nodiscard]] static QString keyProblem(const QString& key);

    // Why the last read could not reach the keyring (locked, or no keyring running), in
    // words for the windows; empty when it was read. hasDeepgramAPIKey keeps its value
    // meanwhile: a keyring that cannot be asked is no answer about the key.
    [[nodiscard]] const QString& keyringProblem() const { return m_keyringProblem; }
    // Reads the key again when the last read could not reach the keyring: the user may
    // have unlocked it, or started one, since. The windows call it when they become active.
    Q_INVOKABLE void rereadKeyIfUnavailable();

    // Pastes the newest dictation again into the application in front, by the same path
    // as a dictation's paste. Ignored while a dictation is under way.
    Q_INVOKABLE void pasteLastDictation();
    // Forgets every dictation and deletes the history file.
    Q_INVOKABLE void clearHistory();
    [[nodiscard]] DictationHistory* history() const { return m_env.history; }
    // Trims the key and stores it in the keyring. A blank key changes nothing. Throws
    // KeyRefused for a key keyProblem() refuses (nothing is stored), and
    // KeychainStore::Error when the keyring refuses it.
    void saveDeepgramAPIKey(const QString& key);
    // Removes the key from the keyring; hasDeepgramAPIKey turns false.
    void removeDeepgramAPIKey();
    // The same for windows, off the main thread: the keyring may be slow or wait for the
    // user to unlock it in a prompt, and the windows must go on drawing meanwhile. Each
    // returns false and does nothing for a blank key or while another write is under way;
    // otherwise isWritingKeyring is true until keyringWriteFinished brings the keyring's
    // error text, or an empty text when it worked. A key keyProblem() refuses never reaches
    // the keyring: keyringWriteFinished brings that problem.
    Q_INVOKABLE bool saveDeepgramAPIKeyInBackground(const QString& key);
    Q_INVOKABLE bool removeDeepgramAPIKeyInBackground();
    [[nodiscard]] bool isWritingKeyring() const { return m_isWritingKeyring; }

    // Finishes once the latest read of the key from the keyring has been applied
    // (hasDeepgramAPIKey updated). The key is kept in memory once read, so a dictation does
    // not go to the keyring again until the key is saved, removed or refused by the service.
    [[nodiscard]] QFuture<void> keyringRead() const { return m_keyRead; }

    // Each assignment runs its observer, also when the value is equal.
    void setIsEnabled(bool enabled);
    void setIntentCheckEnabled(bool enabled);
    void setIsCapturingShortcut(bool capturing);
    void setActivationMode(ActivationMode mode);
    // Records the user's shortcut: it is written to the settings and is the one in effect
    // wherever it can be used (see setChordDefault).
    void setShortcut(const DictationShortcut& shortcut);
    // Where the desktop binds the shortcut itself, only a chord can work
    // (DictationShortcut::isChord): this one is then in effect in place of the default Fn
    // and of a recorded shortcut that is no chord. It is never written to the settings, so
    // the same settings on X11 keep Fn. None: the recorded shortcut, or Fn.
    void setChordDefault(std::optional<DictationShortcut> chord);
    [[nodiscard]] const std::optional<DictationShortcut>& chordDefault() const {
        return m_chordDefault;
    }
    // Whether the shortcut in effect is the one the user recorded (or the settings hold),
    // not a default.
    [[nodiscard]] bool shortcutIsRecorded() const {
        return m_recordedShortcut && m_shortcut == *m_recordedShortcut;
    }
    void setHasCompletedOnboarding(bool completed);
    void setMicrophone(const QString& sourceName);
    // A code that is not one of dictationLanguages() changes nothing.
    void setLanguage(const QString& code);
    // Stores the list, each entry trimmed, when vocabulary::listProblem() finds nothing
    // wrong with it; otherwise changes nothing and returns that problem.
    Q_INVOKABLE QString setVocabulary(const QStringList& terms);
    void setKeepHistory(bool keep);
    void setPlaySounds(bool play);
    void setRestoreClipboard(bool restore);

    [[nodiscard]] bool keepHistory() const { return m_keepHistory; }
    [[nodiscard]] bool playSounds() const { return m_playSounds; }
    [[nodiscard]] bool restoreClipboard() const { return m_restoreClipboard; }

Q_SIGNALS:
    void phaseChanged();
    void interimTranscriptChanged();
    void statusMessageChanged();
    void hasDeepgramAPIKeyChanged();
    void keyringProblemChanged();
    void isEnabledChanged();
    void intentCheckEnabledChanged();
    void isCapturingShortcutChanged();
    void activationModeChanged();
    void shortcutChanged();
    void idleInstructionChanged();
    void hasCompletedOnboardingChanged();
    void isWritingKeyringChanged();
    void keyringWriteFinished(const QString& error);
    void microphoneChanged();
    void languageChanged();
    void vocabularyChanged();
    void microphoneNoticeChanged();
    void keepHistoryChanged();
    void playSoundsChanged();
    void restoreClipboardChanged();

private:
    // What the latest read of the key found.
    enum class KeyState {
        unknown,
        missing,
        keyringUnavailable,
        keyringMissing,
        keyringLocked,
        keyringNoAnswer,
        unsendable,
        usable
    };

    QCoro::Task<> runConnection(QUuid id);
    QCoro::Task<> runFinishing(std::weak_ptr<AudioSendLoop> sendLoop, QUuid id,
                               bool microphoneStopped);
    void finishDictation(bool microphoneStopped);
    void handleTranscript(const QUuid& id, const QString& text);
    void handleConnectionFailure(const QUuid& id, const std::exception& error);
    void handleMicrophoneInterrupted(const QUuid& id);
    void fail(const QString& message);
    void failFromError(const std::exception& error);
    void failKeepingWords(QString message);
    void insert(const QString& text, const QString& status);
    void recordHistory(const QString& text, DictationHistory::Outcome outcome);
    void playCue(const QString& eventId);
    void scheduleHide(int milliseconds);
    void stopDictationResources();
    void logLatency(const QString& name, platform::Clock::Instant from);
    void startKeyRead();
    void applyKeyRead(quint64 generation, const KeychainStore::Lookup& lookup);
    void forgetKey();
    bool writeKeyInBackground(const QString& value);

    void setPhase(const Phase& phase);
    void setInterimTranscript(const QString& text);
    void setStatusMessage(const QString& text);
    void setHasDeepgramAPIKey(bool has);
    void setMicrophoneNotice(const QString& notice);
    void setKeyringProblem(const QString& problem);
    // Puts the shortcut in effect from the recorded one and the chord default.
    void applyShortcut();

    Environment m_env;

    Phase m_phase;
    QString m_interimTranscript;
    QString m_statusMessage;
    bool m_hasDeepgramAPIKey = false;
    QString m_keyringProblem;
    bool m_isEnabled = true;
    bool m_intentCheckEnabled = true;
    bool m_isCapturingShortcut = false;
    ActivationMode m_activationMode = ActivationMode::tapToToggle;
    // In effect: the recorded one, or a default (Fn, or the chord default).
    DictationShortcut m_shortcut;
    std::optional<DictationShortcut> m_recordedShortcut;
    std::optional<DictationShortcut> m_chordDefault;
    bool m_hasCompletedOnboarding = false;
    QString m_microphone;
    QString m_language = defaultLanguageCode;
    QStringList m_vocabulary;
    QString m_microphoneNotice;
    bool m_keepHistory = true;
    bool m_playSounds = false;
    bool m_restoreClipboard = false;

    // Working state of the controller.
    WaveformState m_waveform;
    std::unique_ptr<AudioCaptureService> m_audio;
    QUuid m_sessionID = QUuid::createUuid();
    std::optional<platform::Clock::Instant> m_speechStartedAt;
    std::optional<platform::Clock::Instant> m_stopRequestedAt;
    bool m_recordedFirstText = false;
    QTimer m_hideTimer;
    std::shared_ptr<AudioPacketStream> m_audioPacketStream;
    std::shared_ptr<AudioSendLoop> m_audioSendTask;
    // The loop the finishing task waits for. Kept here, not by the task, so that cancel,
    // fail and destruction stop it before the speech client can go away under it.
    std::shared_ptr<AudioSendLoop> m_finishingSendLoop;
    // From begin until listening; an end request meanwhile is kept in hold-to-speak.
    bool m_connecting = false;
    bool m_endRequestedWhileConnecting = false;

    // The key, once read and found usable; only ever in memory.
    std::optional<QString> m_cachedKey;
    KeyState m_keyState = KeyState::unknown;
    // Bumped when the key is saved or removed here: a read begun before is out of date.
    quint64 m_keyGeneration = 0;
    quint64 m_keyStateGeneration = 0;
    bool m_keyReadInFlight = false;
    bool m_isWritingKeyring = false;
    QFuture<void> m_keyRead;
    QThreadPool m_keyReader; // one read at a time, never on the main thread
    // Callbacks from other threads hold this weakly and reach the state only on the main
    // thread, where the state is destroyed: a QPointer must not cross threads.
    std::shared_ptr<AppState*> m_lifetime = std::make_shared<AppState*>(this);
};

} // namespace orivox

Q_DECLARE_METATYPE(orivox::DictationPhase)
