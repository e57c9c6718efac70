#pragma once

#include <QtGlobal>

namespace orivox::platform {

// A monotonic clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME).
class Clock {
public:
    struct Instant {
        qint64 nanoseconds = 0;
        friend auto operator<=>(const Instant&, const Instant&) = default;
    };

    virtual ~Clock() = default;
    [[nodiscard]] virtual Instant now() const = 0;

    // Whole milliseconds from one instant to a later one, truncated toward zero.
    [[nodiscard]] static qint64 millisecondsBetween(Instant from, Instant to) {
        return (to.nanoseconds - from.nanoseconds) / 1'000'000;
    }
};

class BootTimeClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override;
};

} // namespace orivox::platform
