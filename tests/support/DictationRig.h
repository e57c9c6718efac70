#pragma once

// A complete dictation setup on fakes and loopback: AppState over an in-memory defaults
// store and keyring, a fake audio engine the test feeds, the real streaming client
// talking to the local speech server, and text insertion into a fake clipboard.
// Header-only: link orivox_core and orivox_test_support.

#include "core/AppState.h"
#include "core/DictationHistory.h"
#include "services/ClipboardKeeper.h"
#include "services/DeepgramService.h"
#include "services/TextInsertionService.h"
#include "tests/support/FakeAudioEngine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDefaultsStore.h"
#include "tests/support/FakeEventSounds.h"
#include "tests/support/FakeKeystrokePoster.h"
#include "tests/support/FakePasteboard.h"
#include "tests/support/FakePermissions.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/FakeSystemLog.h"
#include "tests/support/SpeechServer.h"

#include <QTest>

#include <memory>
#include <vector>

namespace orivox::test {

inline const QString fakeApiKey = QStringLiteral("test-key-123");

// One step of a speech server connection script: {"<action>": value}.
inline QJsonObject scriptStep(const char* action, const QJsonValue& value) {
    return QJsonObject{{QString::fromLatin1(action), value}};
}

// What the keyring holds when the rig's AppState starts (it reads the key at once).
struct KeyringSetup {
    std::optional<QByteArray> storedKey = fakeApiKey.toUtf8();
    bool failReads = false;
    // The launch read waits until the test calls secrets.releaseReads(), so a begin meets
    // a read that is still under way.
    bool holdReads = false;
    // How failed reads fail.
    platform::SecretStoreError::Kind readFailure = platform::SecretStoreError::Kind::other;
};

struct DictationRig {
    FakeDefaultsStore defaults;
    FakeSecretStore secrets;
    FakeAudioEngine engine;
    SpeechServer server;
    std::unique_ptr<DeepgramService> deepgram;
    FakePasteboard pasteboard;
    FakeKeystrokePoster poster;
    FakePermissions permissions;
    std::unique_ptr<TextInsertionService> inserter;
    FakeSystemLog log;
    FakeClock clock;
    DictationHistory history{QString()}; // in memory
    FakeEventSounds sounds;
    std::unique_ptr<ClipboardKeeper> clipboardKeeper;
    std::unique_ptr<AppState> state;

    explicit DictationRig(SpeechScript script = SpeechScript::finalOnClose("hello world"),
                          bool withKey = true)
        : DictationRig(std::move(script),
                       withKey ? KeyringSetup{} : KeyringSetup{std::nullopt, false, false}) {}

    DictationRig(SpeechScript script, const KeyringSetup& keyring) : server(std::move(script)) {
        if (!server.listen()) {
            qFatal("the local speech server cannot listen");
        }
        if (keyring.storedKey) {
            storeKey(*keyring.storedKey);
        }
        secrets.failReads = keyring.failReads;
        secrets.readFailure = keyring.readFailure;
        if (keyring.holdReads) {
            secrets.holdReads();
        }
        deepgram = std::make_unique<DeepgramService>(server.url().toString());
        inserter = std::make_unique<TextInsertionService>(pasteboard, poster, permissions);
        clipboardKeeper = std::make_unique<ClipboardKeeper>(pasteboard);
        state = std::make_unique<AppState>(AppState::Environment{
            &defaults, KeychainStore(secrets), &engine, deepgram.get(), inserter.get(), &log,
            &clock, &history, &sounds, clipboardKeeper.get()});
    }

    ~DictationRig() {
        // The state goes first: its pending work must not outlive the services. It waits
        // for its keyring read, which must not be held then.
        secrets.releaseReads();
        state.reset();
        deepgram.reset();
    }

    [[nodiscard]] DictationPhase::Kind phase() const { return state->phase().kind(); }

    [[nodiscard]] bool waitFor(DictationPhase::Kind kind, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return phase() == kind; }, timeoutMs);
    }

    // One 12 ms buffer of a tone, as the capture thread would hand it over.
    bool feedBuffer(float amplitude = 0.3f) {
        const std::uint32_t frames = std::uint32_t(engine.format.sampleRate * 0.012);
        std::vector<float> samples(frames * std::size_t(engine.format.channels));
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float v = amplitude * float(std::sin(double(m_phase++) * 0.07));
            for (int c = 0; c < engine.format.channels; ++c) {
                samples[i * std::size_t(engine.format.channels) + std::size_t(c)] = v;
            }
        }
        return engine.deliver(samples);
    }

    // Begin and wait until listening.
    [[nodiscard]] bool startListening() {
        state->beginDictation();
        return waitFor(DictationPhase::Kind::listening);
    }

    // Paste keystrokes posted (the text may also go on the clipboard alone, unpasted).
    [[nodiscard]] int pastes() const { return int(poster.posted.size()); }
    [[nodiscard]] int clipboardWrites() const {
        return int(pasteboard.calls.count(QStringLiteral("setString")));
    }

    // Writes the keyring item directly, as another tool would. Only while no read is
    // under way (or reads are held).
    void storeKey(const QByteArray& bytes) {
        secrets.items.insert(
            {QStringLiteral("app.orivox.Orivox"), QStringLiteral("deepgramAPIKey")}, bytes);
    }

    // Until the launch read of the key has been applied.
    [[nodiscard]] bool waitForKeyring(int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return state->keyringRead().isFinished(); }, timeoutMs);
    }

private:
    std::uint64_t m_phase = 0;
};

} // namespace orivox::test
