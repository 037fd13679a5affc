#pragma once
// Processor time for runs whose verdicts must not depend on the machine: each thread's
// count starts at 0 and moves on only when the run says the thread spent time (Spend, on
// that thread). Work the run counts itself, such as a script's instructions, is then the
// only measure of a thread's work, and a test can make a thread look as busy as it needs.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace platform::headless {

class PretendThreadCpu {
public:
    static int64_t CallingThreadNanoseconds() { return Mine()->load(); }
    static std::unique_ptr<ThreadCpu> WatchCallingThread() { return std::make_unique<Watch>(Mine()); }
    // The calling thread spends `nanoseconds` of pretend processor time.
    static void Spend(int64_t nanoseconds) { Mine()->fetch_add(nanoseconds); }

private:
    using Count = std::atomic<int64_t>;

    class Watch final : public ThreadCpu {
    public:
        explicit Watch(std::shared_ptr<Count> count) : m_count(std::move(count)) {}
        int64_t Nanoseconds() const override { return m_count->load(); }

    private:
        std::shared_ptr<Count> m_count;
    };

    // Shared with the watches, which may outlive the thread.
    static const std::shared_ptr<Count>& Mine()
    {
        thread_local const std::shared_ptr<Count> count = std::make_shared<Count>(0);
        return count;
    }
};

} // namespace platform::headless
