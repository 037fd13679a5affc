#pragma once
// Time as the operating system gives it: the steady clock for measuring durations, the
// UTC wall clock for time stamps, sleeping, which lets the steady clock move on, and the
// processor time of threads, which measures a thread's own work however busy the machine
// is or however long the thread waited for a disk.
#include <cstdint>
#include <memory>

namespace platform {

// One thread's use of the processor, read from another thread while the thread lives.
class ThreadCpu {
public:
    virtual ~ThreadCpu() = default;
    // Nanoseconds of processor time the thread has used. A read the system refuses gives
    // the reading before it (the one as the watch began, or 0 for none): the readings
    // never go back, and the time between two counts no more than was read.
    virtual int64_t Nanoseconds() const = 0;
};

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
    // Nanoseconds of processor time the calling thread has used; as ThreadCpu's, a read
    // the system refuses gives the thread's reading before it.
    virtual int64_t CallingThreadCpuNanoseconds() = 0;
    // The calling thread's processor time, for other threads to read.
    virtual std::unique_ptr<ThreadCpu> WatchCallingThread() = 0;
};

// The clock in use: the operating system's unless a replacement is installed.
Clock& GetClock();
// The operating system's clock, whatever is installed.
Clock& SystemClock();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetClock(Clock* replacement);

} // namespace platform
