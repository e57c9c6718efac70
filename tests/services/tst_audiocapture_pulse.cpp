// AudioCaptureService on the real PulseAudio engine, inside the test desktop: speech
// played into the virtual microphone, a microphone that goes away, a server that restarts.
// These tests change the audio server, kill it, and put it back as scripts/with-test-env
// made it, so CTest runs them on a test desktop of their own.

#include "platform/UserFacingError.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/MicrophoneProbe.h"
#include "services/AudioCaptureService.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VirtualMicrophone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <vector>

using orivox::AudioCaptureService;
using orivox::PlatformError;
using orivox::platform::AudioBuffer;
using orivox::platform::AudioEngine;
using orivox::platform::AudioFormat;
using namespace std::chrono_literals;

namespace {

// What the callbacks received on the capture thread.
struct Capture {
    // The callbacks write from the capture thread while the test thread reads, so the vectors are
    // touched under this lock. It is mutable so that the const sampleCount() can take it too.
    mutable std::mutex mutex;
    std::vector<double> levels;
    std::vector<std::int16_t> samples;
    std::vector<qsizetype> packetSizes;

    // The lambda keeps a pointer to this Capture, so the object must stay alive until the capture
    // has stopped. The same holds for audio().
    AudioCaptureService::LevelCallback level() {
        return [this](double l) {
            std::lock_guard lock(mutex);
            levels.push_back(l);
        };
    }
    AudioCaptureService::AudioDataCallback audio() {
        return [this](QByteArray packet) {
            std::lock_guard lock(mutex);
            packetSizes.push_back(packet.size());
            // The bytes are read as 16-bit samples in the machine's own byte order: a packet of
            // 1200 bytes adds 600 samples. An odd last byte would be dropped by the division, so
            // the packet sizes are kept separately for a test to check.
            const auto* s = reinterpret_cast<const std::int16_t*>(packet.constData());
            samples.insert(samples.end(), s, s + packet.size() / 2);
        };
    }
    // Polled from the test thread to wait until a given amount of audio has arrived.
    [[nodiscard]] std::size_t sampleCount() const {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// The system engine, with a record of the size of every buffer it handed to the tap.
class CountingEngine final : public AudioEngine {
public:
    CountingEngine() : m_engine(orivox::platform::makeSystemAudioEngine()) {}

    // Hands over the record and leaves it empty under one lock, so that each dictation is judged
    // by its own buffers and a late one would show up in the next call.
    [[nodiscard]] std::vector<std::uint32_t> takeBufferSizes() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_sizes, {});
    }
    [[nodiscard]] std::uint32_t bufferSize() const { return m_bufferSize; }

    AudioFormat inputFormat() override { return m_engine->inputFormat(); }
    // Remembers the requested size and puts a recorder in front of the caller's tap. The wrapper
    // holds a pointer to this engine, which must therefore outlive the tap.
    void installTap(std::uint32_t bufferSize, const AudioFormat& format, Tap tap,
                    StreamEnded ended) override {
        m_bufferSize = bufferSize;
        m_engine->installTap(
            bufferSize, format,
            [this, tap = std::move(tap)](const AudioBuffer& buffer) {
                {
                    // The size is recorded before the tap runs, so audio that has reached the
                    // service always has its buffer counted. The lock ends with the inner block
                    // and is not held during the tap.
                    std::lock_guard lock(m_mutex);
                    m_sizes.push_back(buffer.frameLength);
                }
                tap(buffer);
            },
            std::move(ended));
    }
    void removeTap() override { m_engine->removeTap(); }
    void prepare() override { m_engine->prepare(); }
    void start() override { m_engine->start(); }
    void stop() noexcept override { m_engine->stop(); }
    bool isRunning() const override { return m_engine->isRunning(); }

private:
    std::unique_ptr<AudioEngine> m_engine;
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_sizes;
    // The size asked for in the latest installTap(), the yardstick for telling a whole buffer from
    // a partial one. Zero until a tap is installed.
    std::uint32_t m_bufferSize = 0;
};

// scripts/test-desktop: "stop audio" kills the server as a crash would, "start audio"
// brings it back as the test desktop had it.
bool desktop(const QString& action, const QString& piece) {
    // The source directory macro is a string literal that joins the script's path at compile time,
    // so the call does not depend on the working directory. The result is true only if the process
    // reports success.
    return orivox::test::runProcess(QStringLiteral(ORIVOX_SOURCE_DIR "/scripts/test-desktop"),
                                    {action, piece})
        .ok();
}

// Keeps the audio server stopped (SIGSTOP) for its lifetime: a server that answers nothing.
class FrozenServer {
public:
    // A pid of zero or less must not reach kill(), which would take it for a process group or for
    // every process it may signal. In that case nothing is stopped and frozen() says so.
    FrozenServer() : m_pid(orivox::test::VirtualMicrophone::serverPid()) {
        if (m_pid > 0)
            ::kill(static_cast<pid_t>(m_pid), SIGSTOP);
    }
    // Resuming in the destructor also covers a check that fails and returns early. Otherwise the
    // server would still be stopped when cleanup() wants to restore the microphone.
    ~FrozenServer() {
        if (m_pid > 0)
            ::kill(static_cast<pid_t>(m_pid), SIGCONT);
    }
    // A copy would resume the server when it is destroyed, while the first object still counts on
    // it being stopped.
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;
    [[nodiscard]] bool frozen() const { return m_pid > 0; }

private:
    qint64 m_pid;
};

// Every message of the audio log category, while it lives.
class AudioLogRecorder {
public:
    // Qt takes a plain function pointer as message handler, so the lambda can capture nothing and
    // the lines live in static members. Two recorders at once would share them.
    AudioLogRecorder() {
        // Cleared before the handler is installed, so no message of this recorder's lifetime is
        // lost and none of an earlier one is left.
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                // The category may be null and is compared by its text, not its address. Messages
                // of other categories are dropped while the recorder lives, since nothing passes
                // them on to the previous handler.
                if (context.category && QByteArray(context.category) == "orivox.platform.audio") {
                    std::lock_guard lock(s_mutex);
                    s_lines << message;
                }
            });
    }
    // Also clears the filter rules, so a test that turns the category on does not leave it on for
    // the next one.
    ~AudioLogRecorder() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules({});
    }
    AudioLogRecorder(const AudioLogRecorder&) = delete;
    AudioLogRecorder& operator=(const AudioLogRecorder&) = delete;

    // Returns a copy made under the lock, because messages may come from another thread while the
    // caller looks through the lines.
    [[nodiscard]] static QStringList lines() {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }
    [[nodiscard]] static bool has(const QString& part) {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const QString& line) { return line.contains(part); });
    }

private:
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

// Speech from espeak-ng, and the same speech resampled by sox to 16 kHz mono as reference.
struct Speech {
    QString wav;
    // 16 kHz mono samples. Empty if no speech could be made, which the caller has to check.
    std::vector<std::int16_t> reference;
};

Speech makeSpeech() {
    const QString dir = orivox::test::scratchDirectory();
    Speech speech{dir + QStringLiteral("/speech.wav"), {}};
    const QString raw = dir + QStringLiteral("/speech16k.raw");
    if (orivox::test::runProcess(QStringLiteral("espeak-ng"),
                                 {QStringLiteral("-w"), speech.wav,
                                  QStringLiteral("Please write a function that adds two numbers")})
            .exitCode != 0)
        return speech;
    // The exit code is ignored here: if there is no raw file to open, the reference stays empty
    // and the caller's check on its length reports it.
    static_cast<void>(orivox::test::runProcess(
        QStringLiteral("sox"),
        {speech.wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
         QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"),
         QStringLiteral("16"), QStringLiteral("-t"), QStringLiteral("raw"), raw}));
    QFile file(raw);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // The raw format has no header, so the first byte already belongs to the first sample and
        // two bytes make one.
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes.constData());
        speech.reference.assign(s, s + bytes.size() / 2);
    }
    return speech;
}

// Index of the first sample at or after `from` whose magnitude is above 1000, about 3 % of full
// scale, or the size if there is none. The sample is widened to int before std::abs, so -32768
// does not overflow.
std::size_t firstLoud(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 1000)
            return i;
    return samples.size();
}

// Best normalised correlation of `reference` against `captured` near their onsets.
double bestCorrelation(const std::vector<std::int16_t>& reference,
                       const std::vector<std::int16_t>& captured) {
    // Signed, because the offset computed from the onsets can be negative when the speech starts
    // earlier in the capture than in the reference.
    const auto refOnset = static_cast<long>(firstLoud(reference));
    const auto capOnset = static_cast<long>(firstLoud(captured));
    double best = 0;
    // The onsets are just a first guess, since a small difference in level moves the sample that
    // first passes the threshold. So 400 samples, 25 ms at 16 kHz, are tried to either side.
    for (long shift = -400; shift <= 400; ++shift) {
        // With onsets at 500 in the reference and 5300 in the capture, shift 0 gives offset 4800,
        // so reference[500] meets captured[5300]. Shift -400 gives 4400 and pairs it with
        // captured[4900].
        const long offset = capOnset - refOnset + shift; // captured index of reference[0]
        double xy = 0, xx = 0, yy = 0;
        for (long i = 0; i < static_cast<long>(reference.size()); ++i) {
            // Samples without a partner are left out of all three sums, so the energies cover the
            // same stretch as the product.
            const long j = i + offset;
            if (j < 0 || j >= static_cast<long>(captured.size()))
                continue;
            const double x = reference[static_cast<std::size_t>(i)];
            const double y = captured[static_cast<std::size_t>(j)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // No overlap or pure silence would divide by zero and is skipped. The division takes out
        // the volume: a capture at half the amplitude has xy = S/2, xx = S and yy = S/4, which
        // still gives 1. As best starts at 0, negative correlations never count.
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

} // namespace

// Qt Test runs the private slots one by one, with init() before and cleanup() after each test and
// each data row. A slot ending in _data supplies the rows for the test of the same name. The tests
// share one virtual microphone and change it, so it is restored on both sides of each.
class TestAudioCapturePulse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(m_microphone.restore());
    }
    void cleanup() {
        // Outside the test environment nothing is restored, so the user's own audio server is left
        // alone.
        if (orivox::test::inTestEnvironment())
            QVERIFY(m_microphone.restore());
    }

    void probeSeesTheVirtualMicrophone() {
        const auto status = orivox::platform::probeMicrophone();
        QVERIFY2(status.granted, qPrintable(status.guidance));
        QVERIFY(status.guidance.isEmpty());
    }

    void speechArrivesAs16kHzMonoWithLevels() {
        const Speech speech = makeSpeech();
        // More than one second of reference. This also catches an empty one, with which the
        // correlation would stay 0 and point at the capture instead of the tools.
        QVERIFY2(speech.reference.size() > 16000, "espeak-ng or sox made no speech");
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;

        const auto format = service.prepare(capture.level(), capture.audio());
        QCOMPARE(format.sampleRate, 16000.0);
        QCOMPARE(format.channels, 1);
        QElapsedTimer clock;
        // Started before the service and read after stop(), so the measured time includes starting
        // and stopping. The tolerance below has to absorb that.
        clock.start();
        service.start();
        // Nothing plays yet: these 300 ms supply the silent levels that are checked at the end.
        QTest::qWait(300);
        // Counted under the lock because the capture is running. The number marks where the silent
        // part of levels ends.
        const std::size_t beforeSpeech = [&] {
            std::lock_guard lock(capture.mutex);
            return capture.levels.size();
        }();
        QVERIFY(m_microphone.play(speech.wav));
        QTest::qWait(700);
        service.stop();
        const double seconds = clock.elapsed() / 1000.0;

        // Held to the end of the test, which reads the vectors directly. The service has stopped
        // by now, so no callback is kept waiting.
        std::lock_guard lock(capture.mutex);
        // 16 000 samples per second of wall clock: a wrong rate would be far off.
        const double captured = capture.samples.size() / 16000.0;
        // For 3 s of clock, 2.55 to 3.45 s of audio pass. Samples left at 44.1 kHz would count as
        // about 8.3 s.
        QVERIFY2(std::abs(captured - seconds) < 0.15 * seconds,
                 qPrintable(QStringLiteral("%1 s of audio in %2 s").arg(captured).arg(seconds)));
        // A packet holds whole samples, at least one and at most 600, which is 37.5 ms or 1200
        // bytes.
        for (auto size : capture.packetSizes)
            QVERIFY(size > 0 && size % 2 == 0 && size <= 2 * 600);

        const double correlation = bestCorrelation(speech.reference, capture.samples);
        QVERIFY2(correlation > 0.9, qPrintable(QStringLiteral("correlation %1").arg(correlation)));

        // Keeps the loop from passing without having compared anything, and ensures that
        // max_element below has an element to return.
        QVERIFY(beforeSpeech > 10);
        for (std::size_t i = 0; i < beforeSpeech; ++i)
            QCOMPARE(capture.levels[i], 0.0);
        const double loudest = *std::max_element(capture.levels.begin(), capture.levels.end());
        QVERIFY2(loudest > 0.5, qPrintable(QString::number(loudest)));
        // The level has to fall back to zero after the speech, not stay at its last loud value.
        QCOMPARE(capture.levels.back(), 0.0);
    }

    void noMicrophoneIsNoInput() {
        QVERIFY(
            m_microphone.unplug()); // what is left is the sink's monitor, which is no microphone
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        try {
            // The callbacks can be empty because prepare() is expected to throw before any audio
            // flows.
            service.prepare({}, {});
            QFAIL("prepared without a microphone");
        } catch (const AudioCaptureService::CaptureError& error) {
            QCOMPARE(error.kind(), AudioCaptureService::CaptureError::Kind::noInput);
            QCOMPARE(error.description(), QStringLiteral("No microphone is available"));
        }
        // The probe has to agree with the service, and unlike a granted status this one must carry
        // guidance for the user.
        const auto status = orivox::platform::probeMicrophone();
        QVERIFY(!status.granted);
        QVERIFY2(status.guidance.contains(QStringLiteral("microphone")),
                 qPrintable(status.guidance));
    }

    // Unplugged while capturing, or between prepare and start: no crash, no hang, a clear
    // error at the next step, and the one after that works again.
    void microphoneVanishes_data() {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("while capturing") << true;
        QTest::newRow("between prepare and start") << false;
    }
    void microphoneVanishes() {
        QFETCH(bool, whileRunning);
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;
        service.prepare(capture.level(), capture.audio());
        if (whileRunning) {
            service.start();
            // 1600 samples are 0.1 s of audio, proof that the stream really delivers before the
            // microphone is taken away.
            QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 3000);
            QVERIFY(m_microphone.unplug());
            // The engine must notice the loss by itself, as stop() has not been called yet.
            QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 3000);
            QElapsedTimer stopping;
            stopping.start();
            service.stop();
            // stop() on a stream that is already dead must not wait for an answer that cannot
            // come.
            QVERIFY(stopping.elapsed() < 1000);
            QVERIFY_THROWS_EXCEPTION(AudioCaptureService::CaptureError, service.prepare({}, {}));
        } else {
            QVERIFY(m_microphone.unplug());
            // Leaves time for the loss to become known, so start() meets a microphone that is
            // already gone.
            QTest::qWait(200);
            try {
                service.start();
                QFAIL("started on a microphone that is gone");
            } catch (const PlatformError& error) {
                QVERIFY2(error.description().contains(QStringLiteral("microphone")),
                         qPrintable(error.description()));
            }
            // stop() must also be harmless after a start() that threw.
            service.stop();
        }

        // The same service and engine go on, so recovery must not need new objects. The fresh
        // Capture starts at zero samples, so the wait below cannot be met by audio from before.
        QVERIFY(m_microphone.restore());
        Capture again;
        service.prepare(again.level(), again.audio());
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.sampleCount() > 1600, 3000);
        service.stop();
    }

    void audioServerRestarts() {
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;
        service.prepare(capture.level(), capture.audio());
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 3000);

        QVERIFY(m_microphone.stopServer());
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 3000);
        service.stop();
        try {
            service.prepare({}, {});
            QFAIL("prepared without an audio server");
        } catch (const PlatformError& error) {
            // The message has to name the server, to tell this case from a missing microphone.
            QVERIFY2(error.description().contains(QStringLiteral("audio server")),
                     qPrintable(error.description()));
        }
        QVERIFY(!orivox::platform::probeMicrophone().granted);

        // Here restore() alone has to bring back the server as well as the microphone, unlike in
        // the tests that stop and start it through desktop().
        QVERIFY(m_microphone.restore());
        Capture again;
        service.prepare(again.level(), again.audio());
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.sampleCount() > 1600, 3000);
        service.stop();
        QVERIFY(orivox::platform::probeMicrophone().granted);
    }

    // Whatever the engine captured has reached audioData when stop() returns: the part
    // of a buffer gathered so far and what the resampler holds back. So the frames the
    // tap got, at the input's rate, come out as just as long a signal at 16 kHz.
    void everythingCapturedArrivesBeforeStopReturns_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("44.1 kHz") << 44100;
        QTest::newRow("48 kHz") << 48000;
    }
    void everythingCapturedArrivesBeforeStopReturns() {
        QFETCH(int, rate);
        // 44.1 kHz is what restore() in init() leaves behind, so the source is changed for the
        // other rate alone.
        if (rate != 44100)
            QVERIFY(m_microphone.useRate(rate));
        CountingEngine engine;
        AudioCaptureService service(engine);
        int partialEnds = 0;
        const int dictations = 5;
        for (int d = 0; d < dictations; ++d) {
            Capture capture;
            const auto format = service.prepare(capture.level(), capture.audio());
            QCOMPARE(format.sampleRate, 16000.0);
            // The expected length below is computed from this rate, so the source must really run
            // at it.
            QCOMPARE(engine.inputFormat().sampleRate, double(rate));
            service.start();
            // Stop at different points of a buffer.
            const std::size_t samples = 3200 + 97 * d;
            QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > samples, 5000);
            service.stop();
            // Taken after stop(), so that a partial buffer handed over during the stop is
            // included.
            const auto sizes = engine.takeBufferSizes();
            const std::size_t delivered = capture.sampleCount();

            QVERIFY(sizes.size() > 1);
            // All buffers but the last must be whole: a short one in the middle would mean that a
            // buffer was cut before the stop.
            for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
                QCOMPARE(sizes[i], engine.bufferSize());
            QVERIFY(sizes.back() > 0 && sizes.back() <= engine.bufferSize());
            if (sizes.back() < engine.bufferSize())
                ++partialEnds;
            std::uint64_t frames = 0;
            for (auto size : sizes)
                frames += size;
            // At 48 kHz, 9600 frames should give 3200 samples; at 44.1 kHz it takes 8820 frames.
            // Two samples of difference are allowed for rounding in the resampler.
            const double expected = double(frames) * 16000.0 / rate;
            QVERIFY2(std::abs(double(delivered) - expected) <= 2,
                     qPrintable(QStringLiteral("%1 frames at %2 Hz gave %3 samples, expected %4")
                                    .arg(frames)
                                    .arg(rate)
                                    .arg(delivered)
                                    .arg(expected)));
            // And nothing comes after.
            QTest::qWait(100);
            QCOMPARE(capture.sampleCount(), delivered);
            // Checks the tap side as well: the engine must not deliver a buffer that the service
            // then merely ignores.
            QVERIFY(engine.takeBufferSizes().empty());
        }
        // A stop lands on a buffer boundary about once in 500: the part of a buffer
        // gathered when it came must have been handed over.
        QVERIFY2(partialEnds > 0, "every dictation ended on a whole buffer");
    }

    // The microphone stops delivering while a dictation listens: the interrupted callback
    // runs once, after the last audio, and a new dictation works once it is back.
    void interruptedWhenTheMicrophoneStops_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("recording killed") << QStringLiteral("kill");
        QTest::newRow("source unloaded") << QStringLiteral("unplug");
        QTest::newRow("source suspended") << QStringLiteral("suspend");
        QTest::newRow("audio server killed") << QStringLiteral("server");
    }
    void interruptedWhenTheMicrophoneStops() {
        QFETCH(QString, how);
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;
        std::atomic<int> interrupted = 0;
        std::atomic<std::size_t> samplesAtInterruption = 0;
        service.prepare(capture.level(), capture.audio(), [&] {
            // The count is stored before the counter goes up, so once the test sees the
            // interruption, the number that belongs to it is already there.
            samplesAtInterruption = capture.sampleCount();
            ++interrupted;
        });
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 5000);

        // Exactly one recording must match, which shows that the service has a single stream open
        // under this name.
        if (how == QStringLiteral("kill"))
            QCOMPARE(m_microphone.killRecordings(QStringLiteral("Dictation")), 1);
        else if (how == QStringLiteral("unplug"))
            QVERIFY(m_microphone.unplug());
        else if (how == QStringLiteral("suspend"))
            QVERIFY(m_microphone.suspend(true));
        else
            QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("audio")));

        QTRY_COMPARE_WITH_TIMEOUT(interrupted.load(), 1, 5000);
        // By the time the callback has been seen, the engine must already report itself as
        // stopped.
        QVERIFY(!engine->isRunning());
        const std::size_t atInterruption = samplesAtInterruption;
        service.stop();
        // Nothing was captured after the end was reported, and it is reported once.
        QTest::qWait(300);
        QCOMPARE(interrupted.load(), 1);
        // Leaves room for 320 samples, 20 ms, to arrive after the callback. The count only grows,
        // so the unsigned difference cannot wrap.
        QVERIFY(capture.sampleCount() - atInterruption <= 320);

        // The server has to be up again before the microphone can be restored on it.
        if (how == QStringLiteral("server"))
            QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("audio")));
        QVERIFY(m_microphone.restore());
        Capture again;
        std::atomic<int> interruptedAgain = 0;
        service.prepare(again.level(), again.audio(), [&] { ++interruptedAgain; });
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.sampleCount() > 1600, 5000);
        service.stop();
        // Read after stop(), so it also shows that an ordinary stop is not reported as an
        // interruption.
        QCOMPARE(interruptedAgain.load(), 0);
    }

    // What happens to the microphone after stop() (or before start()) is no interruption.
    void notInterruptedOnceStopped_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped, then source unloaded") << true << QStringLiteral("unplug");
        QTest::newRow("stopped, then audio server killed") << true << QStringLiteral("server");
        QTest::newRow("prepared only, then source unloaded") << false << QStringLiteral("unplug");
    }
    void notInterruptedOnceStopped() {
        QFETCH(bool, started);
        QFETCH(QString, how);
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;
        std::atomic<int> interrupted = 0;
        service.prepare(capture.level(), capture.audio(), [&] { ++interrupted; });
        if (started) {
            service.start();
            QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 5000);
            service.stop();
        }
        if (how == QStringLiteral("unplug"))
            QVERIFY(m_microphone.unplug());
        else
            QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("audio")));
        QTest::qWait(2000); // longer than the silence that counts as a stopped microphone
        QCOMPARE(interrupted.load(), 0);
        // The loss was not reported to a service that was merely prepared, so it has to come out
        // as an error when the start is tried.
        if (!started)
            QVERIFY_THROWS_EXCEPTION(PlatformError, service.start());
        // For the rows that had started this is the second stop() in a row, which must do nothing
        // and must not report an interruption late.
        service.stop();
        QCOMPARE(interrupted.load(), 0);
        if (how == QStringLiteral("server"))
            QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("audio")));
    }

    // The default source is known from the server's change notices, not asked for on each
    // dictation: a server that does not answer at all does not delay the answer.
    void inputFormatIsAnsweredFromMemory() {
        auto engine = orivox::platform::makeSystemAudioEngine();
        // Asked once while the server still answers, so the engine knows the format before the
        // server is frozen.
        QCOMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
        // Declared after the engine and so destroyed before it: the server runs again by the time
        // the engine is torn down.
        FrozenServer frozen;
        QVERIFY(frozen.frozen());
        try {
            QCOMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
        } catch (const PlatformError& error) {
            QFAIL(qPrintable(QStringLiteral("asked the server: ") + error.description()));
        }
    }

    // … and what the server reports keeps it current: another default source, no
    // microphone, no server, and each of them back.
    void inputFormatFollowsTheServer() {
        auto engine = orivox::platform::makeSystemAudioEngine();
        QCOMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
        QVERIFY(m_microphone.useRate(48000));
        // Change notices arrive some time after the change, so the format is polled until it
        // matches.
        QTRY_COMPARE(engine->inputFormat(), (AudioFormat{48000, 2}));
        QVERIFY(m_microphone.restore());
        QTRY_COMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
        QVERIFY(m_microphone.unplug());
        // A missing microphone is reported as a format with zero channels, whereas a missing
        // server, further down, makes the call throw.
        QTRY_COMPARE(engine->inputFormat().channels, 0);
        QVERIFY(m_microphone.restore());
        QTRY_COMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
        QVERIFY(desktop(QStringLiteral("stop"), QStringLiteral("audio")));
        QVERIFY_THROWS_EXCEPTION(PlatformError, static_cast<void>(engine->inputFormat()));
        QVERIFY(desktop(QStringLiteral("start"), QStringLiteral("audio")));
        QVERIFY(m_microphone.restore());
        // Compared without polling: after the restart, the first answer must already be right.
        QCOMPARE(engine->inputFormat(), (AudioFormat{44100, 2}));
    }

    // The stream's life goes to the "orivox.platform.audio" category, which is silent by default.
    void streamLifeIsLoggedWhenAsked() {
        // Declared first, so it outlives the service and the engine and their last messages still
        // go to this handler.
        AudioLogRecorder recorder;
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        auto dictate = [&] {
            Capture capture;
            service.prepare(capture.level(), capture.audio(), [] {});
            service.start();
            QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 5000);
            service.stop();
        };
        dictate();
        // The rule is not set yet, so a complete dictation must leave no line at all.
        QCOMPARE(AudioLogRecorder::lines(), QStringList());

        QLoggingCategory::setFilterRules(QStringLiteral("orivox.platform.audio.debug=true"));
        dictate();
        // The dictation before this one ends with stop() and supplies the "stream stopped" line.
        // This one loses its microphone and supplies "stream ended: ", whose reason is not
        // checked.
        Capture capture;
        service.prepare(capture.level(), capture.audio(), [] {});
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 5000);
        QVERIFY(m_microphone.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 5000);
        service.stop();

        // Joined into one text so that a failure prints everything that was logged.
        const QString all = AudioLogRecorder::lines().join(QLatin1Char('\n'));
        for (const auto& part :
             {QStringLiteral("stream created on source vmic_src: 44100 Hz, 2 channels"),
              QStringLiteral("stream started"), QStringLiteral("stream stopped"),
              QStringLiteral("stream ended: ")})
            QVERIFY2(all.contains(part), qPrintable(part + QStringLiteral(" missing in:\n") + all));
    }

private:
    // Lives as long as the test object, so what one test does to it would carry over without the
    // restore in init() and cleanup().
    orivox::test::VirtualMicrophone m_microphone;
};

// The tests need an event loop for their timed waits but no window system. The moc file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAudioCapturePulse)
#include "tst_audiocapture_pulse.moc"
