// prepare() + start() to the first delivered packet, on the test desktop's virtual
// microphone. Run inside it: scripts/with-test-env build/bench/bench_audio_first_packet [runs]

#include "platform/audio/AudioEngine.h"
#include "services/AudioCaptureService.h"
#include "tests/support/VirtualMicrophone.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("ORIVOX_TEST_ENV")) {
        std::fprintf(stderr, "run inside scripts/with-test-env\n");
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    orivox::test::VirtualMicrophone microphone;
    if (!microphone.restore()) {
        std::fprintf(stderr, "the virtual microphone is not available\n");
        return 1;
    }
    auto engine = orivox::platform::makeSystemAudioEngine();
    orivox::AudioCaptureService service(*engine);
    using Clock = std::chrono::steady_clock;

    std::vector<double> toFirst, prepareOnly;
    for (int r = 0; r < runs; ++r) {
        std::mutex mutex;
        std::condition_variable arrived;
        bool got = false;
        Clock::time_point firstAt;
        const auto start = Clock::now();
        service.prepare({}, [&](QByteArray) {
            std::lock_guard lock(mutex);
            if (!got) {
                got = true;
                firstAt = Clock::now();
                arrived.notify_one();
            }
        });
        const auto prepared = Clock::now();
        service.start();
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(3), [&] { return got; })) {
            std::fprintf(stderr, "run %d: no packet within 3 s\n", r);
            lock.unlock();
            service.stop();
            continue;
        }
        lock.unlock();
        service.stop();
        toFirst.push_back(std::chrono::duration<double, std::milli>(firstAt - start).count());
        prepareOnly.push_back(std::chrono::duration<double, std::milli>(prepared - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (toFirst.empty())
        return 1;
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-34s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%zu runs)\n", what,
                    v[v.size() / 2], v[v.size() * 9 / 10], v.back(), v.size());
    };
    report("prepare + start to first packet:", toFirst);
    report("of which prepare:", prepareOnly);
    return 0;
}
