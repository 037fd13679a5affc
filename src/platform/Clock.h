#pragma once
// Time as the operating system gives it: the steady clock for measuring durations, the
// UTC wall clock for time stamps, and sleeping, which lets the steady clock move on.
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds of a clock that never goes backwards; its zero point is arbitrary.
    virtual int64_t SteadyNanoseconds() = 0;
    // Microseconds since 1970-01-01T00:00:00 UTC.
    virtual int64_t UtcMicroseconds() = 0;
    // Blocks the calling thread for about `milliseconds`.
    virtual void SleepMilliseconds(uint32_t milliseconds) = 0;
    // Whether time passes while the program waits for another thread. A test's clock
    // stands still then, so what a wait decides must not depend on how long it took.
    virtual bool PassesWhileWaiting() const { return true; }
};

// The clock in use: the operating system's unless a replacement is installed.
Clock& GetClock();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetClock(Clock* replacement);

} // namespace platform
