#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>

namespace orivox::platform {

// Gives the heap's free memory back to the system once a lot of it is free. glibc returns
// freed memory only from the top of the heap: after a burst of large short-lived buffers (a
// client on the bus asking the tray for its icons tens of thousands of times, each reply
// queued until it is sent) the freed pages in the middle stay with the process for good.
// Looked at when the main thread is about to wait for events, at most once a `spacing`,
// and for half a minute after a trim (buffers freed on other threads meanwhile), so at
// rest it adds no wake-up; a trim costs about a millisecond. Main thread only.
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
    // The process's resident memory now.
    [[nodiscard]] static std::size_t residentBytes();
    // Trims now when at least `threshold` bytes are free; returns whether that gave pages
    // back (a megabyte or more).
    bool trimIfWorthIt();

private:
    void look();

    std::size_t m_threshold;
    std::chrono::milliseconds m_spacing;
    std::chrono::steady_clock::time_point m_lastLook{};
    // Free heap bytes at the last look.
    std::size_t m_lastSeen = 0;
    // How long until the next look after a trim; zero when none is armed.
    std::chrono::milliseconds m_backoff{0};
    QTimer m_again;
};

} // namespace orivox::platform
