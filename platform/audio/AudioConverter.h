#pragma once

#include "platform/audio/AudioEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orivox::platform {

// A buffer of 16-bit signed interleaved PCM in the machine's order, with a fixed capacity.
class PcmBuffer {
public:
    // None when the format has no channels or no rate, or the capacity is 0.
    [[nodiscard]] static std::optional<PcmBuffer> create(const AudioFormat& format,
                                                         std::uint32_t frameCapacity);

    // Changes the capacity, keeping the storage when it is large enough already, so a
    // buffer reused for every conversion allocates only when a larger one is asked for.
    // False (and unchanged) for a capacity create() would refuse.
    [[nodiscard]] bool setFrameCapacity(std::uint32_t frameCapacity);

    [[nodiscard]] const AudioFormat& format() const { return m_format; }
    [[nodiscard]] std::uint32_t frameCapacity() const { return m_capacity; }
    [[nodiscard]] std::uint32_t frameLength() const { return m_length; }
    void setFrameLength(std::uint32_t frames) {
        m_length = frames < m_capacity ? frames : m_capacity;
    }
    // frameCapacity() × channels samples; the first frameLength() frames are valid.
    [[nodiscard]] std::int16_t* int16ChannelData() { return m_samples.data(); }
    [[nodiscard]] const std::int16_t* int16ChannelData() const { return m_samples.data(); }

private:
    PcmBuffer(const AudioFormat& format, std::uint32_t capacity);

    AudioFormat m_format;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_length = 0;
    std::vector<std::int16_t> m_samples;
};

// Converts float input of any rate and channel count to 16-bit PCM, keeping its state
// (resampling filter, input not yet consumed) from one convert() to the next, so a stream
// of buffers converts as one continuous signal.
class AudioConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };
    enum class OutputStatus { haveData, inputRanDry, endOfStream, error };

    // Asked for input whenever the converter needs more to fill the output. Returns a
    // buffer with `status` = haveData, or nullptr with noDataNow (nothing more for this
    // call) or endOfStream (the signal ends: the converter flushes what it holds).
    // The buffer need only stay valid until the block is called again or convert() returns.
    using InputBlock =
        std::function<const AudioBuffer*(std::uint32_t framesWanted, InputStatus& status)>;

    virtual ~AudioConverter() = default;

    // Fills `output` from its start, up to its capacity, and sets its frame length.
    // haveData when frames were produced; inputRanDry when the input said noDataNow before
    // any could be; endOfStream once flushed; error when the input was not in the format
    // the converter was made for (output left empty).
    [[nodiscard]] virtual OutputStatus convert(PcmBuffer& output, const InputBlock& input) = 0;
};

// A converter from float `from` to 16-bit `to` on libsoxr; more than one input channel is
// mixed down by averaging when `to` is mono. None when the formats cannot be converted
// (no channels, a rate that is not finite and positive, a channel layout it cannot map).
[[nodiscard]] std::unique_ptr<AudioConverter> makeAudioConverter(const AudioFormat& from,
                                                                 const AudioFormat& to);

} // namespace orivox::platform
