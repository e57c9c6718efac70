#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>

namespace orivox::platform {

// Gives the heap's free memory back to the system once a lot of it is free. glibc returns
// freed memory only from the top of the heap: after a burst of large short-lived buffers (a
// client on the bus asking the tray for its icons tens of thousands of times, each reply
// queued until it is sent) the freed pages in the middle stay with the process for good.
// Looked at when the main thread is about to wait for events, at most once a `spacing`,
// so it adds no wake-up of its own; a trim costs about a millisecond. Main thread only.
class HeapTrim : public QObject {
    Q_OBJECT

public:
    // Free heap bytes above which a trim is worth its cost.
    static constexpr std::size_t defaultThreshold = std::size_t(16) << 20;

    explicit HeapTrim(std::size_t threshold = defaultThreshold,
                      std::chrono::milliseconds spacing = std::chrono::milliseconds(1000),
                      QObject* parent = nullptr);

    // Bytes the heap holds free now (all arenas).
    [[nodiscard]] static std::size_t freeHeapBytes();
    // Trims now when at least `threshold` bytes were freed since the last trim; returns
    // whether it trimmed.
    bool trimIfWorthIt();

private:
    std::size_t m_threshold;
    std::chrono::milliseconds m_spacing;
    std::chrono::steady_clock::time_point m_lastLook{};
    // Free heap bytes right after the last trim (or the least seen since).
    std::size_t m_freeAfterTrim = 0;
};

} // namespace orivox::platform
