// AudioCaptureService on the real PulseAudio engine, inside the test desktop: speech
// played into the virtual microphone, a microphone that goes away, a server that restarts.
// These tests change the audio server and put it back as scripts/with-test-env made it.

#include "platform/audio/AudioEngine.h"
#include "platform/audio/MicrophoneProbe.h"
#include "services/AudioCaptureService.h"
#include "tests/support/Process.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/VirtualMicrophone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <mutex>
#include <vector>

using orivox::AudioCaptureService;
using orivox::PlatformError;
using namespace std::chrono_literals;

namespace {

// What the callbacks received on the capture thread.
struct Capture {
    mutable std::mutex mutex;
    std::vector<double> levels;
    std::vector<std::int16_t> samples;
    std::vector<qsizetype> packetSizes;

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
            const auto* s = reinterpret_cast<const std::int16_t*>(packet.constData());
            samples.insert(samples.end(), s, s + packet.size() / 2);
        };
    }
    [[nodiscard]] std::size_t sampleCount() const {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// Speech from espeak-ng, and the same speech resampled by sox to 16 kHz mono as reference.
struct Speech {
    QString wav;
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
    static_cast<void>(orivox::test::runProcess(QStringLiteral("sox"), {speech.wav, QStringLiteral("-r"), QStringLiteral("16000"),
                                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-e"),
                                QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                                QStringLiteral("-t"), QStringLiteral("raw"), raw}));
    QFile file(raw);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes.constData());
        speech.reference.assign(s, s + bytes.size() / 2);
    }
    return speech;
}

std::size_t firstLoud(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 1000)
            return i;
    return samples.size();
}

// Best normalised correlation of `reference` against `captured` near their onsets.
double bestCorrelation(const std::vector<std::int16_t>& reference,
                       const std::vector<std::int16_t>& captured) {
    const auto refOnset = static_cast<long>(firstLoud(reference));
    const auto capOnset = static_cast<long>(firstLoud(captured));
    double best = 0;
    for (long shift = -400; shift <= 400; ++shift) {
        const long offset = capOnset - refOnset + shift; // captured index of reference[0]
        double xy = 0, xx = 0, yy = 0;
        for (long i = 0; i < static_cast<long>(reference.size()); ++i) {
            const long j = i + offset;
            if (j < 0 || j >= static_cast<long>(captured.size()))
                continue;
            const double x = reference[static_cast<std::size_t>(i)];
            const double y = captured[static_cast<std::size_t>(j)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

} // namespace

class TestAudioCapturePulse : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        ORIVOX_REQUIRE_TEST_ENVIRONMENT();
        QVERIFY(m_microphone.restore());
    }
    void cleanup() {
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
        QVERIFY2(speech.reference.size() > 16000, "espeak-ng or sox made no speech");
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        Capture capture;

        const auto format = service.prepare(capture.level(), capture.audio());
        QCOMPARE(format.sampleRate, 16000.0);
        QCOMPARE(format.channels, 1);
        QElapsedTimer clock;
        clock.start();
        service.start();
        QTest::qWait(300);
        const std::size_t beforeSpeech = [&] {
            std::lock_guard lock(capture.mutex);
            return capture.levels.size();
        }();
        QVERIFY(m_microphone.play(speech.wav));
        QTest::qWait(700);
        service.stop();
        const double seconds = clock.elapsed() / 1000.0;

        std::lock_guard lock(capture.mutex);
        // 16 000 samples per second of wall clock: a wrong rate would be far off.
        const double captured = capture.samples.size() / 16000.0;
        QVERIFY2(std::abs(captured - seconds) < 0.15 * seconds,
                 qPrintable(QStringLiteral("%1 s of audio in %2 s").arg(captured).arg(seconds)));
        for (auto size : capture.packetSizes)
            QVERIFY(size > 0 && size % 2 == 0 && size <= 2 * 600);

        const double correlation = bestCorrelation(speech.reference, capture.samples);
        QVERIFY2(correlation > 0.9, qPrintable(QStringLiteral("correlation %1").arg(correlation)));

        QVERIFY(beforeSpeech > 10);
        for (std::size_t i = 0; i < beforeSpeech; ++i)
            QCOMPARE(capture.levels[i], 0.0);
        const double loudest = *std::max_element(capture.levels.begin(), capture.levels.end());
        QVERIFY2(loudest > 0.5, qPrintable(QString::number(loudest)));
        QCOMPARE(capture.levels.back(), 0.0);
    }

    void noMicrophoneIsNoInput() {
        QVERIFY(m_microphone.unplug()); // what is left is the sink's monitor, which is no microphone
        auto engine = orivox::platform::makeSystemAudioEngine();
        AudioCaptureService service(*engine);
        try {
            service.prepare({}, {});
            QFAIL("prepared without a microphone");
        } catch (const AudioCaptureService::CaptureError& error) {
            QCOMPARE(error.kind(), AudioCaptureService::CaptureError::Kind::noInput);
            QCOMPARE(error.description(), QStringLiteral("No microphone is available"));
        }
        const auto status = orivox::platform::probeMicrophone();
        QVERIFY(!status.granted);
        QVERIFY2(status.guidance.contains(QStringLiteral("microphone")), qPrintable(status.guidance));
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
            QTRY_VERIFY_WITH_TIMEOUT(capture.sampleCount() > 1600, 3000);
            QVERIFY(m_microphone.unplug());
            QTRY_VERIFY_WITH_TIMEOUT(!engine->isRunning(), 3000);
            QElapsedTimer stopping;
            stopping.start();
            service.stop();
            QVERIFY(stopping.elapsed() < 1000);
            QVERIFY_THROWS_EXCEPTION(AudioCaptureService::CaptureError, service.prepare({}, {}));
        } else {
            QVERIFY(m_microphone.unplug());
            QTest::qWait(200);
            try {
                service.start();
                QFAIL("started on a microphone that is gone");
            } catch (const PlatformError& error) {
                QVERIFY2(error.description().contains(QStringLiteral("microphone")),
                         qPrintable(error.description()));
            }
            service.stop();
        }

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
            QVERIFY2(error.description().contains(QStringLiteral("audio server")),
                     qPrintable(error.description()));
        }
        QVERIFY(!orivox::platform::probeMicrophone().granted);

        QVERIFY(m_microphone.restore());
        Capture again;
        service.prepare(again.level(), again.audio());
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.sampleCount() > 1600, 3000);
        service.stop();
        QVERIFY(orivox::platform::probeMicrophone().granted);
    }

private:
    orivox::test::VirtualMicrophone m_microphone;
};

QTEST_GUILESS_MAIN(TestAudioCapturePulse)
#include "tst_audiocapture_pulse.moc"
