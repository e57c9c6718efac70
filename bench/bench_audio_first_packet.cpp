// prepare() + start() to the first delivered packet, on the test desktop's virtual
// microphone, beside the audio server's own floor measured in the same run: a bare
// libpulse record stream (same format, same 12 ms fragments) from its creation to its
// first full buffer. Runs alternate between the two, so both see the same machine.
// Run inside the test desktop: scripts/with-test-env build/bench/bench_audio_first_packet [runs]

#include "platform/audio/AudioEngine.h"
#include "services/AudioCaptureService.h"
#include "tests/support/VirtualMicrophone.h"

#include <QCoreApplication>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A bare libpulse client on its own event thread, connected once (as the engine keeps
// its connection), that opens one record stream per run.
class BareRecorder {
public:
    // Blocks until the connection is ready or has failed. The loop runs on its own thread, so all
    // libpulse calls from here happen under the loop's lock; the wait gives the lock up while it
    // sleeps, which lets the state callback run.
    BareRecorder() : m_loop(pa_threaded_mainloop_new()) {
        pa_threaded_mainloop_start(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "floor");
        // The callback only wakes the waiting constructor, which reads the state again for itself.
        pa_context_set_state_callback(
            m_context,
            [](pa_context*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            m_loop);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        // A failed or terminated context is not "good", so an absent server ends the wait too.
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) &&
               pa_context_get_state(m_context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_loop);
        pa_threaded_mainloop_unlock(m_loop);
    }
    ~BareRecorder() {
        pa_threaded_mainloop_lock(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        // Called without the lock: stopping joins the event thread, which needs the lock to finish
        // its iteration.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // Stream creation to the first `frames` frames; negative when none came in 3 s.
    double firstBuffer(const orivox::platform::AudioFormat& format, std::uint32_t frames) {
        pa_threaded_mainloop_lock(m_loop);
        // Taken once the lock is held, so time spent waiting for the loop thread is not part of
        // the figure.
        const auto start = Clock::now();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                            static_cast<std::uint8_t>(format.channels)};
        pa_stream* stream = pa_stream_new(m_context, "floor", &spec, nullptr);
        // In bytes: 576 stereo frames of 4-byte floats make 576 * 8 = 4608.
        m_wanted = frames * pa_frame_size(&spec);
        m_got = 0;
        pa_stream_set_read_callback(
            stream,
            [](pa_stream* s, size_t, void* self) {
                auto* me = static_cast<BareRecorder*>(self);
                const void* data = nullptr;
                std::size_t bytes = 0;
                // A hole in the stream comes as null data with a non-zero size. It counts as
                // received time here and has to be dropped like real data.
                while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) >= 0 &&
                       bytes > 0) {
                    // True only for the piece that crosses the mark. With 4608 bytes wanted and
                    // pieces of 2048, the totals are 2048, 4096 and 6144, so the third one sets
                    // the time and later ones leave it alone.
                    if (me->m_got < me->m_wanted && me->m_got + bytes >= me->m_wanted)
                        me->m_full = Clock::now();
                    me->m_got += bytes;
                    pa_stream_drop(s);
                }
                pa_threaded_mainloop_signal(me->m_loop, 0);
            },
            this);
        pa_buffer_attr attributes{};
        // The value -1 leaves a field to the server's default; only the fragment size is chosen
        // here.
        attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq =
            static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(m_wanted);
        // The null device is the default source. The latency flag asks the server to set up the
        // source itself for the requested fragment size, rather than only splitting up larger
        // blocks.
        pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY);
        const auto deadline = start + std::chrono::seconds(3);
        // Polling gives the wait a deadline, which the threaded loop's own wait lacks. The lock is
        // released around the sleep so that the read callback can run, and the 200 us step does
        // not blur the result because the callback takes the time itself.
        while (m_got < m_wanted && Clock::now() < deadline) {
            pa_threaded_mainloop_unlock(m_loop);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            pa_threaded_mainloop_lock(m_loop);
        }
        const bool ok = m_got >= m_wanted;
        // Removed under the lock, so no callback can write m_full when it is read after the unlock
        // below.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(m_loop);
        return ok ? msBetween(start, m_full) : -1;
    }

private:
    pa_threaded_mainloop* m_loop;
    pa_context* m_context = nullptr;
    std::size_t m_wanted = 0;
    std::size_t m_got = 0;
    Clock::time_point m_full;
};

// Takes a copy, so sorting it leaves the caller's order alone. With 30 values the median is index
// 15 and p90 index 27; both indices stay in range for any non-empty list.
void report(const char* what, std::vector<double> v) {
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    std::printf("%-40s min %6.2f  median %6.2f  p90 %6.2f  max %6.2f ms  (%zu runs)\n", what,
                v.front(), v[v.size() / 2], v[v.size() * 9 / 10], v.back(), v.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("ORIVOX_TEST_ENV")) {
        std::fprintf(stderr, "run inside scripts/with-test-env\n");
        return 2;
    }
    // Text that is not a number becomes 0 and is then raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    orivox::test::VirtualMicrophone microphone;
    if (!microphone.restore()) {
        std::fprintf(stderr, "the virtual microphone is not available\n");
        return 1;
    }
    auto engine = orivox::platform::makeSystemAudioEngine();
    orivox::AudioCaptureService service(*engine);
    BareRecorder floor;
    const auto format = engine->inputFormat();
    // 12 ms of frames, but at least 256: 48000 Hz gives 576, while 16000 Hz would give 192 and is
    // raised to 256.
    const auto bufferSize = static_cast<std::uint32_t>(std::max(format.sampleRate * 0.012, 256.0));
    // A first dictation connects to the server: the benchmark is about the later ones.
    service.prepare({}, {});
    service.stop();

    std::vector<double> toFirst, prepareOnly, startOnly, floors;
    for (int r = 0; r < runs; ++r) {
        // The packet callback refers to these locals, so both ways out of a run call stop() before
        // they go out of scope. The mutex guards got and firstAt.
        std::mutex mutex;
        std::condition_variable arrived;
        bool got = false;
        Clock::time_point firstAt;
        const auto start = Clock::now();
        service.prepare({}, [&](QByteArray) {
            std::lock_guard lock(mutex);
            if (!got) {
                got = true;
                // Taken in the callback, so the time the main thread needs to wake up is not
                // counted.
                firstAt = Clock::now();
                arrived.notify_one();
            }
        });
        const auto prepared = Clock::now();
        service.start();
        const auto started = Clock::now();
        std::unique_lock lock(mutex);
        // The predicate covers a packet that came before the wait began, as well as spurious
        // wake-ups.
        if (!arrived.wait_for(lock, std::chrono::seconds(3), [&] { return got; })) {
            std::fprintf(stderr, "run %d: no packet within 3 s\n", r);
            // Unlocked before stop(): a callback in progress needs this mutex, and a stop() that
            // waited for it would otherwise hang.
            lock.unlock();
            service.stop();
            // A run without a packet adds to none of the lists and skips its floor measurement.
            continue;
        }
        lock.unlock();
        service.stop();
        toFirst.push_back(msBetween(start, firstAt));
        prepareOnly.push_back(msBetween(start, prepared));
        startOnly.push_back(msBetween(prepared, started));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));

        const double f = floor.firstBuffer(format, bufferSize);
        if (f >= 0)
            floors.push_back(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (toFirst.empty())
        return 1;
    std::printf("source: %.0f Hz, %d channels; buffers of %u frames (%.1f ms)\n", format.sampleRate,
                format.channels, bufferSize, bufferSize * 1000.0 / format.sampleRate);
    report("prepare + start to first packet:", toFirst);
    // The two parts need not add up to the total: what is left is the wait for the packet after
    // start() returned.
    report("  of which prepare:", prepareOnly);
    report("  of which start:", startOnly);
    report("floor: bare stream to first full buffer:", floors);
    if (!floors.empty()) {
        // report() sorted copies only, so the lists are sorted here before their middles are
        // taken. The figure is a difference of two medians, not a median of paired differences.
        std::sort(toFirst.begin(), toFirst.end());
        std::sort(floors.begin(), floors.end());
        std::printf("median over the floor: %.2f ms\n",
                    toFirst[toFirst.size() / 2] - floors[floors.size() / 2]);
    }
    return 0;
}
