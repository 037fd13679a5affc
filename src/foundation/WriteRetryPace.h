#pragma once
// When writes to a file try again after one failed for a cause other than another
// program's lock. A file whose writes are refused (an antivirus or a backup program
// holding it, a full or failing disk) most often refuses the next write too, and each
// attempt costs its caller the failing write's time: tried at every pick or every log
// line, it would stand each of them, and a failure the log reports would be reported at
// every line. So the writes wait kFirstWait after such a failure, twice as long after
// each further one, up to kLongestWait; a write that goes in ends the waits. A lock is
// no such failure: the saver waits for none, and tries again at the next due write.
#include <algorithm>
#include <chrono>
#include <cstdint>

class WriteRetryPace {
public:
    static constexpr std::chrono::nanoseconds kFirstWait = std::chrono::seconds(1);
    static constexpr std::chrono::nanoseconds kLongestWait = std::chrono::seconds(30);

    // Whether a write may try now; `now` gives the steady nanoseconds, asked only while
    // the writes wait.
    template <typename Now>
    bool Due(const Now& now) const
    {
        return m_wait == 0 || now() >= m_dueAt;
    }
    // A write failed at `now`.
    void Failed(int64_t now)
    {
        m_wait = m_wait == 0 ? kFirstWait.count() : std::min(2 * m_wait, kLongestWait.count());
        m_dueAt = now + m_wait;
    }
    void Succeeded() { m_wait = 0; }
    // The steady nanoseconds from which a write may try; 0 while the writes do not wait.
    int64_t DueAt() const { return m_wait == 0 ? 0 : m_dueAt; }

private:
    // The wait after the last failure; 0 while the writes do not wait.
    int64_t m_wait = 0;
    int64_t m_dueAt = 0;
};
