/*
 * Keeps one nanosecond counter that sleeping and AdvanceTo move on at once, without blocking the
 * thread; the steady and UTC readings both come from it.
 */
#include "platform/headless/HeadlessClock.h"

#include "platform/headless/PretendThreadCpu.h"

namespace platform::headless {
namespace {

constexpr int64_t kUtcBaseMicroseconds = 1'640'995'200'000'000; // 2022-01-01T00:00:00

} // namespace

HeadlessClock::HeadlessClock(int64_t startMilliseconds) : m_nanoseconds(startMilliseconds * 1'000'000)
{
    SetClock(this);
}

HeadlessClock::~HeadlessClock() { SetClock(nullptr); }

int64_t HeadlessClock::UtcMicroseconds() { return kUtcBaseMicroseconds + m_nanoseconds / 1'000; }

// Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
void HeadlessClock::SleepMilliseconds(uint32_t milliseconds) { m_nanoseconds += int64_t{milliseconds} * 1'000'000; }

int64_t HeadlessClock::CallingThreadCpuNanoseconds() { return PretendThreadCpu::CallingThreadNanoseconds(); }

std::unique_ptr<ThreadCpu> HeadlessClock::WatchCallingThread()
{
    return m_realThreadCpu ? SystemClock().WatchCallingThread() : PretendThreadCpu::WatchCallingThread();
}

void HeadlessClock::AdvanceTo(int64_t milliseconds)
{
    // A time already passed is ignored: at 50 ms, a request for 40 leaves the clock at 50.
    if (milliseconds * 1'000'000 > m_nanoseconds) m_nanoseconds = milliseconds * 1'000'000;
}

} // namespace platform::headless
