#include "platform/Clock.h"

#include <atomic>

#include <windows.h>

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr int64_t kWindowsClockUnixEpoch = 116444736000000000LL;

int64_t FileTimeIntervals(const FILETIME& time)
{
    return (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Kernel and user time together, in nanoseconds; 0 when the thread cannot be read.
int64_t ThreadCpuOf(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    return (FileTimeIntervals(kernel) + FileTimeIntervals(user)) * 100;
}

// A handle of its own on the thread, so that it can be read from any thread.
class WindowsThreadCpu final : public ThreadCpu {
public:
    WindowsThreadCpu()
    {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
    }
    ~WindowsThreadCpu() override
    {
        if (m_thread != nullptr) CloseHandle(m_thread);
    }
    WindowsThreadCpu(const WindowsThreadCpu&) = delete;
    WindowsThreadCpu& operator=(const WindowsThreadCpu&) = delete;

    int64_t Nanoseconds() const override { return m_thread != nullptr ? ThreadCpuOf(m_thread) : 0; }

private:
    HANDLE m_thread = nullptr;
};

class WindowsClock final : public Clock {
public:
    WindowsClock()
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        m_ticksPerSecond = frequency.QuadPart;
    }

    int64_t SteadyNanoseconds() override
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const int64_t seconds = now.QuadPart / m_ticksPerSecond;
        const int64_t rest = now.QuadPart % m_ticksPerSecond;
        return seconds * 1000000000LL + rest * 1000000000LL / m_ticksPerSecond;
    }

    int64_t UtcMicroseconds() override
    {
        FILETIME now;
        GetSystemTimePreciseAsFileTime(&now);
        return (FileTimeIntervals(now) - kWindowsClockUnixEpoch) / 10;
    }

    void SleepMilliseconds(uint32_t milliseconds) override { Sleep(milliseconds); }

    int64_t CallingThreadCpuNanoseconds() override { return ThreadCpuOf(GetCurrentThread()); }

    std::unique_ptr<ThreadCpu> WatchCallingThread() override { return std::make_unique<WindowsThreadCpu>(); }

private:
    int64_t m_ticksPerSecond = 1;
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
