// The dictation operations of AppState: from the shortcut press to the inserted text,
// with cancellation, failures and the two latency lines.
#include "AppState.h"

#include "AudioPacketStream.h"
#include "AudioSendLoop.h"
#include "IntentCheckBuilder.h"
#include "platform/SystemLog.h"
#include "services/AudioCaptureService.h"
#include "services/DeepgramService.h"
#include "services/TextInsertionService.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>

namespace orivox {

namespace {

constexpr int speechSampleRate = 16000;
constexpr int successHideMs = 650;
constexpr int cancelHideMs = 350;
constexpr int failureHideMs = 2000;

const QString latencyCategory = QStringLiteral("Latency");

// Runs `work` on the main thread later, unless the state is gone by then.
template <typename Work>
void onMainThread(const std::weak_ptr<AppState*>& state, Work work) {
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
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error)) {
        return userFacing->description();
    }
    return QStringLiteral("Something went wrong");
}

// Abandons the connection without waiting for it on the caller's side.
QCoro::Task<> cancelConnection(QPointer<DeepgramService> deepgram) {
    if (deepgram) {
        QCoro::Task<> cancelled = deepgram->cancel();
        co_await cancelled;
    }
}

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
    const KeychainStore::Lookup lookup = m_env.keychain.lookup(SecretKey::deepgramAPIKey);
    const std::optional<QString>& key = lookup.text;
    if (!key || key->isEmpty()) {
        // A stopped or locked keyring is not a missing key: sending the user to Settings to
        // enter it again would not help.
        fail(lookup.keyringUnavailable
                 ? QStringLiteral("Can't open the system keyring to read your API key. Unlock "
                                  "it, then try again")
                 : QStringLiteral("Add your Deepgram API key in Settings"));
        return;
    }
    m_hideTimer.stop();

    m_sessionID = QUuid::createUuid();
    const QUuid id = m_sessionID;

    setInterimTranscript(QString());
    m_speechStartedAt.reset();
    m_stopRequestedAt.reset();
    m_recordedFirstText = false;
    m_waveform.setFrame(WaveformFrame{});

    setStatusMessage(QStringLiteral("Connecting securely"));
    setPhase(Phase::processing());

    runConnection(*key, id);
}

QCoro::Task<> AppState::runConnection(QString key, QUuid id) {
    QPointer<AppState> self(this);
    QPointer<DeepgramService> deepgram(m_env.deepgram);

    // GCC 12 destroys non-trivial temporaries inside a co_await expression twice, so
    // everything awaited here is built as a named local first.
    DeepgramService::TranscriptHandler onTranscript =
        [weak = std::weak_ptr(m_lifetime), id](const QString& text) {
            onMainThread(weak, [id, text](AppState& s) { s.handleTranscript(id, text); });
        };
    try {
        QCoro::Task<> started = deepgram->start(std::move(key), speechSampleRate,
                                                std::move(onTranscript));
        co_await started;
    } catch (const std::exception& error) {
        if (self && m_sessionID == id) {
            fail(describe(error));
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

    try {
        const AudioCaptureService::Format format = m_audio->prepare(
            [weak = std::weak_ptr(m_lifetime)](double level) {
                onMainThread(weak, [level](AppState& s) {
                    if (s.m_phase.is(Phase::Kind::listening)) {
                        s.m_waveform.push(level);
                    }
                });
            },
            [stream](QByteArray packet) { stream->yield(std::move(packet)); });

        if (int(format.sampleRate) != speechSampleRate) {
            throw AudioCaptureService::CaptureError(
                AudioCaptureService::CaptureError::Kind::conversionFailed);
        }
        if (m_sessionID != id || !m_phase.is(Phase::Kind::processing)) {
            co_return;
        }
        m_speechStartedAt = m_env.clock->now();
        m_audio->start();
    } catch (const std::exception& error) {
        if (m_sessionID == id) {
            fail(describe(error));
        }
        co_return;
    }

    setStatusMessage(QStringLiteral("Listening"));
    setPhase(Phase::listening());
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

void AppState::endDictation() {
    if (!m_phase.is(Phase::Kind::listening)) {
        return;
    }
    const QUuid id = m_sessionID;
    m_stopRequestedAt = m_env.clock->now();
    m_audio->stop();

    if (m_audioPacketStream) {
        m_audioPacketStream->finish();
    }
    std::shared_ptr<AudioSendLoop> sendLoop = std::move(m_audioSendTask);
    m_audioPacketStream.reset();
    m_audioSendTask.reset();

    setPhase(Phase::processing());
    setStatusMessage(QStringLiteral("Finishing"));

    runFinishing(std::move(sendLoop), id);
}

QCoro::Task<> AppState::runFinishing(std::shared_ptr<AudioSendLoop> sendLoop, QUuid id) {
    QPointer<AppState> self(this);
    QPointer<DeepgramService> deepgram(m_env.deepgram);

    if (sendLoop) {
        // Every packet queued before the end request reaches the connection first, so
        // the tail of the speech is not lost.
        QFuture<void> drained = sendLoop->completion();
        co_await drained;
        sendLoop.reset();
    }
    if (!self || !deepgram) {
        co_return;
    }

    QString transcript;
    try {
        QCoro::Task<QString> finished = deepgram->finish();
        transcript = co_await finished;
    } catch (const std::exception& error) {
        if (self && m_sessionID == id) {
            fail(describe(error));
        }
        co_return;
    }
    if (!self || m_sessionID != id) {
        co_return;
    }
    if (transcript.trimmed().isEmpty()) {
        fail(QStringLiteral("I didn't catch that"));
        co_return;
    }
    setInterimTranscript(transcript);

    if (m_intentCheckEnabled) {
        setStatusMessage(QStringLiteral("Check the intent"));
        setPhase(Phase::reviewing(IntentCheckBuilder::build(transcript)));
        co_return;
    }
    try {
        insert(transcript);
    } catch (const std::exception& error) {
        if (m_sessionID == id) {
            fail(describe(error));
        }
    }
}

void AppState::insert(const QString& text) {
    m_env.inserter->insert(text);
    setInterimTranscript(text);
    setStatusMessage(QStringLiteral("Inserted"));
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
    try {
        insert(m_phase.intentCheck().formattedInstruction());
    } catch (const std::exception& error) {
        fail(describe(error));
    }
}

void AppState::cancelDictation() {
    if (!(m_phase.is(Phase::Kind::listening) || m_phase.is(Phase::Kind::processing) ||
          m_phase.is(Phase::Kind::reviewing))) {
        return;
    }
    // Every pending continuation of the old dictation now drops its result.
    m_sessionID = QUuid::createUuid();
    stopDictationResources();

    setInterimTranscript(QString());
    const QString cancelled = QStringLiteral("Cancelled");
    setStatusMessage(cancelled);
    setPhase(Phase::failure(cancelled));
    scheduleHide(cancelHideMs);
}

void AppState::fail(const QString& message) {
    stopDictationResources();
    setStatusMessage(message);
    setPhase(Phase::failure(message));
    scheduleHide(failureHideMs);
}

void AppState::stopDictationResources() {
    if (m_audio) {
        m_audio->stop();
    }
    if (m_audioPacketStream) {
        m_audioPacketStream->finish();
        m_audioPacketStream.reset();
    }
    if (m_audioSendTask) {
        m_audioSendTask->cancel();
        m_audioSendTask.reset();
    }
    if (m_env.deepgram) {
        cancelConnection(m_env.deepgram);
    }
}

void AppState::scheduleHide(int milliseconds) {
    m_hideTimer.start(milliseconds);
}

void AppState::saveDeepgramAPIKey(const QString& key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    m_env.keychain.set(trimmed, SecretKey::deepgramAPIKey);
    setHasDeepgramAPIKey(true);
}

void AppState::logLatency(const QString& name, platform::Clock::Instant from) {
    if (!m_env.latencyLog) {
        return;
    }
    const qint64 ms = platform::Clock::millisecondsBetween(from, m_env.clock->now());
    m_env.latencyLog->info(latencyCategory, QStringLiteral("%1=%2").arg(name).arg(ms), name, ms);
}

} // namespace orivox
