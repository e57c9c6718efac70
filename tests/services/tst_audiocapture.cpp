// AudioCaptureService against the fake engine: states, the tap's size and format, the
// level mapping and smoothing, and the per-buffer conversion.

#include "services/AudioCaptureService.h"
#include "tests/support/FakeAudioEngine.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using orivox::AudioCaptureService;
using orivox::PlatformError;
using orivox::platform::AudioBuffer;
using orivox::platform::AudioConverter;
using orivox::platform::AudioFormat;
using orivox::platform::PcmBuffer;
using orivox::test::FakeAudioEngine;
using Kind = AudioCaptureService::CaptureError::Kind;

// The test tables hold this type in their columns, and QFETCH gets it back by that type. The macro
// specialises a Qt template, so it has to stand at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(std::vector<float>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// What the service handed to its two callbacks, in order.
struct Recording {
    // The containers have no lock: the tests read them right after a delivery, which works as long
    // as the callbacks have run by the time the engine's deliver call returns.
    std::vector<double> levels;
    std::vector<QByteArray> packets;
    QStringList order; // "level" / "audio"

    // The callback points at this Recording, so the object must not be moved while the service can
    // still call it.
    AudioCaptureService::LevelCallback level() {
        return [this](double l) {
            levels.push_back(l);
            order << QStringLiteral("level");
        };
    }
    // Appends to the shared `order` as well as to its own list; that shared list is what shows how
    // the two callbacks interleave, since two separate lists can't.
    AudioCaptureService::AudioDataCallback audio() {
        return [this](QByteArray p) {
            packets.push_back(std::move(p));
            order << QStringLiteral("audio");
        };
    }
};

// A converter the test scripts: it asks its input block `asks` times per conversion,
// remembers what the block answered, and reports `result` with `frames` frames.
struct ScriptedConverter final : AudioConverter {
    // More than one ask by default, so that a test sees what the block answers after it has given
    // its buffer away.
    int asks = 3;
    OutputStatus result = OutputStatus::haveData;
    // Far below the capacities the service asks for (193 for 576 frames at 48 kHz), so a packet
    // cut by capacity instead of frame length would show.
    std::uint32_t frames = 4;
    std::vector<std::uint32_t> capacities;
    // Per conversion: each answer's status and the frames of the buffer it returned (-1: none).
    std::vector<std::vector<std::pair<InputStatus, long>>> answers;

    // Stands in for a resampler without resampling: the output is a fixed ramp whatever came in.
    // Each call adds one entry to `capacities` and one to `answers`, so the sizes of those lists
    // count the conversions.
    OutputStatus convert(PcmBuffer& output, const InputBlock& input) override {
        capacities.push_back(output.frameCapacity());
        auto& these = answers.emplace_back();
        for (int i = 0; i < asks; ++i) {
            // Starts at a value the tests don't expect, so a block that forgets to set the status
            // is noticed.
            auto status = InputStatus::endOfStream;
            const AudioBuffer* buffer = input(output.frameCapacity(), status);
            these.emplace_back(status, buffer ? long(buffer->frameLength) : -1L);
        }
        // Fills the whole capacity with 1, 2, 3 and so on, not just `frames` samples. With the
        // default 4 frames a right packet is 1, 2, 3, 4, and anything longer carries the ramp
        // further.
        for (std::uint32_t i = 0; i < output.frameCapacity(); ++i)
            output.int16ChannelData()[i] = static_cast<std::int16_t>(i + 1);
        // Set even when `result` is an error, so a test can check that the status alone is enough
        // to drop the packet.
        output.setFrameLength(frames);
        return result;
    }
};

// Interleaved samples, frames × channels of them: 576 frames of 2 channels give 1152 values. The
// sign flips per frame and is the same in each channel, so the magnitude is `amplitude`
// throughout.
std::vector<float> squareWave(std::uint32_t frames, int channels, float amplitude) {
    std::vector<float> samples;
    for (std::uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples.push_back(f % 2 ? -amplitude : amplitude);
    return samples;
}

// Amplitude of a constant buffer whose level input x is exactly `x`.
float amplitudeFor(double x) {
    // The inverse of the level input x = (dB + 56) / 42, where dB = 20 · log10(amplitude). For x =
    // 0.1 that is −51.8 dB, an amplitude of about 0.0026.
    return static_cast<float>(std::pow(10.0, (x * 42.0 - 56.0) / 20.0));
}

} // namespace

// Every case builds its own fake engine and service, so nothing carries over between cases. The
// usual path is prepare(), which reads the engine's format, makes the converter and installs the
// tap; start(); then deliveries that go through the tap to the callbacks; and stop(), which
// removes the tap. Qt Test runs a slot once per row of the slot of the same name ending in _data.
class TestAudioCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prepareInstallsTwelveMillisecondTap_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<uint>("bufferSize");
        // The size is 0.012 × rate, so 48000 gives 576. At 44100 the product is 529.2 and the
        // fraction is dropped.
        QTest::newRow("48 kHz stereo") << 48000.0 << 2 << 576u;
        QTest::newRow("44.1 kHz mono") << 44100.0 << 1 << 529u;
        // 0.012 × 16000 would be 192 frames, and 96 at 8 kHz; both are raised to the minimum of
        // 256.
        QTest::newRow("16 kHz: at least 256") << 16000.0 << 1 << 256u;
        QTest::newRow("8 kHz: at least 256") << 8000.0 << 1 << 256u;
        QTest::newRow("96 kHz, 4 channels") << 96000.0 << 4 << 1152u;
    }
    void prepareInstallsTwelveMillisecondTap() {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(uint, bufferSize);
        FakeAudioEngine engine;
        engine.format = {rate, channels};
        AudioCaptureService service(engine);

        // Empty callbacks are enough here because no buffer is delivered. The returned format is
        // the one packets will have, whatever the microphone's own format is.
        const auto target = service.prepare({}, {});

        QCOMPARE(target.sampleRate, 16000.0);
        QCOMPARE(target.channels, 1);
        QCOMPARE(engine.tapCount(), 1);
        QCOMPARE(engine.tapBufferSize(), bufferSize);
        // The tap takes the input's own format; the change to 16 kHz mono is the converter's work,
        // not the engine's.
        QVERIFY(engine.tapFormat() == engine.format);
        QVERIFY(engine.isPrepared());
        // Preparing must not open the microphone stream yet; that is left to start().
        QVERIFY(!engine.isRunning());
        QVERIFY(service.isPrepared());
    }

    void prepareWithoutMicrophoneFailsWithNoInput_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("no input at all") << 0.0 << 0;
        QTest::newRow("no channels") << 48000.0 << 0;
        QTest::newRow("rate 0") << 0.0 << 2;
        QTest::newRow("negative rate") << -44100.0 << 1;
        // Not-a-number compares false with everything, so a test of the form `rate <= 0` would let
        // it through.
        QTest::newRow("rate not a number") << std::numeric_limits<double>::quiet_NaN() << 1;
    }
    void prepareWithoutMicrophoneFailsWithNoInput() {
        QFETCH(double, rate);
        QFETCH(int, channels);
        FakeAudioEngine engine;
        AudioCaptureService service(engine);
        service.prepare({}, {}); // a failed prepare must also undo an earlier one
        // Changed only after the first prepare() has succeeded with the fake's default format, as
        // if the microphone went away between two recordings.
        engine.format = {rate, channels};

        try {
            service.prepare({}, {});
            // QFAIL leaves the test by returning, so the checks below the handler run only when
            // prepare() has thrown.
            QFAIL("prepare succeeded without a microphone");
        } catch (const AudioCaptureService::CaptureError& error) {
            QCOMPARE(error.kind(), Kind::noInput);
            QCOMPARE(error.description(), QStringLiteral("No microphone is available"));
        }
        // The tap of the first, successful prepare() is gone too: a failure leaves the service
        // idle, not in its earlier preparation.
        QCOMPARE(engine.tapCount(), 0);
        QVERIFY(!service.isPrepared());
        service.start(); // idle: nothing to start
        QCOMPARE(engine.startCount(), 0);
    }

    void converterThatCannotBeMadeFailsWithConversionFailed_data() {
        QTest::addColumn<bool>("realConverter");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("factory refuses") << false << 48000.0 << 2;
        // This row and the next have a positive rate and at least one channel, so they don't count
        // as a missing microphone. The real factory is what turns them down, hence the other error
        // kind.
        QTest::newRow("64 channels") << true << 48000.0 << 64;
        QTest::newRow("infinite rate") << true << std::numeric_limits<double>::infinity() << 1;
    }
    void converterThatCannotBeMadeFailsWithConversionFailed() {
        QFETCH(bool, realConverter);
        QFETCH(double, rate);
        QFETCH(int, channels);
        FakeAudioEngine engine;
        engine.format = {rate, channels};
        AudioCaptureService::ConverterFactory factory = orivox::platform::makeAudioConverter;
        // A null converter is how a factory says no; the service has to turn it into an error
        // before it installs a tap.
        if (!realConverter)
            factory = [](const AudioFormat&, const AudioFormat&) { return nullptr; };
        AudioCaptureService service(engine, factory);

        try {
            service.prepare({}, {});
            QFAIL("prepare succeeded without a converter");
        } catch (const AudioCaptureService::CaptureError& error) {
            QCOMPARE(error.kind(), Kind::conversionFailed);
            QCOMPARE(error.description(),
                     QStringLiteral("The microphone audio format isn't supported"));
        }
        QCOMPARE(engine.tapCount(), 0);
        QVERIFY(!service.isPrepared());
    }

    void noAudioServerPassesThroughUnchanged() {
        FakeAudioEngine engine;
        engine.inputFormatError = QStringLiteral("Can't reach the audio server");
        AudioCaptureService service(engine);
        try {
            service.prepare({}, {});
            QFAIL("prepare succeeded without an audio server");
        } catch (const AudioCaptureService::CaptureError&) {
            // Handlers are tried in order, so this one has to come before the PlatformError
            // handler: if a CaptureError is also a PlatformError, the other order would hide the
            // difference.
            QFAIL("the platform's error was replaced by a capture error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.description(), QStringLiteral("Can't reach the audio server"));
        }
        QCOMPARE(engine.tapCount(), 0);
    }

    void prepareAgainLeavesOneTapAndOnlyTheNewCallbacks() {
        FakeAudioEngine engine;
        AudioCaptureService service(engine);
        Recording first;
        Recording second;
        // The first preparation is left running on purpose, so the second prepare() has to stop
        // the engine and replace the tap by itself.
        service.prepare(first.level(), first.audio());
        service.start();
        QVERIFY(engine.deliver(squareWave(576, 2, 1.0f)));

        service.prepare(second.level(), second.audio());
        QVERIFY2(!engine.isRunning(), "prepare must stop a running engine first");
        QCOMPARE(engine.tapCount(), 1);
        service.start();
        QVERIFY(engine.deliver(squareWave(576, 2, 1.0f)));

        // Still 1 after the second delivery, so the old callbacks are no longer connected to the
        // tap.
        QCOMPARE(first.levels.size(), size_t(1));
        QCOMPARE(second.levels.size(), size_t(1));
        // A new preparation smooths from 0 again.
        QCOMPARE(second.levels[0], 0.94);
    }

    void startOnlyWhenPrepared() {
        FakeAudioEngine engine;
        AudioCaptureService service(engine);
        // Without a preparation start() does nothing: it neither throws nor reaches the engine.
        service.start();
        QCOMPARE(engine.startCount(), 0);

        service.prepare({}, {});
        service.start();
        QVERIFY(engine.isRunning());

        service.stop();
        service.start();
        QVERIFY2(!engine.isRunning(), "start after stop needs a new prepare");
        // Only the start() that followed prepare() reached the engine; the calls before it and
        // after stop() were ignored.
        QCOMPARE(engine.startCount(), 1);
    }

    void startErrorPassesThroughAndKeepsTheTapUntilStop() {
        FakeAudioEngine engine;
        engine.startError = QStringLiteral("The microphone is no longer available");
        AudioCaptureService service(engine);
        service.prepare({}, {});
        try {
            service.start();
            QFAIL("start did not fail");
        } catch (const AudioCaptureService::CaptureError&) {
            QFAIL("the engine's error was replaced by a capture error");
        } catch (const PlatformError& error) {
            QCOMPARE(error.description(), QStringLiteral("The microphone is no longer available"));
        }
        // A failed start() doesn't clean up after itself. The service stays prepared with its tap
        // in place, and the caller has to call stop() to release it.
        QCOMPARE(engine.tapCount(), 1);
        QVERIFY(service.isPrepared());

        service.stop();
        QCOMPARE(engine.tapCount(), 0);
        QVERIFY(!service.isPrepared());
    }

    void stopInAnyStateAnyNumberOfTimes() {
        FakeAudioEngine engine;
        AudioCaptureService service(engine);
        service.stop();
        service.prepare({}, {});
        service.start();
        // Here the engine is no longer running while the service is still prepared, so stop()
        // can't decide from the engine's state whether there is work to do.
        engine.loseStream(); // stopped under us: still needs the tap removed
        service.stop();
        service.stop();
        QCOMPARE(engine.tapCount(), 0);
        QVERIFY(!engine.isRunning());
        QVERIFY(!service.isPrepared());
    }

    // Each row: constant-amplitude buffers delivered in turn, and the levels expected.
    void levelFollowsLoudness_data() {
        QTest::addColumn<std::vector<float>>("amplitudes");
        QTest::addColumn<std::vector<double>>("levels");

        // At 0 dB x would be 56/42, which is limited to 1. Rising closes 94% of the gap each time:
        // 0.94, then 0.94 + 0.06 × 0.94 = 0.9964, then 0.999784.
        QTest::newRow("full scale rises fast")
            << std::vector<float>{1, 1, 1} << std::vector<double>{0.94, 0.9964, 0.999784};
        // −40 dBFS: x = 16/42, t = (x − 0.035) / 0.965.
        const double t40 = (16.0 / 42.0 - 0.035) / 0.965;
        // Here t40 is about 0.3585, so the levels are about 0.337 and 0.357. The target lies
        // between the limits, so this row checks the decibel mapping itself and not just the
        // clamping.
        QTest::newRow("-40 dB") << std::vector<float>{0.01f, 0.01f}
                                << std::vector<double>{0.94 * t40,
                                                       0.94 * t40 + (t40 - 0.94 * t40) * 0.94};
        // 0.94 × 0.62⁹ ≈ 0.0127 is the last level above 0.012.
        std::vector<float> loudThenSilent{1};
        std::vector<double> decay{0.94};
        // A fall keeps 62% of the level per silent buffer. The tenth would be about 0.0079, below
        // 0.012, so it is reported as exactly 0; the eleventh shows that it stays there.
        for (int k = 1; k <= 11; ++k) {
            loudThenSilent.push_back(0);
            decay.push_back(k <= 9 ? 0.94 * std::pow(0.62, k) : 0);
        }
        QTest::newRow("silence decays then snaps to 0") << loudThenSilent << decay;
        // Just under 0.035, the lower end of the mapping, where t would turn negative; the level
        // must be 0, not a small negative number.
        QTest::newRow("just below the dead zone")
            << std::vector<float>{amplitudeFor(0.0349)} << std::vector<double>{0};
        QTest::newRow("above the dead zone") << std::vector<float>{amplitudeFor(0.1)}
                                             << std::vector<double>{0.94 * (0.1 - 0.035) / 0.965};
        // 0.0001 is −80 dB, so x is negative before it is limited.
        QTest::newRow("below -56 dB") << std::vector<float>{0.0001f} << std::vector<double>{0};
        QTest::newRow("sign does not matter")
            << std::vector<float>{-1} << std::vector<double>{0.94};
        QTest::newRow("louder than full scale")
            << std::vector<float>{4} << std::vector<double>{0.94};
        // The target drops from 1 to about 0.3585 while the level is above it, so the slower
        // factor applies: 0.94 − 0.5815 × 0.38 is about 0.719.
        QTest::newRow("falling uses 0.38") << std::vector<float>{1, 0.01f}
                                           << std::vector<double>{0.94, 0.94 + (t40 - 0.94) * 0.38};
    }
    void levelFollowsLoudness() {
        QFETCH(std::vector<float>, amplitudes);
        QFETCH(std::vector<double>, levels);
        FakeAudioEngine engine;
        engine.format = {48000, 1};
        AudioCaptureService service(engine);
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();

        for (float amplitude : amplitudes)
            QVERIFY(engine.deliverConstant(576, amplitude));

        // One level per delivered buffer, checked first so that the loop below can index both
        // lists.
        QCOMPARE(recording.levels.size(), levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // The tolerance covers the amplitudes being floats: 0.01f is not exactly −40 dB.
            QVERIFY2(std::abs(recording.levels[i] - levels[i]) < 1e-5,
                     qPrintable(QStringLiteral("level %1: %2, expected %3")
                                    .arg(i)
                                    .arg(recording.levels[i])
                                    .arg(levels[i])));
        }
    }

    void levelReadsTheFirstChannelOnly() {
        FakeAudioEngine engine;
        engine.format = {48000, 2};
        AudioCaptureService service(engine);
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();
        std::vector<float> rightOnly;
        for (int f = 0; f < 576; ++f)
            rightOnly.insert(rightOnly.end(), {0.0f, 1.0f});
        // Comes first because it is the telling half: if the channels were averaged, 0.5 is about
        // −6 dB, still over the top of the scale, and the first level would be 0.94 instead of 0.
        engine.deliver(rightOnly);
        std::vector<float> leftOnly;
        for (int f = 0; f < 576; ++f)
            leftOnly.insert(leftOnly.end(), {1.0f, 0.0f});
        engine.deliver(leftOnly);
        QCOMPARE(recording.levels, (std::vector<double>{0, 0.94}));
    }

    void buffersWithoutSamplesReportSilence_data() {
        QTest::addColumn<bool>("withData");
        // This row has a valid sample pointer but a length of 0; the next claims 576 frames but
        // has no channel pointers. Either way there is nothing to read.
        QTest::newRow("no frames") << true;
        QTest::newRow("no float data") << false;
    }
    void buffersWithoutSamplesReportSilence() {
        QFETCH(bool, withData);
        FakeAudioEngine engine;
        engine.format = {48000, 1};
        AudioCaptureService service(engine);
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();
        // Raises the level to 0.94 first. From 0, a report of silence would look the same as a
        // level that had never changed.
        engine.deliverConstant(576, 1.0f);
        const std::vector<float> samples(576, 1.0f);
        const float* pointer = samples.data();
        const AudioBuffer odd{engine.format, withData ? 0u : 576u,
                              withData ? std::span<const float* const>(&pointer, 1)
                                       : std::span<const float* const>()};
        engine.deliverRaw(odd);
        QCOMPARE(recording.levels.size(), size_t(2));
        // The odd buffer still produces a report, and it counts as silence: one falling step, 0.94
        // × 0.62 = 0.5828.
        QVERIFY(std::abs(recording.levels[1] - 0.94 * 0.62) < 1e-9);
    }

    // The converter sees the captured buffer once, then "no data now" for the rest of that
    // conversion; it is made once per preparation.
    void conversionHandsOverEachBufferOnce() {
        FakeAudioEngine engine;
        engine.format = {48000, 1};
        int made = 0;
        // Not owned here: the service takes the converter, and this pointer is good only while the
        // service keeps it. The checks run before any stop().
        ScriptedConverter* converter = nullptr;
        AudioCaptureService service(engine, [&](const AudioFormat& from, const AudioFormat& to) {
            ++made;
            // QVERIFY leaves its function with a plain `return;`, which doesn't fit a factory that
            // returns a converter, so the checks sit in a void lambda of their own.
            [&] {
                QVERIFY(from == engine.format);
                QVERIFY(to == (AudioFormat{16000, 1}));
            }();
            auto c = std::make_unique<ScriptedConverter>();
            converter = c.get();
            return c;
        });
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();
        engine.deliverConstant(576, 0.5f);
        engine.deliverConstant(576, 0.5f);

        // A new converter per buffer would lose the resampler's history at each buffer boundary.
        QCOMPARE(made, 1);
        QCOMPARE(converter->answers.size(), size_t(2));
        for (const auto& answers : converter->answers) {
            QCOMPARE(answers.size(), size_t(3));
            QCOMPARE(answers[0].first, AudioConverter::InputStatus::haveData);
            QCOMPARE(answers[0].second, 576L);
            for (std::size_t i = 1; i < answers.size(); ++i) {
                // Not endOfStream: the signal goes on in the next delivery, and an ended stream
                // would make a resampler flush what it holds in the middle of a recording.
                QCOMPARE(answers[i].first, AudioConverter::InputStatus::noDataNow);
                QCOMPARE(answers[i].second, -1L);
            }
        }
        // The packet is the output's first frameLength samples, 2 bytes each, in order.
        QCOMPARE(recording.packets.size(), size_t(2));
        // 4 frames of 2 bytes. Checked before the cast below reads four samples.
        QCOMPARE(recording.packets[0].size(), 8);
        const auto* samples =
            reinterpret_cast<const std::int16_t*>(recording.packets[0].constData());
        QCOMPARE(std::vector<std::int16_t>(samples, samples + 4),
                 (std::vector<std::int16_t>{1, 2, 3, 4}));
        // For each buffer the level is reported before its audio, and the two don't bunch up
        // across buffers.
        QCOMPARE(recording.order, (QStringList{"level", "audio", "level", "audio"}));
    }

    void outputCapacityFollowsTheRateRatio_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint>("frames");
        QTest::addColumn<uint>("capacity");
        // The capacity is the whole part of frames × 16000 / rate, plus 1: here 1600 + 1.
        QTest::newRow("44.1 kHz, 4410 frames") << 44100.0 << 4410u << 1601u;
        // 529 × 16000 / 44100 is about 191.9, so 191 + 1. The extra frame is what gives a
        // fractional result room.
        QTest::newRow("44.1 kHz, 529 frames") << 44100.0 << 529u << 192u;
        QTest::newRow("48 kHz, 576 frames") << 48000.0 << 576u << 193u;
        QTest::newRow("16 kHz, 256 frames") << 16000.0 << 256u << 257u;
        // Below 16 kHz the output is longer than the input: 256 frames become 512, plus 1.
        QTest::newRow("8 kHz, 256 frames") << 8000.0 << 256u << 513u;
    }
    void outputCapacityFollowsTheRateRatio() {
        QFETCH(double, rate);
        QFETCH(uint, frames);
        QFETCH(uint, capacity);
        FakeAudioEngine engine;
        engine.format = {rate, 1};
        ScriptedConverter* converter = nullptr;
        AudioCaptureService service(engine, [&](const AudioFormat&, const AudioFormat&) {
            auto c = std::make_unique<ScriptedConverter>();
            converter = c.get();
            return c;
        });
        service.prepare({}, {});
        service.start();
        engine.deliverConstant(frames, 0.1f);
        // Exactly one entry also means that one delivery made just one conversion.
        QCOMPARE(converter->capacities, std::vector<std::uint32_t>{capacity});
    }

    void failedOrEmptyConversionDropsThePacketNotTheLevel_data() {
        // The status goes through the table as an int and is cast back in the test, so the enum
        // itself needs no column type.
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("frames");
        // Keeps 4 frames in the output, so that only the status can be the reason to drop the
        // packet.
        QTest::newRow("error") << int(AudioConverter::OutputStatus::error) << 4u;
        QTest::newRow("no frames") << int(AudioConverter::OutputStatus::haveData) << 0u;
        QTest::newRow("ran dry") << int(AudioConverter::OutputStatus::inputRanDry) << 0u;
    }
    void failedOrEmptyConversionDropsThePacketNotTheLevel() {
        QFETCH(int, result);
        QFETCH(uint, frames);
        FakeAudioEngine engine;
        AudioCaptureService service(engine, [&](const AudioFormat&, const AudioFormat&) {
            auto c = std::make_unique<ScriptedConverter>();
            c->result = static_cast<AudioConverter::OutputStatus>(result);
            c->frames = frames;
            return c;
        });
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();
        engine.deliverConstant(576, 1.0f);
        // A second buffer shows that a failed conversion doesn't end the capture: levels keep
        // coming.
        engine.deliverConstant(576, 1.0f);
        QCOMPARE(recording.levels.size(), size_t(2));
        QVERIFY(recording.packets.empty());
    }

    // stop() is the end of the signal: what the resampler still holds comes out as the
    // last packets before it returns, so N frames in give N × 16000 / rate samples out,
    // and the last of them are the input's own signal, not padding.
    void stopDeliversWhatTheConverterHolds_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<uint>("lastBuffer"); // frames of a shorter last buffer, 0: none
        QTest::newRow("48 kHz stereo") << 48000.0 << 2 << 0u;
        QTest::newRow("48 kHz stereo, short last buffer") << 48000.0 << 2 << 301u;
        QTest::newRow("44.1 kHz mono") << 44100.0 << 1 << 0u;
        QTest::newRow("44.1 kHz stereo, short last buffer") << 44100.0 << 2 << 123u;
        QTest::newRow("16 kHz mono") << 16000.0 << 1 << 17u;
    }
    void stopDeliversWhatTheConverterHolds() {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(uint, lastBuffer);
        FakeAudioEngine engine;
        engine.format = {rate, channels};
        AudioCaptureService service(engine);
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();

        const std::uint32_t size = engine.tapBufferSize();
        // 80 buffers of 576 frames at 48 kHz are 0.96 s; at 16 kHz the 256-frame minimum makes it
        // 1.28 s.
        std::vector<std::uint32_t> sizes(80, size); // about a second
        if (lastBuffer > 0)
            sizes.push_back(lastBuffer);
        std::uint64_t frame = 0;
        for (const auto frames : sizes) {
            std::vector<float> samples;
            // `frame` runs on across buffers, so the sine has no phase jump at a boundary, and it
            // ends up as the total the expected length is worked out from.
            for (std::uint32_t f = 0; f < frames; ++f, ++frame) {
                const auto s = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * frame / rate));
                samples.insert(samples.end(), static_cast<std::size_t>(channels), s);
            }
            QVERIFY(engine.deliver(samples));
        }
        // Taken before stop() so that the tail can be told from the packets the deliveries made.
        const std::size_t packetsBeforeStop = recording.packets.size();
        service.stop();
        QVERIFY(recording.packets.size() > packetsBeforeStop);

        std::vector<std::int16_t> mono;
        for (const auto& packet : recording.packets) {
            const auto* s = reinterpret_cast<const std::int16_t*>(packet.constData());
            mono.insert(mono.end(), s, s + packet.size() / 2);
        }
        const double expected = double(frame) * 16000.0 / rate;
        // Two samples of slack for rounding: 46080 + 301 frames at 48 kHz are 15460.33 samples. A
        // lost tail of a few milliseconds would be far outside it, at 16 samples per millisecond.
        QVERIFY2(std::abs(double(mono.size()) - expected) <= 2,
                 qPrintable(QStringLiteral("%1 samples for %2 frames, expected %3")
                                .arg(mono.size())
                                .arg(frame)
                                .arg(expected)));
        // The 10 ms before the last millisecond still carry the 0.5 sine (RMS 0.354).
        double energy = 0;
        // 160 samples, leaving out the last 16, where the resampler runs into the end of the
        // input. The length check above keeps the unsigned subtraction from wrapping.
        for (std::size_t i = mono.size() - 176; i < mono.size() - 16; ++i)
            energy += (mono[i] / 32768.0) * (mono[i] / 32768.0);
        const double tailRms = std::sqrt(energy / 160);
        // 10 ms hold 4.4 periods of 440 Hz, not a whole number, so the RMS is only near 0.354.
        // Zeros in half the window would bring it down to about 0.25, well outside the limit.
        QVERIFY2(std::abs(tailRms - 0.5 / std::sqrt(2.0)) < 0.03,
                 qPrintable(QString::number(tailRms)));

        // The tail goes out once; the next preparation's converter starts afresh.
        const std::size_t packets = recording.packets.size();
        service.stop();
        QCOMPARE(recording.packets.size(), packets);
        Recording next;
        service.prepare(next.level(), next.audio());
        service.start();
        service.stop();
        // No buffer was delivered in this preparation, so any packet here would be left over from
        // the earlier signal.
        QVERIFY(next.packets.empty());
        QCOMPARE(recording.packets.size(), packets);
    }

    // A new prepare() ends the earlier preparation's signal into its own callbacks.
    void prepareAgainEndsTheEarlierSignalIntoItsCallbacks() {
        FakeAudioEngine engine;
        engine.format = {48000, 1};
        AudioCaptureService service(engine);
        Recording first;
        service.prepare(first.level(), first.audio());
        service.start();
        for (int b = 0; b < 10; ++b)
            QVERIFY(engine.deliverConstant(576, 0.25f));
        // The bytes that came out during the deliveries alone, to compare with the total after the
        // second prepare().
        qsizetype bytes = 0;
        for (const auto& packet : first.packets)
            bytes += packet.size();
        Recording second;
        service.prepare(second.level(), second.audio());
        qsizetype after = 0;
        for (const auto& packet : first.packets)
            after += packet.size();
        // Compared exactly: no sample is lost or added when a preparation is ended by prepare()
        // instead of stop().
        QCOMPARE(after / 2, qsizetype(10 * 192)); // 5760 frames at 48 kHz are 1920 at 16 kHz
        QVERIFY(after > bytes);
        QVERIFY(second.packets.empty());
    }

    // With the real converter: 48 kHz stereo in 12 ms buffers becomes one continuous 16 kHz
    // mono signal (the two channels averaged), in packets no larger than their capacity.
    void realConversionOfAStereoStream() {
        FakeAudioEngine engine;
        engine.format = {48000, 2};
        AudioCaptureService service(engine);
        Recording recording;
        service.prepare(recording.level(), recording.audio());
        service.start();

        const double frequency = 500;
        const int buffers = 250; // 3 s
        std::uint32_t frame = 0;
        for (int b = 0; b < buffers; ++b) {
            std::vector<float> samples;
            for (int f = 0; f < 576; ++f, ++frame) {
                const float s =
                    0.5f * static_cast<float>(std::sin(2 * M_PI * frequency * frame / 48000));
                // The left channel alone would carry a constant 0.2. That adds 0.04 to the sine's
                // mean square of 0.125, and the fit ratio at the end would fall to about 0.76.
                samples.insert(samples.end(), {s + 0.2f, s - 0.2f}); // the offsets cancel out
            }
            engine.deliver(samples);
        }

        // Read without calling stop(), so the resampler's tail is still missing, which the length
        // check below allows for.
        std::vector<std::int16_t> mono;
        for (const auto& packet : recording.packets) {
            QVERIFY(packet.size() % 2 == 0);
            // 193 is the capacity for 576 frames at 48 kHz (192 + 1), at 2 bytes a sample.
            QVERIFY(packet.size() <= 193 * 2);
            const auto* s = reinterpret_cast<const std::int16_t*>(packet.constData());
            mono.insert(mono.end(), s, s + packet.size() / 2);
        }
        // The resampler holds back a few milliseconds (under 20), never more.
        QVERIFY2(mono.size() > 3 * 16000 - 320 && mono.size() <= 3 * 16000,
                 qPrintable(QString::number(mono.size())));
        // Fit the expected sine (any phase) over the last two seconds.
        double sinPart = 0, cosPart = 0, energy = 0;
        // Can't wrap, since the size check has just assured more than 47680 samples. Skipping the
        // start keeps the resampler's first samples out of the fit.
        const std::size_t from = mono.size() - 2 * 16000;
        for (std::size_t i = from; i < mono.size(); ++i) {
            const double v = mono[i] / 32768.0;
            // 500 Hz at 16 kHz is 32 samples a period, so the window holds 1000 whole periods.
            // Sine and cosine sums are then independent, and the resampler's delay only moves
            // weight from one to the other.
            sinPart += v * std::sin(2 * M_PI * frequency * i / 16000);
            cosPart += v * std::cos(2 * M_PI * frequency * i / 16000);
            energy += v * v;
        }
        const double n = 2 * 16000;
        // For a sine of amplitude A the two sums combine to A · n / 2, whatever its phase, so this
        // gives A back.
        const double amplitude = 2 * std::hypot(sinPart, cosPart) / n;
        // The energy a pure sine of that amplitude has over the window: 0.25 / 2 × 32000 = 4000
        // for 0.5. Noise, gaps or clicks at packet boundaries add to `energy` but not to this,
        // which lowers the ratio.
        const double fitted = amplitude * amplitude / 2 * n;
        QVERIFY2(std::abs(amplitude - 0.5) < 0.01, qPrintable(QString::number(amplitude)));
        QVERIFY2(fitted / energy > 0.999, "the output is not the input's sine");
    }
};

// Provides main() with a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
