#include "platform/Clock.h"

#include <windows.h>

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr int64_t kWindowsClockUnixEpoch = 116444736000000000LL;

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
        const int64_t intervals = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
        return (intervals - kWindowsClockUnixEpoch) / 10;
    }

    void SleepMilliseconds(uint32_t milliseconds) override { Sleep(milliseconds); }

private:
    int64_t m_ticksPerSecond = 1;
};

Clock* g_clockReplacement = nullptr;

} // namespace

Clock& GetClock()
{
    static WindowsClock system;
    return g_clockReplacement ? *g_clockReplacement : system;
}

void SetClock(Clock* replacement) { g_clockReplacement = replacement; }

} // namespace platform
