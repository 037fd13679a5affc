#pragma once
// Time that passes only when the run lets it: by sleeping, or when the message queue
// has to wait for the next timer or scripted message. Installed as the process's clock
// while it lives, so everything that reads the time sees the run's time. A thread's
// processor time is pretend time too (PretendThreadCpu), unless the run asks for the
// real one where a thread is watched from outside: a test whose script is stuck inside
// Lua's own C code, where nothing counts its work, needs the real measure for the step's
// deadline, while the script's own allowance stays a count of instructions, whatever
// the build's speed.
#include <cstdint>

#include "platform/Clock.h"

namespace platform::headless {

class HeadlessClock final : public Clock {
public:
    explicit HeadlessClock(int64_t startMilliseconds);
    ~HeadlessClock() override;
    HeadlessClock(const HeadlessClock&) = delete;
    HeadlessClock& operator=(const HeadlessClock&) = delete;

    int64_t SteadyNanoseconds() override { return m_nanoseconds; }
    // 2022-01-01T00:00:00 UTC plus the steady time.
    int64_t UtcMicroseconds() override;
    void SleepMilliseconds(uint32_t milliseconds) override;
    bool PassesWhileWaiting() const override { return false; }
    int64_t CallingThreadCpuNanoseconds() override;
    std::unique_ptr<ThreadCpu> WatchCallingThread() override;

    int64_t Milliseconds() const { return m_nanoseconds / 1'000'000; }
    // Moves the clock on to `milliseconds`; never back.
    void AdvanceTo(int64_t milliseconds);
    // Threads watched from now on report their real processor time.
    void WatchRealThreadCpu() { m_realThreadCpu = true; }

private:
    int64_t m_nanoseconds;
    bool m_realThreadCpu = false;
};

} // namespace platform::headless
