// The soxr converter and the sum of squares, without an audio server.

#include "platform/audio/AudioConverter.h"
#include "platform/audio/SumOfSquares.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace orivox::platform;
using InputStatus = AudioConverter::InputStatus;
using OutputStatus = AudioConverter::OutputStatus;

namespace {

// The target of every conversion here except one table row that asks for stereo. The rate is a
// floating-point value, which is why the tables below can pass infinity and NaN.
const AudioFormat speechFormat{16000, 1};

// Planar float channels of `frames` frames.
struct Signal {
    AudioFormat format;
    // One vector per channel, all of the same length: frames() looks at channel 0 alone, so a
    // shorter second channel would be read past its end.
    std::vector<std::vector<float>> channels;

    [[nodiscard]] std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Each channel gets the same wave in the same phase, so averaging the channels to mono leaves the
// amplitude as it was. Tests that need differing channels change them afterwards.
Signal sine(AudioFormat format, std::size_t frames, double frequency, float amplitude) {
    Signal s{format, {}};
    for (int c = 0; c < format.channels; ++c) {
        // The reference is valid only until the next emplace_back, which may move the vectors, so
        // the channel is filled within the same turn.
        auto& channel = s.channels.emplace_back(frames);
        for (std::size_t f = 0; f < frames; ++f)
            channel[f] = amplitude *
                         static_cast<float>(std::sin(2 * M_PI * frequency * f / format.sampleRate));
    }
    return s;
}

// Feeds the signal in chunks of `chunk` frames, each handed over once, into outputs of
// `capacity` frames (0: the capture service's own capacity for the chunk); optionally ends
// the stream to flush what the converter holds.
std::vector<std::int16_t> convertInChunks(AudioConverter& converter, const Signal& signal,
                                          std::size_t chunk, std::uint32_t capacity = 0,
                                          bool flush = false) {
    std::vector<std::int16_t> out;
    // One convert call into a fresh buffer, of which only the frameLength() samples actually
    // written are kept. `frames` must be above 0, because create() gives an empty optional for no
    // capacity and the result is dereferenced unchecked.
    auto drain = [&](const AudioConverter::InputBlock& block, std::uint32_t frames) {
        auto buffer = PcmBuffer::create(speechFormat, frames);
        const auto status = converter.convert(*buffer, block);
        out.insert(out.end(), buffer->int16ChannelData(),
                   buffer->int16ChannelData() + buffer->frameLength());
        return status;
    };
    for (std::size_t at = 0; at < signal.frames(); at += chunk) {
        // The last chunk is whatever remains: 48000 frames in chunks of 97 make 494 full ones and
        // a last one of 82.
        const auto length = static_cast<std::uint32_t>(std::min(chunk, signal.frames() - at));
        // The buffer refers to the signal's own samples through these pointers, so both have to
        // stay alive until drain returns.
        std::vector<const float*> pointers;
        for (const auto& channel : signal.channels)
            pointers.push_back(channel.data() + at);
        const AudioBuffer buffer{signal.format, length, pointers};
        bool given = false;
        // The product is cut to a whole number and one frame is added for the lost fraction: 97
        // frames at 48 kHz give 32.33, so 32 + 1 = 33. There is only one convert call per chunk,
        // so what does not fit stays in the converter for a later chunk or the flush.
        const auto frames =
            capacity ? capacity
                     : static_cast<std::uint32_t>(
                           length * (speechFormat.sampleRate / signal.format.sampleRate)) +
                           1;
        drain(
            [&](std::uint32_t, InputStatus& status) -> const AudioBuffer* {
                // The status has to be set before the exchange, which turns `given` true. The
                // first request gets the buffer, and further requests in the same conversion get
                // noDataNow and null, so no chunk goes in twice.
                status = given ? InputStatus::noDataNow : InputStatus::haveData;
                return std::exchange(given, true) ? nullptr : &buffer;
            },
            frames);
    }
    if (flush) {
        auto ended = [](std::uint32_t, InputStatus& status) -> const AudioBuffer* {
            status = InputStatus::endOfStream;
            return nullptr;
        };
        // The body is empty because drain itself appends the samples. Each turn makes room for
        // 1024 frames, and the loop ends at the first status other than haveData.
        while (drain(ended, 1024) == OutputStatus::haveData) {
        }
    }
    return out;
}

// Samples are scaled to -1..1 before squaring. Callers skip the first 1000 samples, 62.5 ms at 16
// kHz, so the start of the stream does not weigh on the result. `from` must be below the number of
// samples, as the difference is unsigned and is divided by.
double rmsOf(const std::vector<std::int16_t>& samples, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += (samples[i] / 32768.0) * (samples[i] / 32768.0);
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

} // namespace

// Lets AudioFormat be a column type for addColumn and QFETCH. The macro has to stand outside any
// namespace and ahead of its first use.
Q_DECLARE_METATYPE(AudioFormat)

class TestAudioConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sumOfSquaresMatchesAReference_data() {
        QTest::addColumn<int>("count");
        // Many of the counts lie at or right beside a power of two, where a sum taken in blocks
        // passes to its remainder. 529 and 576 are 12 ms at 44.1 and 48 kHz.
        for (int count : {0, 1, 7, 8, 9, 31, 32, 33, 63, 65, 529, 576, 4097})
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }
    void sumOfSquaresMatchesAReference() {
        QFETCH(int, count);
        // One extra sample past the end that must not be counted.
        std::vector<float> samples(static_cast<std::size_t>(count) + 1);
        // Seeded from the count, so a row that fails does so again with the same samples.
        QRandomGenerator random(static_cast<quint32>(count) + 1);
        double reference = 0;
        for (int i = 0; i < count; ++i) {
            samples[i] = static_cast<float>(random.bounded(2.0) - 1.0);
            reference += double(samples[i]) * samples[i];
        }
        // Its square, a million, is far beyond the tolerance: 4097 samples sum to about 1366,
        // which allows an error of about 0.014.
        samples[count] = 1000;
        const float sum = sumOfSquares(samples.data(), static_cast<std::size_t>(count));
        QVERIFY2(std::abs(sum - reference) <= 1e-5 * std::max(reference, 1.0),
                 qPrintable(QStringLiteral("%1 vs %2").arg(sum).arg(reference)));
    }

    void formatsThatCannotBeConverted_data() {
        QTest::addColumn<AudioFormat>("from");
        QTest::addColumn<AudioFormat>("to");
        QTest::addColumn<bool>("possible");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("48 kHz stereo") << AudioFormat{48000, 2} << speechFormat << true;
        QTest::newRow("16 kHz mono, same rate") << AudioFormat{16000, 1} << speechFormat << true;
        QTest::newRow("8 kHz up") << AudioFormat{8000, 1} << speechFormat << true;
        QTest::newRow("no channels") << AudioFormat{48000, 0} << speechFormat << false;
        QTest::newRow("too many channels") << AudioFormat{48000, 64} << speechFormat << false;
        QTest::newRow("rate 0") << AudioFormat{0, 1} << speechFormat << false;
        QTest::newRow("rate infinite") << AudioFormat{inf, 1} << speechFormat << false;
        QTest::newRow("rate not a number") << AudioFormat{nan, 1} << speechFormat << false;
        QTest::newRow("stereo target") << AudioFormat{48000, 2} << AudioFormat{16000, 2} << false;
    }
    void formatsThatCannotBeConverted() {
        QFETCH(AudioFormat, from);
        QFETCH(AudioFormat, to);
        QFETCH(bool, possible);
        // The factory reports a format it cannot handle by returning null, so only the pointer is
        // compared.
        QCOMPARE(makeAudioConverter(from, to) != nullptr, possible);
    }

    // Chunking must not show in the output: the resampler's state carries from buffer to
    // buffer, so 12 ms buffers, odd sizes and one long buffer give the same signal.
    void chunkedConversionIsOneContinuousSignal_data() {
        QTest::addColumn<AudioFormat>("from");
        QTest::newRow("48 kHz stereo") << AudioFormat{48000, 2};
        QTest::newRow("44.1 kHz mono") << AudioFormat{44100, 1};
        QTest::newRow("16 kHz mono") << AudioFormat{16000, 1};
        QTest::newRow("8 kHz mono") << AudioFormat{8000, 1};
        QTest::newRow("96 kHz 4 channels") << AudioFormat{96000, 4};
    }
    void chunkedConversionIsOneContinuousSignal() {
        QFETCH(AudioFormat, from);
        const auto frames = static_cast<std::size_t>(from.sampleRate); // 1 s
        const Signal signal = sine(from, frames, 440, 0.5f);
        // The floor of 256 frames takes over at low rates: 48 kHz gives 576 frames, but 16 kHz
        // would give 192 and 8 kHz 96, so both use 256.
        const auto twelveMs = static_cast<std::size_t>(std::max(from.sampleRate * 0.012, 256.0));

        auto whole = makeAudioConverter(from, speechFormat);
        // The whole second goes in as one chunk. Without the flush the converter could keep the
        // tail, and the length would fall short of 16000.
        const auto reference = convertInChunks(*whole, signal, frames, 0, true);
        QVERIFY2(std::abs(double(reference.size()) - 16000) <= 2,
                 qPrintable(QString::number(reference.size())));

        for (std::size_t chunk : {twelveMs, std::size_t(97)}) {
            // A new converter for each chunk size, since state left from the previous run would
            // run into this one.
            auto converter = makeAudioConverter(from, speechFormat);
            const auto chunked = convertInChunks(*converter, signal, chunk, 0, true);
            // Equal sizes have to be settled first, because the loop below indexes both vectors
            // with the same counter.
            QCOMPARE(chunked.size(), reference.size());
            int worst = 0;
            for (std::size_t i = 0; i < chunked.size(); ++i)
                worst = std::max(worst, std::abs(int(chunked[i]) - int(reference[i])));
            // One step of the 16-bit scale is allowed for rounding.
            QVERIFY2(worst <= 1,
                     qPrintable(QStringLiteral("chunk %1: off by %2").arg(chunk).arg(worst)));
        }
        // And the signal is the input's: a 0.5 sine has an RMS of 0.354.
        QVERIFY2(std::abs(rmsOf(reference, 1000) - 0.5 / std::sqrt(2.0)) < 0.005,
                 qPrintable(QString::number(rmsOf(reference, 1000))));
    }

    // Output that does not fit waits for the next conversion; nothing is lost.
    void smallOutputBuffersLoseNothing() {
        const AudioFormat from{48000, 1};
        const Signal signal = sine(from, 48000, 300, 0.3f);
        auto roomy = makeAudioConverter(from, speechFormat);
        const auto reference = convertInChunks(*roomy, signal, 576);
        auto cramped = makeAudioConverter(from, speechFormat);
        // 150 frames of room for about 192 frames of input: the rest must come out later.
        std::vector<std::int16_t> drained = convertInChunks(*cramped, signal, 576, 150);
        // Shows that output really was held back: 84 chunks with room for 150 frames yield at most
        // 12600 samples, where one second makes about 16000.
        QVERIFY(drained.size() < reference.size());
        // About 3400 samples are left, some 23 turns of 150. The limit of 100 ends the loop even
        // if the converter never reports running dry.
        for (int i = 0; i < 100; ++i) {
            auto buffer = PcmBuffer::create(speechFormat, 150);
            const auto status = cramped->convert(*buffer, [](std::uint32_t, InputStatus& s) {
                s = InputStatus::noDataNow;
                return static_cast<const AudioBuffer*>(nullptr);
            });
            drained.insert(drained.end(), buffer->int16ChannelData(),
                           buffer->int16ChannelData() + buffer->frameLength());
            // Checked after the append, so the last, partly filled buffer still counts.
            if (status == OutputStatus::inputRanDry)
                break;
        }
        // The roomy converter may still hold a block it was not asked for; the common part
        // must be identical.
        QVERIFY2(drained.size() >= reference.size(),
                 qPrintable(QStringLiteral("%1 < %2").arg(drained.size()).arg(reference.size())));
        // This form of std::equal reads as many samples from `drained` as `reference` has, so it
        // relies on the size check before it.
        QVERIFY(std::equal(reference.begin(), reference.end(), drained.begin()));
    }

    void stereoIsAveragedToMono_data() {
        QTest::addColumn<float>("right"); // the right channel is this × the left
        QTest::addColumn<double>("rms");
        QTest::newRow("same on both") << 1.0f << 0.5 / std::sqrt(2.0);
        // Half of 0.5 plus 0 is an amplitude of 0.25, hence an RMS of 0.177. A plain sum of the
        // channels would give 0.354 here and twice that in the row above.
        QTest::newRow("left only") << 0.0f << 0.25 / std::sqrt(2.0);
        QTest::newRow("opposite phase cancels") << -1.0f << 0.0;
    }
    void stereoIsAveragedToMono() {
        QFETCH(float, right);
        QFETCH(double, rms);
        const AudioFormat from{48000, 2};
        Signal signal = sine(from, 48000, 440, 0.5f);
        for (auto& s : signal.channels[1])
            s *= right;
        auto converter = makeAudioConverter(from, speechFormat);
        const auto out = convertInChunks(*converter, signal, 576);
        QVERIFY2(std::abs(rmsOf(out, 1000) - rms) < 0.003,
                 qPrintable(QString::number(rmsOf(out, 1000))));
    }

    // The sine peaks at 1.8 times full scale. At 100 Hz its steepest step between neighbours is
    // about 2300 on the 16-bit scale, well under the limit of 10000, while a wrap would jump by
    // about 65000.
    void overloadClipsInsteadOfWrapping() {
        const AudioFormat from{16000, 1};
        auto converter = makeAudioConverter(from, speechFormat);
        const auto out = convertInChunks(*converter, sine(from, 16000, 100, 1.8f), 256);
        // A wrapped sample would jump from one extreme to the other between neighbours.
        int biggestStep = 0;
        for (std::size_t i = 1; i < out.size(); ++i)
            biggestStep = std::max(biggestStep, std::abs(int(out[i]) - int(out[i - 1])));
        QVERIFY2(biggestStep < 10000, qPrintable(QString::number(biggestStep)));
        // The peak has to reach full scale exactly, so output that was merely turned down would
        // fail as well.
        QCOMPARE(*std::max_element(out.begin(), out.end()), std::int16_t(32767));
    }

    void inputInAnotherFormatIsAnError() {
        auto converter = makeAudioConverter({48000, 2}, speechFormat);
        const std::vector<float> mono(576, 0.1f);
        const float* pointer = mono.data();
        // One channel offered to a converter made for two. The span only refers to `pointer`,
        // which therefore has to outlive the conversion.
        const AudioBuffer wrong{{48000, 1}, 576, std::span<const float* const>(&pointer, 1)};
        auto buffer = PcmBuffer::create(speechFormat, 193);
        bool given = false;
        const auto status = converter->convert(*buffer, [&](std::uint32_t, InputStatus& s) {
            s = given ? InputStatus::noDataNow : InputStatus::haveData;
            return std::exchange(given, true) ? nullptr : &wrong;
        });
        QCOMPARE(status, OutputStatus::error);
        // A failed conversion must leave the buffer empty, so that a caller appending
        // frameLength() samples adds nothing.
        QCOMPARE(buffer->frameLength(), 0u);
    }

    void pcmBufferCreation_data() {
        QTest::addColumn<AudioFormat>("format");
        QTest::addColumn<uint>("capacity");
        QTest::addColumn<bool>("created");
        QTest::newRow("usual") << speechFormat << 193u << true;
        QTest::newRow("no capacity") << speechFormat << 0u << false;
        QTest::newRow("no channels") << AudioFormat{16000, 0} << 193u << false;
        QTest::newRow("no rate") << AudioFormat{0, 1} << 193u << false;
        // Still fits in 32 bits, but would need 8 GB of 16-bit samples; create() has to answer
        // with an empty optional.
        QTest::newRow("absurd capacity") << speechFormat << 4'000'000'000u << false;
    }
    void pcmBufferCreation() {
        QFETCH(AudioFormat, format);
        QFETCH(uint, capacity);
        QFETCH(bool, created);
        const auto buffer = PcmBuffer::create(format, capacity);
        QCOMPARE(buffer.has_value(), created);
        if (buffer) {
            QCOMPARE(buffer->frameCapacity(), capacity);
            // Capacity is only room: a new buffer holds no frames until a conversion writes some.
            QCOMPARE(buffer->frameLength(), 0u);
        }
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAudioConverter)
#include "tst_audioconverter.moc"
