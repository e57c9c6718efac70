#include "AppState.h"

#include "AudioPacketStream.h"
#include "AudioSendLoop.h"
#include "platform/DefaultsStore.h"
#include "platform/EventSounds.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioEngine.h"
#include "services/AudioCaptureService.h"
#include "services/DeepgramService.h"
#include "services/TextInsertionService.h"

#include <QCoreApplication>

namespace orivox {

AppState::AppState(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    Q_ASSERT(m_env.defaults);
    platform::DefaultsStore& defaults = *m_env.defaults;

    if (m_env.audioEngine) {
        m_audio = std::make_unique<AudioCaptureService>(*m_env.audioEngine);
    }
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        setPhase(Phase::idle());
        setInterimTranscript(QString());
        m_waveform.setFrame(WaveformFrame{});
        setStatusMessage(idleInstruction());
    });

    // Settings that cannot be used fall back to their defaults; the store names a setting
    // of the wrong kind in the log, and the lines here one of the right kind that is wrong.
    const std::optional<QString> mode = defaults.string(activationModeKey);
    m_activationMode = activationModeFromRawValue(mode.value_or(QString()));
    if (mode && *mode != rawValue(m_activationMode)) {
        qCWarning(platform::lcSettings).nospace().noquote()
            << "setting \"" << activationModeKey
            << "\" is neither \"tapToToggle\" nor \"holdToSpeak\"; using \"tapToToggle\"";
    }

    if (const auto data = defaults.data(dictationShortcutKey)) {
        const std::optional<DictationShortcut> decoded = DictationShortcut::fromJson(*data);
        if (decoded && decoded->isAcceptable()) {
            m_recordedShortcut = *decoded;
            m_shortcut = *decoded;
        } else if (decoded) {
            // The file may say anything; the recorder would never have taken this one.
            qCWarning(platform::lcSettings).nospace().noquote()
                << "setting \"" << dictationShortcutKey << "\" is a key without a modifier ("
                << decoded->displayName() << "), which would be taken from every application; "
                << "using the Fn key alone";
        } else {
            qCWarning(platform::lcSettings).nospace().noquote()
                << "setting \"" << dictationShortcutKey
                << "\" does not hold a shortcut; using the Fn key alone";
        }
    }

    m_intentCheckEnabled = defaults.boolean(intentCheckEnabledKey).value_or(true);
    m_hasCompletedOnboarding = defaults.boolean(hasCompletedOnboardingKey).value_or(false);
    m_keepHistory = defaults.boolean(keepHistoryKey).value_or(true);
    m_playSounds = defaults.boolean(playSoundsKey).value_or(false);
    m_restoreClipboard = defaults.boolean(restoreClipboardKey).value_or(false);
    if (m_env.history) {
        m_env.history->setKeeping(m_keepHistory);
    }
    if (m_playSounds && m_env.sounds) {
        m_env.sounds->prepare(); // so the first cue does not wait for the sound server
    }

    // A source that is not plugged in now is still the user's choice: it is kept, and a
    // dictation stands in the default for it while it is away.
    m_microphone = defaults.string(microphoneKey).value_or(QString());
    if (const auto code = defaults.string(languageKey)) {
        if (dictationLanguage(*code)) {
            m_language = *code;
        } else {
            qCWarning(platform::lcSettings).nospace().noquote()
                << "setting \"" << languageKey << "\" is not one of the offered languages; using \""
                << defaultLanguageCode << "\"";
        }
    }
    if (const auto terms = defaults.stringList(vocabularyKey)) {
        if (const QString problem = vocabulary::listProblem(*terms); problem.isEmpty()) {
            for (const QString& term : *terms)
                m_vocabulary.append(term.trimmed());
        } else {
            qCWarning(platform::lcSettings).nospace().noquote()
                << "setting \"" << vocabularyKey << "\" cannot be sent as it is (" << problem
                << "); using no vocabulary";
        }
    }

    startKeyRead();

    // From the first frame the status names the key the user must press: a stored shortcut
    // other than Fn would make "Press Fn" a wrong instruction.
    m_statusMessage = idleInstruction();
}

AppState::~AppState() {
    m_lifetime.reset();
    m_hideTimer.stop();
    stopDictationResources();
    // The read uses the environment's store, which may go right after us.
    m_keyReader.waitForDone();
}

QString AppState::speechServiceEndpoint(const platform::DefaultsStore& defaults) {
    if (!defaults.contains(speechServiceURLKey)) {
        return defaultSpeechServiceURL;
    }
    // Present but not a text (the store says so in the log): an empty address, which every
    // dictation refuses as invalid. Falling back to the default would send the audio and
    // the key to a service the user meant to replace.
    return defaults.string(speechServiceURLKey).value_or(QString());
}

QString AppState::idleInstruction() const {
    // %1 is the shortcut's name, such as "Fn" or "Ctrl+Alt+Space".
    return m_activationMode == ActivationMode::holdToSpeak
               ? QCoreApplication::translate("AppState", "Hold %1 to speak")
                     .arg(m_shortcut.displayName())
               : QCoreApplication::translate("AppState", "Press %1 to speak")
                     .arg(m_shortcut.displayName());
}

void AppState::setIsEnabled(bool enabled) {
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        Q_EMIT isEnabledChanged();
    }
}

void AppState::setIsCapturingShortcut(bool capturing) {
    if (m_isCapturingShortcut != capturing) {
        m_isCapturingShortcut = capturing;
        Q_EMIT isCapturingShortcutChanged();
    }
}

void AppState::setIntentCheckEnabled(bool enabled) {
    const bool changed = m_intentCheckEnabled != enabled;
    m_intentCheckEnabled = enabled;
    m_env.defaults->set(intentCheckEnabledKey, enabled);
    if (changed) {
        Q_EMIT intentCheckEnabledChanged();
    }
}

void AppState::setHasCompletedOnboarding(bool completed) {
    if (!completed || m_hasCompletedOnboarding) {
        return;
    }
    m_hasCompletedOnboarding = true;
    m_env.defaults->set(hasCompletedOnboardingKey, true);
    Q_EMIT hasCompletedOnboardingChanged();
}

void AppState::setMicrophone(const QString& sourceName) {
    const bool changed = m_microphone != sourceName;
    m_microphone = sourceName;
    m_env.defaults->set(microphoneKey, sourceName);
    if (changed) {
        Q_EMIT microphoneChanged();
    }
}

void AppState::setLanguage(const QString& code) {
    if (!dictationLanguage(code)) {
        return;
    }
    const bool changed = m_language != code;
    m_language = code;
    m_env.defaults->set(languageKey, code);
    if (changed) {
        Q_EMIT languageChanged();
    }
}

QString AppState::setVocabulary(const QStringList& terms) {
    if (QString problem = vocabulary::listProblem(terms); !problem.isEmpty()) {
        return problem;
    }
    QStringList trimmed;
    for (const QString& term : terms) {
        trimmed.append(term.trimmed());
    }
    const bool changed = m_vocabulary != trimmed;
    m_vocabulary = trimmed;
    m_env.defaults->set(vocabularyKey, trimmed);
    if (changed) {
        Q_EMIT vocabularyChanged();
    }
    return {};
}

void AppState::setMicrophoneNotice(const QString& notice) {
    if (m_microphoneNotice != notice) {
        m_microphoneNotice = notice;
        Q_EMIT microphoneNoticeChanged();
    }
}

void AppState::setKeepHistory(bool keep) {
    const bool changed = m_keepHistory != keep;
    m_keepHistory = keep;
    m_env.defaults->set(keepHistoryKey, keep);
    if (m_env.history) {
        m_env.history->setKeeping(keep);
    }
    if (changed) {
        Q_EMIT keepHistoryChanged();
    }
}

void AppState::setPlaySounds(bool play) {
    const bool changed = m_playSounds != play;
    m_playSounds = play;
    m_env.defaults->set(playSoundsKey, play);
    if (play && m_env.sounds) {
        m_env.sounds->prepare();
    }
    if (changed) {
        Q_EMIT playSoundsChanged();
    }
}

void AppState::setRestoreClipboard(bool restore) {
    const bool changed = m_restoreClipboard != restore;
    m_restoreClipboard = restore;
    m_env.defaults->set(restoreClipboardKey, restore);
    if (changed) {
        Q_EMIT restoreClipboardChanged();
    }
}

void AppState::setActivationMode(ActivationMode mode) {
    const bool changed = m_activationMode != mode;
    m_activationMode = mode;
    m_env.defaults->set(activationModeKey, rawValue(mode));
    if (changed) {
        Q_EMIT activationModeChanged();
        Q_EMIT idleInstructionChanged();
    }
    if (m_phase.is(Phase::Kind::idle)) {
        setStatusMessage(idleInstruction());
    }
}

void AppState::setShortcut(const DictationShortcut& shortcut) {
    // Without a key or a modifier nothing could press or release it, and a bare key would
    // be taken from every application; keep the one we have.
    if (!shortcut.isAcceptable()) {
        return;
    }
    m_recordedShortcut = shortcut;
    // Encoding this record cannot fail, so the stored value always follows.
    m_env.defaults->set(dictationShortcutKey, shortcut.toJson());
    applyShortcut();
    if (m_phase.is(Phase::Kind::idle)) {
        setStatusMessage(idleInstruction());
    }
}

void AppState::setChordDefault(std::optional<DictationShortcut> chord) {
    if (chord && !chord->isChord()) {
        return;
    }
    m_chordDefault = chord;
    applyShortcut();
    if (m_phase.is(Phase::Kind::idle)) {
        setStatusMessage(idleInstruction());
    }
}

void AppState::applyShortcut() {
    DictationShortcut effective = m_recordedShortcut.value_or(DictationShortcut{});
    if (m_chordDefault && !effective.isChord()) {
        effective = *m_chordDefault;
    }
    if (!(effective == m_shortcut)) {
        m_shortcut = effective;
        Q_EMIT shortcutChanged();
        Q_EMIT idleInstructionChanged();
    }
}

void AppState::setPhase(const Phase& phase) {
    if (!(m_phase == phase)) {
        m_phase = phase;
        Q_EMIT phaseChanged();
    }
}

void AppState::setInterimTranscript(const QString& text) {
    if (m_interimTranscript != text) {
        m_interimTranscript = text;
        Q_EMIT interimTranscriptChanged();
    }
}

void AppState::setStatusMessage(const QString& text) {
    if (m_statusMessage != text) {
        m_statusMessage = text;
        Q_EMIT statusMessageChanged();
    }
}

void AppState::setHasDeepgramAPIKey(bool has) {
    if (m_hasDeepgramAPIKey != has) {
        m_hasDeepgramAPIKey = has;
        Q_EMIT hasDeepgramAPIKeyChanged();
    }
}

} // namespace orivox
