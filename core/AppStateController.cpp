// The dictation operations of AppState: from the shortcut press to the inserted text,
// with cancellation, failures and the two latency lines.
#include "AppState.h"

#include "AudioPacketStream.h"
#include "AudioSendLoop.h"
#include "IntentCheckBuilder.h"
#include "platform/EventSounds.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioLog.h"
#include "services/AudioCaptureService.h"
#include "services/ClipboardKeeper.h"
#include "services/DeepgramService.h"
#include "services/TextInsertionService.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace orivox {

namespace {

constexpr int speechSampleRate = 16000;
constexpr int successHideMs = 650;
constexpr int cancelHideMs = 350;
constexpr int failureHideMs = 2000;
// Reads of the key a begin makes at most when saves or removals keep outdating them.
constexpr int keyReadAttempts = 3;

const QString latencyCategory = QStringLiteral("Latency");

[[nodiscard]] QString connectingText() {
    return QCoreApplication::translate("AppState", "Connecting securely");
}
[[nodiscard]] QString finishingText() {
    return QCoreApplication::translate("AppState", "Finishing");
}
[[nodiscard]] QString insertedText() {
    return QCoreApplication::translate("AppState", "Inserted");
}
[[nodiscard]] QString checkIntentText() {
    return QCoreApplication::translate("AppState", "Check the intent");
}
[[nodiscard]] QString noKeyText() {
    return QCoreApplication::translate("AppState", "Add your Deepgram API key in Settings");
}
// A stopped or locked keyring is not a missing key: sending the user to Settings to enter
// it again would not help.
[[nodiscard]] QString keyringUnavailableText() {
    return QCoreApplication::translate(
        "AppState",
        "Can't open the system keyring to read your API key. Unlock it, then try again");
}
// What the windows say while the key cannot be read (AppState::keyringProblem).
[[nodiscard]] QString lockedKeyringText() {
    return QCoreApplication::translate(
        "AppState", "The system keyring is locked. Unlock it to use the key stored there");
}
[[nodiscard]] QString keyringNoAnswerWindowText() {
    return QCoreApplication::translate(
        "AppState", "The system keyring didn't answer. Unlock it, then come back to this window");
}
[[nodiscard]] QString unfitKeyText() {
    return QCoreApplication::translate(
        "AppState",
        "That key has a line break or a character no Deepgram key has. Copy the key alone and "
        "paste it again");
}
[[nodiscard]] QString longKeyText() {
    return QCoreApplication::translate(
        "AppState",
        "That is far longer than a Deepgram key. Copy the key alone and paste it again");
}
// The unlock prompt was cancelled: the key is there, behind the lock.
[[nodiscard]] QString keyringLockedText() {
    return QCoreApplication::translate("AppState", "Unlock the keyring, then try again");
}
// The keyring went away with its prompt, or never answered; the next press reads again.
[[nodiscard]] QString keyringNoAnswerText() {
    return QCoreApplication::translate(
        "AppState", "The system keyring didn't answer. Press the shortcut to try again");
}
[[nodiscard]] QString unsendableKeyText() {
    return QCoreApplication::translate(
        "AppState",
        "The API key in the keyring has characters that can't be sent. Save it again in Settings");
}
[[nodiscard]] QString microphoneStoppedFinishingText() {
    return QCoreApplication::translate("AppState",
                                       "The microphone stopped. Finishing what was heard");
}
[[nodiscard]] QString microphoneStoppedInsertedText() {
    return QCoreApplication::translate("AppState",
                                       "The microphone stopped. Inserted what was heard");
}
[[nodiscard]] QString microphoneStoppedReviewText() {
    return QCoreApplication::translate("AppState", "The microphone stopped. Check the intent");
}
[[nodiscard]] QString microphoneStandInText() {
    return QCoreApplication::translate("AppState",
                                       "Chosen microphone not found \u00b7 using the default");
}
[[nodiscard]] QString microphoneStoppedNothingText() {
    return QCoreApplication::translate("AppState",
                                       "The microphone stopped before any words were heard");
}
[[nodiscard]] QString nothingToPasteText() {
    return QCoreApplication::translate("AppState", "There's no dictation to paste yet");
}

// Runs `work` on the main thread later, unless the state is gone by then.
template <typename Work> void onMainThread(const std::weak_ptr<AppState*>& state, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, work = std::move(work)]() mutable {
            if (const std::shared_ptr<AppState*> s = state.lock()) {
                work(**s);
            }
        },
        Qt::QueuedConnection);
}

QString describe(const std::exception& error) {
    // One short sentence that fits the capsule; how to grant the missing access (which can
    // take a package, a group or a desktop setting) is on the home screen and in the
    // settings, beside the rows that show it.
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error)) {
        return userFacing->description();
    }
    return QCoreApplication::translate("AppState", "Something went wrong");
}

// The key goes into an HTTP header as it is: a line break or other control character
// would end the header early or add lines of its own to the request.
bool isSendable(const QString& key) {
    return std::all_of(key.cbegin(), key.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7e; });
}

bool refusesTheKey(const std::exception& error) {
    const auto* connection = dynamic_cast<const DeepgramService::ConnectionError*>(&error);
    if (!connection || connection->reason() != DeepgramService::ConnectionError::Reason::rejected) {
        return false;
    }
    return connection->httpStatus() == 401 || connection->httpStatus() == 403;
}

bool isNoTranscript(const std::exception& error) {
    const auto* service = dynamic_cast<const DeepgramService::ServiceError*>(&error);
    return service && service->kind() == DeepgramService::ServiceError::Kind::noTranscript;
}

// Abandons the connection without waiting for it on the caller's side.
QCoro::Task<> cancelConnection(QPointer<DeepgramService> deepgram) {
    if (deepgram) {
        QCoro::Task<> cancelled = deepgram->cancel();
        co_await cancelled;
    }
}

// The newest microphone level, handed from the capture thread to the main thread. At
// most one hop is outstanding, and a new one is posted no sooner than one display frame
// after the last: levels that arrive meanwhile replace each other, so the main thread is
// woken no more often than the screen can show a change, not once per 12 ms packet.
struct LevelRelay {
    static constexpr std::chrono::nanoseconds minimumInterval{16'666'667}; // 60 Hz

    std::atomic<double> newest{0};
    std::atomic<bool> hopPending{false};
    // Capture thread only.
    std::chrono::steady_clock::time_point lastPost{};

    // Capture thread: whether a hop should be posted for the level just stored.
    [[nodiscard]] bool shouldPost() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPost < minimumInterval || hopPending.exchange(true)) {
            return false;
        }
        lastPost = now;
        return true;
    }
};

} // namespace

void AppState::beginDictation() {
    if (m_phase.is(Phase::Kind::reviewing)) {
        confirmIntent();
        return;
    }
    if (!m_isEnabled) {
        return;
    }
    if (!(m_phase.is(Phase::Kind::idle) || m_phase.is(Phase::Kind::success) ||
          m_phase.is(Phase::Kind::failure))) {
        return;
    }
    m_hideTimer.stop();

    m_sessionID = QUuid::createUuid();
    const QUuid id = m_sessionID;

    setInterimTranscript(QString());
    setMicrophoneNotice(QString());
    m_speechStartedAt.reset();
    m_stopRequestedAt.reset();
    m_recordedFirstText = false;
    m_waveform.setFrame(WaveformFrame{});
    m_connecting = true;
    m_endRequestedWhileConnecting = false;

    setStatusMessage(connectingText());
    setPhase(Phase::processing());

    runConnection(id);
}

void AppState::startKeyRead() {
    // One at a time: a begin that comes meanwhile waits for the read under way.
    if (m_keyReadInFlight) {
        return;
    }
    m_keyReadInFlight = true;
    auto applied = std::make_shared<QPromise<void>>();
    applied->start();
    m_keyRead = applied->future();
    const quint64 generation = m_keyGeneration;
    m_keyReader.setMaxThreadCount(1);
    m_keyReader.start([this, keychain = m_env.keychain, generation, applied] {
        // The keyring is a D-Bus round trip at best and may wait for an unlock prompt.
        KeychainStore::Lookup lookup = keychain.lookup(SecretKey::deepgramAPIKey);
        // Dropped unread if the state is destroyed first; it waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, lookup = std::move(lookup), applied] {
                applyKeyRead(generation, lookup);
                applied->finish();
            },
            Qt::QueuedConnection);
    });
}

void AppState::applyKeyRead(quint64 generation, const KeychainStore::Lookup& lookup) {
    m_keyReadInFlight = false;
    if (generation != m_keyGeneration) {
        return; // the key was saved or removed after this read began
    }
    m_keyStateGeneration = generation;
    // Tools such as `secret-tool store` keep the line break typed after the key.
    const QString key = lookup.text ? lookup.text->trimmed() : QString();
    if (lookup.keyringUnavailable) {
        using Failure = KeychainStore::Lookup::Failure;
        setKeyringProblem(lookup.failure == Failure::noService  ? KeychainStore::noServiceText
                          : lookup.failure == Failure::noAnswer ? keyringNoAnswerWindowText()
                                                                : lockedKeyringText());
    } else {
        setKeyringProblem(QString());
        setHasDeepgramAPIKey(!key.isEmpty());
    }
    if (key.isEmpty()) {
        using Failure = KeychainStore::Lookup::Failure;
        switch (lookup.failure) {
        case Failure::none: m_keyState = KeyState::missing; break;
        case Failure::unavailable: m_keyState = KeyState::keyringUnavailable; break;
        case Failure::locked: m_keyState = KeyState::keyringLocked; break;
        case Failure::noAnswer: m_keyState = KeyState::keyringNoAnswer; break;
        case Failure::noService: m_keyState = KeyState::keyringMissing; break;
        }
        m_cachedKey.reset();
    } else if (!isSendable(key)) {
        m_keyState = KeyState::unsendable;
        m_cachedKey.reset();
    } else {
        m_keyState = KeyState::usable;
        m_cachedKey = key;
    }
}

void AppState::forgetKey() {
    m_cachedKey.reset();
    m_keyState = KeyState::unknown;
    ++m_keyGeneration;
}

QCoro::Task<> AppState::runConnection(QUuid id) {
    QPointer<AppState> self(this);
    QPointer<DeepgramService> deepgram(m_env.deepgram);

    // The key from memory, else from the keyring: the read under way (there is one at
    // launch) or a new one, since the user may have stored a key since the last read.
    for (int attempt = 0; !m_cachedKey && attempt < keyReadAttempts; ++attempt) {
        const quint64 generation = m_keyGeneration;
        startKeyRead();
        QFuture<void> read = m_keyRead;
        co_await read;
        if (!self || m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
            co_return;
        }
        if (m_keyStateGeneration == generation && m_keyGeneration == generation) {
            break;
        }
    }
    if (!m_cachedKey) {
        switch (m_keyState) {
        case KeyState::keyringUnavailable:
        case KeyState::unknown: fail(keyringUnavailableText()); break;
        case KeyState::keyringLocked: fail(keyringLockedText()); break;
        case KeyState::keyringMissing: fail(KeychainStore::noServiceText); break;
        case KeyState::keyringNoAnswer: fail(keyringNoAnswerText()); break;
        case KeyState::unsendable: fail(unsendableKeyText()); break;
        case KeyState::missing:
        case KeyState::usable: fail(noKeyText()); break;
        }
        co_return;
    }
    QString key = *m_cachedKey;

    // GCC 12 destroys non-trivial temporaries inside a co_await expression twice, so
    // everything awaited here is built as a named local first.
    const std::weak_ptr<AppState*> weak = m_lifetime;
    DeepgramService::TranscriptHandler onTranscript = [weak, id](const QString& text) {
        onMainThread(weak, [id, text](AppState& s) { s.handleTranscript(id, text); });
    };
    // Comes after the last transcript report, so the words heard are in place by then.
    DeepgramService::FailureHandler onFailure =
        [weak, id](const DeepgramService::ConnectionError& error) {
            onMainThread(weak, [id, error](AppState& s) { s.handleConnectionFailure(id, error); });
        };
    try {
        DeepgramService::StreamOptions options{m_language, m_vocabulary};
        QCoro::Task<> started =
            deepgram->start(std::move(key), speechSampleRate, std::move(onTranscript),
                            std::move(onFailure), std::move(options));
        co_await started;
    } catch (const std::exception& error) {
        if (self && m_sessionID == id && m_phase.is(Phase::Kind::processing)) {
            failFromError(error);
        }
        co_return;
    }

    // From here to the end nothing suspends, so no other request interleaves.
    if (!self || !deepgram || m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
        co_return;
    }

    auto stream = std::make_shared<AudioPacketStream>();
    m_audioPacketStream = stream;
    m_audioSendTask = std::make_shared<AudioSendLoop>(stream, *deepgram);
    auto levels = std::make_shared<LevelRelay>();

    try {
        m_audio->setPreferredSource(m_microphone);
        const AudioCaptureService::Format format = m_audio->prepare(
            [weak, levels](double level) {
                levels->newest.store(level);
                if (!levels->shouldPost()) {
                    return;
                }
                onMainThread(weak, [levels](AppState& s) {
                    // Cleared before reading, so a level stored after the read sends a
                    // hop of its own.
                    levels->hopPending.store(false);
                    const double newest = levels->newest.load();
                    if (s.m_phase.is(Phase::Kind::listening)) {
                        s.m_waveform.push(newest);
                    }
                });
            },
            [stream](QByteArray packet) { stream->yield(std::move(packet)); },
            [weak, id] {
                onMainThread(weak, [id](AppState& s) { s.handleMicrophoneInterrupted(id); });
            });

        if (int(format.sampleRate) != speechSampleRate) {
            throw AudioCaptureService::CaptureError(
                AudioCaptureService::CaptureError::Kind::conversionFailed);
        }
        if (m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
            co_return;
        }
        if (m_audio->usesStandIn()) {
            // Once per dictation that stands in for it: a press with the source plugged in
            // again records from it without a word.
            qCWarning(platform::lcAudio).nospace().noquote()
                << "microphone \"" << m_microphone
                << "\" is not connected; this dictation records from the default input";
            setMicrophoneNotice(microphoneStandInText());
        }
        m_speechStartedAt = m_env.clock->now();
        m_audio->start();
    } catch (const std::exception& error) {
        if (m_sessionID == id) {
            fail(describe(error));
        }
        co_return;
    }

    m_connecting = false;
    setStatusMessage(QCoreApplication::translate("AppState", "Listening"));
    setPhase(Phase::listening());
    playCue(listeningSound);
    if (m_restoreClipboard && m_env.clipboardKeeper) {
        // Reading another application's clipboard waits for its answers: not before the
        // microphone runs, and after the listening state is on screen.
        QTimer::singleShot(0, this, [this, id] {
            if (m_sessionID == id && m_restoreClipboard) {
                m_env.clipboardKeeper->remember();
            }
        });
    }

    // Hold-to-speak: the shortcut was let go while connecting.
    if (std::exchange(m_endRequestedWhileConnecting, false)) {
        finishDictation(false);
    }
}

void AppState::handleTranscript(const QUuid& id, const QString& text) {
    if (m_sessionID != id) {
        return;
    }
    setInterimTranscript(text);
    if (m_recordedFirstText || text.trimmed().isEmpty() || !m_speechStartedAt) {
        return;
    }
    m_recordedFirstText = true;
    logLatency(QStringLiteral("time_to_first_text_ms"), *m_speechStartedAt);
}

void AppState::handleConnectionFailure(const QUuid& id, const std::exception& error) {
    // Once finish() has begun its own result reports the outcome; a failure or cancel of
    // this dictation already ended it.
    if (m_sessionID != id ||
        !(m_phase.is(Phase::Kind::listening) || m_phase.is(Phase::Kind::processing))) {
        return;
    }
    failFromError(error);
}

void AppState::handleMicrophoneInterrupted(const QUuid& id) {
    if (m_sessionID != id || !m_phase.is(Phase::Kind::listening)) {
        return;
    }
    finishDictation(true);
}

void AppState::endDictation() {
    if (m_phase.is(Phase::Kind::processing) && m_connecting &&
        m_activationMode == ActivationMode::holdToSpeak) {
        // Letting go of the shortcut cannot be repeated later, unlike a second tap: keep it
        // and end as soon as the dictation listens.
        m_endRequestedWhileConnecting = true;
        m_stopRequestedAt = m_env.clock->now();
        return;
    }
    if (!m_phase.is(Phase::Kind::listening)) {
        return;
    }
    m_stopRequestedAt = m_env.clock->now();
    finishDictation(false);
}

void AppState::finishDictation(bool microphoneStopped) {
    const QUuid id = m_sessionID;
    m_audio->stop();

    if (m_audioPacketStream) {
        m_audioPacketStream->finish();
    }
    if (m_finishingSendLoop) {
        m_finishingSendLoop->stop();
    }
    m_finishingSendLoop = std::move(m_audioSendTask);
    m_audioPacketStream.reset();
    m_audioSendTask.reset();

    setPhase(Phase::processing());
    setStatusMessage(microphoneStopped ? microphoneStoppedFinishingText() : finishingText());

    runFinishing(m_finishingSendLoop, id, microphoneStopped);
}

QCoro::Task<> AppState::runFinishing(std::weak_ptr<AudioSendLoop> sendLoop, QUuid id,
                                     bool microphoneStopped) {
    QPointer<AppState> self(this);
    QPointer<DeepgramService> deepgram(m_env.deepgram);

    // Every packet queued before the end request reaches the connection first, so the
    // tail of the speech is not lost. The state holds the loop meanwhile, not this task: a
    // cancel, a failure or the state's end stops it, which ends this wait too.
    std::optional<QFuture<void>> drained;
    if (const std::shared_ptr<AudioSendLoop> loop = sendLoop.lock()) {
        drained = loop->completion();
    }
    if (drained) {
        QFuture<void> completion = *drained;
        co_await completion;
        if (self && m_finishingSendLoop && m_finishingSendLoop == sendLoop.lock()) {
            m_finishingSendLoop->stop(); // it has ended; this only lets go of the stream
            m_finishingSendLoop.reset();
        }
    }
    // A cancel, a failure or a new dictation may have come while the audio drained:
    // finishing now would take the new dictation's connection.
    if (!self || !deepgram || m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
        co_return;
    }

    QString transcript;
    try {
        QCoro::Task<QString> finished = deepgram->finish();
        transcript = co_await finished;
    } catch (const std::exception& error) {
        if (self && m_sessionID == id && m_phase.is(Phase::Kind::processing)) {
            if (microphoneStopped && isNoTranscript(error)) {
                fail(microphoneStoppedNothingText());
            } else {
                failFromError(error);
            }
        }
        co_return;
    }
    if (!self || m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
        co_return;
    }
    // What would be pasted, not what arrived: control characters alone are no words.
    if (TextInsertionService::cleaned(transcript).trimmed().isEmpty()) {
        fail(microphoneStopped ? microphoneStoppedNothingText()
                               : QCoreApplication::translate("AppState", "I didn't catch that"));
        co_return;
    }
    setInterimTranscript(transcript);

    // The clause rules are English; other speech is pasted as it was said.
    if (m_intentCheckEnabled && intentCheckAvailable()) {
        setStatusMessage(microphoneStopped ? microphoneStoppedReviewText() : checkIntentText());
        setPhase(Phase::reviewing(IntentCheckBuilder::build(transcript)));
        co_return;
    }
    try {
        insert(transcript, microphoneStopped ? microphoneStoppedInsertedText() : insertedText());
        recordHistory(transcript, DictationHistory::Outcome::inserted);
    } catch (const std::exception& error) {
        recordHistory(transcript, DictationHistory::Outcome::pasteFailed);
        if (m_sessionID == id) {
            fail(describe(error));
        }
    }
}

void AppState::insert(const QString& text, const QString& status) {
    ClipboardKeeper* keeper = m_restoreClipboard ? m_env.clipboardKeeper : nullptr;
    if (keeper) {
        keeper->prepareForPaste();
    }
    // A failed paste leaves the text on the clipboard whatever the setting: the words
    // are not lost.
    m_env.inserter->insert(text);
    if (keeper) {
        keeper->restoreAfterPaste();
    }
    playCue(insertedSound);
    setInterimTranscript(text);
    setStatusMessage(status);
    setPhase(Phase::success());
    if (m_stopRequestedAt) {
        logLatency(QStringLiteral("key_release_to_insert_ms"), *m_stopRequestedAt);
    }
    scheduleHide(successHideMs);
}

void AppState::confirmIntent() {
    if (!m_phase.is(Phase::Kind::reviewing)) {
        return;
    }
    const QString instruction = m_phase.intentCheck().formattedInstruction();
    try {
        insert(instruction, insertedText());
        recordHistory(instruction, DictationHistory::Outcome::inserted);
    } catch (const std::exception& error) {
        recordHistory(instruction, DictationHistory::Outcome::pasteFailed);
        fail(describe(error));
    }
}

void AppState::pasteLastDictation() {
    if (m_phase.is(Phase::Kind::listening) || m_phase.is(Phase::Kind::processing) ||
        m_phase.is(Phase::Kind::reviewing) || !m_env.inserter) {
        return;
    }
    const std::optional<DictationHistory::Entry> last =
        m_env.history ? m_env.history->newest() : std::nullopt;
    if (!last) {
        fail(nothingToPasteText());
        return;
    }
    m_hideTimer.stop();
    // No key was let go for this paste: the latency line is a dictation's.
    m_stopRequestedAt.reset();
    try {
        insert(last->text, insertedText());
    } catch (const std::exception& error) {
        fail(describe(error));
    }
}

void AppState::clearHistory() {
    if (m_env.history) {
        m_env.history->clear();
    }
}

void AppState::recordHistory(const QString& text, DictationHistory::Outcome outcome) {
    if (m_env.history) {
        // What was pasted, or would have been.
        m_env.history->record(TextInsertionService::cleaned(text), outcome);
    }
}

void AppState::playCue(const QString& eventId) {
    if (m_playSounds && m_env.sounds) {
        m_env.sounds->play(eventId);
    }
}

void AppState::cancelDictation() {
    if (!(m_phase.is(Phase::Kind::listening) || m_phase.is(Phase::Kind::processing) ||
          m_phase.is(Phase::Kind::reviewing))) {
        return;
    }
    recordHistory(m_phase.is(Phase::Kind::reviewing) ? m_phase.intentCheck().formattedInstruction()
                                                     : m_interimTranscript,
                  DictationHistory::Outcome::cancelled);
    // Every pending continuation of the old dictation now drops its result.
    m_sessionID = QUuid::createUuid();
    stopDictationResources();

    setInterimTranscript(QString());
    const QString cancelled = QCoreApplication::translate("AppState", "Cancelled");
    setStatusMessage(cancelled);
    setPhase(Phase::failure(cancelled));
    scheduleHide(cancelHideMs);
}

void AppState::fail(const QString& message) {
    stopDictationResources();
    setStatusMessage(message);
    setPhase(Phase::failure(message));
    playCue(failureSound);
    scheduleHide(failureHideMs);
}

void AppState::failFromError(const std::exception& error) {
    if (!dynamic_cast<const DeepgramService::ConnectionError*>(&error)) {
        recordHistory(m_interimTranscript, DictationHistory::Outcome::failed);
        fail(describe(error));
        return;
    }
    if (refusesTheKey(error)) {
        // Read it afresh next time: the user may be fixing it right now.
        m_cachedKey.reset();
    }
    failKeepingWords(describe(error));
}

void AppState::failKeepingWords(QString message) {
    // The connection is gone with everything the service would still have sent; what was
    // heard is all there is. It goes on the clipboard only: pasting half a sentence into
    // the application in front is not what the user asked for.
    recordHistory(m_interimTranscript, DictationHistory::Outcome::connectionLost);
    if (m_env.inserter && !TextInsertionService::cleaned(m_interimTranscript).trimmed().isEmpty()) {
        m_env.inserter->copyToClipboard(m_interimTranscript);
        message =
            QCoreApplication::translate("AppState", "%1. Your words so far are on the clipboard")
                .arg(message);
    }
    fail(message);
}

void AppState::stopDictationResources() {
    m_connecting = false;
    m_endRequestedWhileConnecting = false;
    if (m_audio) {
        m_audio->stop();
    }
    if (m_audioPacketStream) {
        m_audioPacketStream->finish();
        m_audioPacketStream.reset();
    }
    if (m_audioSendTask) {
        m_audioSendTask->stop();
        m_audioSendTask.reset();
    }
    if (m_finishingSendLoop) {
        m_finishingSendLoop->stop();
        m_finishingSendLoop.reset();
    }
    if (m_env.deepgram) {
        cancelConnection(m_env.deepgram);
    }
}

void AppState::scheduleHide(int milliseconds) {
    m_hideTimer.start(milliseconds);
}

QString AppState::keyProblem(const QString& key) {
    const QString trimmed = key.trimmed();
    if (trimmed.size() > maximumKeyLength) {
        return longKeyText();
    }
    return isSendable(trimmed) ? QString() : unfitKeyText();
}

void AppState::rereadKeyIfUnavailable() {
    if (!m_keyringProblem.isEmpty() && !m_isWritingKeyring) {
        startKeyRead();
    }
}

void AppState::setKeyringProblem(const QString& problem) {
    if (m_keyringProblem != problem) {
        m_keyringProblem = problem;
        Q_EMIT keyringProblemChanged();
    }
}

void AppState::saveDeepgramAPIKey(const QString& key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    if (const QString problem = keyProblem(trimmed); !problem.isEmpty()) {
        throw KeyRefused(problem);
    }
    // Also when the write fails: the old item is deleted before the new one is added.
    forgetKey();
    m_env.keychain.set(trimmed, SecretKey::deepgramAPIKey);
    setHasDeepgramAPIKey(true);
}

void AppState::removeDeepgramAPIKey() {
    forgetKey();
    m_env.keychain.set(QString(), SecretKey::deepgramAPIKey);
    setHasDeepgramAPIKey(false);
}

bool AppState::saveDeepgramAPIKeyInBackground(const QString& key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty() || m_isWritingKeyring) {
        return false;
    }
    const QString problem = keyProblem(trimmed);
    if (problem.isEmpty()) {
        return writeKeyInBackground(trimmed);
    }
    // Answered as a write is, so the window shows it where a keyring's refusal goes; the
    // keyring, and the key already there, are left alone.
    m_isWritingKeyring = true;
    Q_EMIT isWritingKeyringChanged();
    QMetaObject::invokeMethod(
        this,
        [this, problem] {
            m_isWritingKeyring = false;
            Q_EMIT isWritingKeyringChanged();
            Q_EMIT keyringWriteFinished(problem);
        },
        Qt::QueuedConnection);
    return true;
}

bool AppState::removeDeepgramAPIKeyInBackground() {
    return writeKeyInBackground(QString());
}

bool AppState::writeKeyInBackground(const QString& value) {
    if (m_isWritingKeyring) {
        return false;
    }
    // A read begun before this is out of date; one begun after runs after the write (the
    // pool has one thread).
    forgetKey();
    m_isWritingKeyring = true;
    Q_EMIT isWritingKeyringChanged();
    m_keyReader.setMaxThreadCount(1);
    m_keyReader.start([this, keychain = m_env.keychain, value] {
        QString error;
        try {
            keychain.set(value, SecretKey::deepgramAPIKey);
        } catch (const UserFacingError& refused) {
            error = refused.description();
        }
        QMetaObject::invokeMethod(
            this,
            [this, error, removing = value.isEmpty()] {
                m_isWritingKeyring = false;
                if (error.isEmpty()) {
                    setKeyringProblem(QString());
                    setHasDeepgramAPIKey(!removing);
                } else {
                    // The old item is deleted before the new one is added: ask what is left.
                    startKeyRead();
                }
                Q_EMIT isWritingKeyringChanged();
                Q_EMIT keyringWriteFinished(error);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void AppState::logLatency(const QString& name, platform::Clock::Instant from) {
    if (!m_env.latencyLog) {
        return;
    }
    const qint64 ms = platform::Clock::millisecondsBetween(from, m_env.clock->now());
    m_env.latencyLog->info(latencyCategory, QStringLiteral("%1=%2").arg(name).arg(ms), name, ms);
}

} // namespace orivox
