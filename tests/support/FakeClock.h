#pragma once

#include "platform/Clock.h"

namespace orivox::test {

// A clock that moves only when the test advances it.
class FakeClock final : public platform::Clock {
public:
    Instant now() const override { return m_now; }
    void advanceMilliseconds(qint64 ms) { m_now.nanoseconds += ms * 1'000'000; }
    void advanceNanoseconds(qint64 ns) { m_now.nanoseconds += ns; }

private:
    Instant m_now{1'000'000'000};
};

} // namespace orivox::test
