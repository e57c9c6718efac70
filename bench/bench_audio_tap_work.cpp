// Capture-thread work per buffer (level + conversion) for 12 ms buffers of 48 kHz stereo,
// through AudioCaptureService with the real converter and the fake engine.
// Usage: bench_audio_tap_work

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
    std::printf("%-22s %10s %12s %12s %14s\n", "input", "frames", "median us", "p99 us",
                "% of one core");
    for (const Input input : {Input{48000, 2}, Input{44100, 2}, Input{48000, 1}, Input{16000, 1}}) {
        orivox::test::FakeAudioEngine engine;
        engine.format = {input.rate, input.channels};
        orivox::AudioCaptureService service(engine);
        std::size_t bytes = 0;
        double lastLevel = 0;
        service.prepare([&](double level) { lastLevel = level; },
                        [&](QByteArray packet) { bytes += static_cast<std::size_t>(packet.size()); });
        service.start();

        const std::uint32_t frames = engine.tapBufferSize();
        // Speech-like: a voiced tone with noise, changing loudness so the level moves.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 0.05f);
        const int buffers = 20000;
        std::vector<std::vector<float>> prepared(64);
        std::uint64_t frame = 0;
        for (auto& buffer : prepared) {
            for (std::uint32_t f = 0; f < frames; ++f, ++frame) {
                const double t = frame / input.rate;
                const float v = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) *
                                                   (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t))) +
                                noise(random);
                for (int c = 0; c < input.channels; ++c)
                    buffer.push_back(v);
            }
        }
        std::vector<double> micros;
        micros.reserve(buffers);
        for (int b = 0; b < buffers; ++b) {
            const auto start = std::chrono::steady_clock::now();
            engine.deliver(prepared[static_cast<std::size_t>(b) % prepared.size()]);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        // The fake's own deinterleaving is counted too: an upper bound for the service.
        std::sort(micros.begin(), micros.end());
        const double median = micros[micros.size() / 2];
        const double p99 = micros[micros.size() * 99 / 100];
        const double period = frames / input.rate * 1e6;
        char name[64];
        std::snprintf(name, sizeof name, "%.1f kHz, %d ch", input.rate / 1000, input.channels);
        std::printf("%-22s %10u %12.1f %12.1f %13.2f%%\n", name, frames, median, p99,
                    100 * median / period);
        if (bytes == 0 || lastLevel < 0)
            std::printf("  (no audio delivered!)\n");
    }
}
