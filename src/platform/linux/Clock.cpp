#include "platform/Clock.h"

#include <atomic>

#include <chrono>
#include <ctime>
#include <thread>

#include <pthread.h>

namespace platform {
namespace {

// A processor clock read that fails gives the last reading that did not (0 before any),
// so that a span over the failure never counts less than nothing.
int64_t ReadProcessorClock(clockid_t clock, int64_t lastReading)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return lastReading;
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The thread's own processor clock, valid while the thread lives, which is as long as
// its watcher may read it.
class LinuxThreadCpu final : public ThreadCpu {
public:
    LinuxThreadCpu()
    {
        if (pthread_getcpuclockid(pthread_self(), &m_clock) != 0) m_clock = CLOCK_THREAD_CPUTIME_ID;
        m_lastReading = ReadProcessorClock(m_clock, 0);
    }

    int64_t Nanoseconds() const override
    {
        const int64_t reading = ReadProcessorClock(m_clock, m_lastReading.load(std::memory_order_relaxed));
        m_lastReading.store(reading, std::memory_order_relaxed);
        return reading;
    }

private:
    clockid_t m_clock{};
    mutable std::atomic<int64_t> m_lastReading = 0;
};

class LinuxClock final : public Clock {
public:
    int64_t SteadyNanoseconds() override
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

    int64_t UtcMicroseconds() override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

    void SleepMilliseconds(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    int64_t CallingThreadCpuNanoseconds() override
    {
        thread_local int64_t lastReading = 0;
        lastReading = ReadProcessorClock(CLOCK_THREAD_CPUTIME_ID, lastReading);
        return lastReading;
    }

    std::unique_ptr<ThreadCpu> WatchCallingThread() override { return std::make_unique<LinuxThreadCpu>(); }
};

// Read by script threads while a test installs or removes its clock.
std::atomic<Clock*> g_clockReplacement = nullptr;

} // namespace

Clock& SystemClock()
{
    static LinuxClock system;
    return system;
}

Clock& GetClock()
{
    Clock* replacement = g_clockReplacement.load();
    return replacement != nullptr ? *replacement : SystemClock();
}

void SetClock(Clock* replacement) { g_clockReplacement = replacement; }

} // namespace platform
