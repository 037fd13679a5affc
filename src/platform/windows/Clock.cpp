#include "platform/Clock.h"

#include <atomic>

#include <cpuid.h>
#include <windows.h>
#include <x86intrin.h>

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr int64_t kWindowsClockUnixEpoch = 116444736000000000LL;

int64_t FileTimeIntervals(const FILETIME& time)
{
    return (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// `count` of a counter that runs `perSecond`, in nanoseconds, without overflow.
int64_t CountToNanoseconds(int64_t count, int64_t perSecond)
{
    return count / perSecond * 1000000000LL + count % perSecond * 1000000000LL / perSecond;
}

int64_t PerformanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t PerformanceCounterPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The processor's time-stamp counter runs at one rate whatever the processor's speed
// and sleep.
bool TimeStampCounterIsInvariant()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    constexpr unsigned kPowerManagementLeaf = 0x80000007;
    constexpr unsigned kInvariantCounterBit = 1u << 8;
    return __get_cpuid(kPowerManagementLeaf, &eax, &ebx, &ecx, &edx) != 0 && (edx & kInvariantCounterBit) != 0;
}

// The time-stamp counter and the performance counter read at one moment: the
// performance counter read just before and just after, within a few microseconds.
struct CounterPair {
    int64_t stamp = 0;
    int64_t performance = 0;
};

CounterPair ReadCountersTogether(int64_t performancePerSecond)
{
    const int64_t closeEnough = performancePerSecond / 200000 + 1; // 5 us
    CounterPair pair;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int64_t before = PerformanceCounter();
        pair.stamp = static_cast<int64_t>(__rdtsc());
        const int64_t after = PerformanceCounter();
        pair.performance = before + (after - before) / 2;
        if (after - before <= closeEnough) break;
    }
    return pair;
}

// The time-stamp counter's rate, measured against the performance counter over 2 ms
// when the clock is first used, at the start: an error of a few microseconds in either
// reading is a fraction of a percent of the rate.
int64_t MeasureTimeStampsPerSecond()
{
    const int64_t performancePerSecond = PerformanceCounterPerSecond();
    const CounterPair first = ReadCountersTogether(performancePerSecond);
    const int64_t measuredUntil = first.performance + performancePerSecond / 500;
    while (PerformanceCounter() < measuredUntil) {
    }
    const CounterPair last = ReadCountersTogether(performancePerSecond);
    const int64_t elapsed = last.performance - first.performance;
    if (elapsed <= 0 || last.stamp <= first.stamp) return 0;
    return static_cast<int64_t>(static_cast<double>(last.stamp - first.stamp) * static_cast<double>(performancePerSecond) /
                                static_cast<double>(elapsed));
}

// A thread's processor time. What GetThreadTimes reports grows only at the scheduler's
// tick, about 15.6 ms, by a whole tick for the thread the tick finds running: a
// statement of a few milliseconds that two ticks meet reads as 31 ms, past a bound of
// 20. The processor cycles Windows counts for each thread (QueryThreadCycleTime) are
// exact; they are counted in time-stamp counter units, whose rate is measured once.
// Where they cannot be had (no invariant time-stamp counter, a system without them),
// the ticks are what there is.
class ThreadCpuReader {
public:
    // The rate of the cycles a thread is charged, or 0 when the ticks are to be read.
    static int64_t MeasureCyclesPerSecond()
    {
        ULONG64 cycles = 0;
        if (!TimeStampCounterIsInvariant() || !QueryThreadCycleTime(GetCurrentThread(), &cycles)) return 0;
        return MeasureTimeStampsPerSecond();
    }

    explicit ThreadCpuReader(int64_t cyclesPerSecond) : m_cyclesPerSecond(cyclesPerSecond) {}

    // Nanoseconds. A read that fails gives `lastReading`, the last that did not (0 before
    // any), so that a span over the failure never counts less than nothing.
    int64_t Nanoseconds(HANDLE thread, int64_t lastReading) const
    {
        if (m_cyclesPerSecond > 0) {
            ULONG64 cycles = 0;
            if (!QueryThreadCycleTime(thread, &cycles)) return lastReading;
            return CountToNanoseconds(static_cast<int64_t>(cycles), m_cyclesPerSecond);
        }
        FILETIME created, exited, kernel, user;
        if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return lastReading;
        return (FileTimeIntervals(kernel) + FileTimeIntervals(user)) * 100;
    }

private:
    int64_t m_cyclesPerSecond;
};

// A handle of its own on the thread, so that it can be read from any thread.
class WindowsThreadCpu final : public ThreadCpu {
public:
    explicit WindowsThreadCpu(ThreadCpuReader reader) : m_reader(reader)
    {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
        m_lastReading = m_reader.Nanoseconds(GetCurrentThread(), 0);
    }
    ~WindowsThreadCpu() override
    {
        if (m_thread != nullptr) CloseHandle(m_thread);
    }
    WindowsThreadCpu(const WindowsThreadCpu&) = delete;
    WindowsThreadCpu& operator=(const WindowsThreadCpu&) = delete;

    int64_t Nanoseconds() const override
    {
        const int64_t last = m_lastReading.load(std::memory_order_relaxed);
        const int64_t reading = m_thread != nullptr ? m_reader.Nanoseconds(m_thread, last) : last;
        m_lastReading.store(reading, std::memory_order_relaxed);
        return reading;
    }

private:
    ThreadCpuReader m_reader;
    HANDLE m_thread = nullptr;
    mutable std::atomic<int64_t> m_lastReading = 0;
};

class WindowsClock final : public Clock {
public:
    int64_t SteadyNanoseconds() override { return CountToNanoseconds(PerformanceCounter(), m_ticksPerSecond); }

    int64_t UtcMicroseconds() override
    {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        return (FileTimeIntervals(now) - kWindowsClockUnixEpoch) / 10;
    }

    void SleepMilliseconds(uint32_t milliseconds) override { Sleep(milliseconds); }

    int64_t CallingThreadCpuNanoseconds() override
    {
        thread_local int64_t lastReading = 0;
        lastReading = m_threadCpu.Nanoseconds(GetCurrentThread(), lastReading);
        return lastReading;
    }

    std::unique_ptr<ThreadCpu> WatchCallingThread() override { return std::make_unique<WindowsThreadCpu>(m_threadCpu); }

private:
    int64_t m_ticksPerSecond = PerformanceCounterPerSecond();
    ThreadCpuReader m_threadCpu{ThreadCpuReader::MeasureCyclesPerSecond()};
};

// Read by script threads while a test installs or removes its clock.
std::atomic<Clock*> g_clockReplacement = nullptr;

} // namespace

Clock& SystemClock()
{
    static WindowsClock system;
    return system;
}

Clock& GetClock()
{
    Clock* replacement = g_clockReplacement.load();
    return replacement != nullptr ? *replacement : SystemClock();
}

void SetClock(Clock* replacement) { g_clockReplacement = replacement; }

} // namespace platform
