// Capture-thread work per buffer (level + conversion) for 12 ms buffers of 48 kHz stereo,
// through AudioCaptureService with the real converter and the fake engine, and the
// allocations it makes per buffer (the one packet handed out is the least there can be).
// Usage: bench_audio_tap_work

#include "bench_audio_allocations.h"

#include "services/AudioCaptureService.h"
#include "tests/support/FakeAudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

int main() {
    struct Input {
        double rate;
        int channels;
    };
    std::printf("%-22s %10s %12s %12s %14s %16s\n", "input", "frames", "median us", "p99 us",
                "% of one core", "allocs/buffer");
    for (const Input input : {Input{48000, 2}, Input{44100, 2}, Input{48000, 1}, Input{16000, 1}}) {
        orivox::test::FakeAudioEngine engine;
        engine.format = {input.rate, input.channels};
        orivox::AudioCaptureService service(engine);
        std::size_t bytes = 0;
        double lastLevel = 0;
        service.prepare(
            [&](double level) { lastLevel = level; },
            [&](QByteArray packet) { bytes += static_cast<std::size_t>(packet.size()); });
        service.start();

        const std::uint32_t frames = engine.tapBufferSize();
        // Speech-like: a voiced tone with noise, changing loudness so the level moves.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 0.05f);
        const int buffers = 20000;
        // Planar, as the engine hands them over, so the fake does no work of its own.
        std::vector<std::vector<std::vector<float>>> prepared(64);
        std::uint64_t frame = 0;
        for (auto& buffer : prepared) {
            buffer.assign(static_cast<std::size_t>(input.channels), std::vector<float>(frames));
            for (std::uint32_t f = 0; f < frames; ++f, ++frame) {
                const double t = frame / input.rate;
                const float v = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) *
                                                   (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t))) +
                                noise(random);
                for (auto& channel : buffer)
                    channel[f] = v;
            }
        }
        std::vector<std::vector<const float*>> pointers;
        for (const auto& buffer : prepared) {
            auto& these = pointers.emplace_back();
            for (const auto& channel : buffer)
                these.push_back(channel.data());
        }
        std::vector<double> micros;
        micros.reserve(buffers);
        std::uint64_t allocations = 0;
        for (int b = 0; b < buffers; ++b) {
            const auto& channels = pointers[static_cast<std::size_t>(b) % pointers.size()];
            const orivox::platform::AudioBuffer buffer{engine.format, frames, channels};
            const std::uint64_t before = *orivox::bench::allocationCounter();
            orivox::bench::countAllocations(true);
            const auto start = std::chrono::steady_clock::now();
            engine.deliverRaw(buffer);
            const auto end = std::chrono::steady_clock::now();
            orivox::bench::countAllocations(false);
            // The first buffers set up what is reused later.
            if (b >= 100)
                allocations += *orivox::bench::allocationCounter() - before;
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
        std::sort(micros.begin(), micros.end());
        const double median = micros[micros.size() / 2];
        const double p99 = micros[micros.size() * 99 / 100];
        const double period = frames / input.rate * 1e6;
        char name[64];
        std::snprintf(name, sizeof name, "%.1f kHz, %d ch", input.rate / 1000, input.channels);
        std::printf("%-22s %10u %12.1f %12.1f %13.2f%% %16.2f\n", name, frames, median, p99,
                    100 * median / period, double(allocations) / (buffers - 100));
        if (bytes == 0 || lastLevel < 0)
            std::printf("  (no audio delivered!)\n");
    }
}
