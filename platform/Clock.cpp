/*
 * Turns CLOCK_BOOTTIME's seconds and nanoseconds into one signed 64-bit nanosecond count.
 */
#include "Clock.h"

#include <ctime>

namespace orivox::platform {

Clock::Instant BootTimeClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant{qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec};
}

} // namespace orivox::platform
