/*
 * Counts one thread's nested holds under a mutex that is locked only while the count is read or
 * changed, not for as long as the hold lasts.
 */
#include "database/ThreadHold.h"

bool ThreadHold::Take(Taking taking)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto takeable = [this, caller] { return m_depth == 0 || m_holder == caller; };
    if (taking == Taking::Waiting && !takeable()) {
        ++m_waiters;
        m_given.wait(lock, takeable);
        --m_waiters;
    } else if (!takeable()) {
        return false;
    }
    m_holder = caller;
    ++m_depth;
    return true;
}

void ThreadHold::Give()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_depth == 0 || m_holder != std::this_thread::get_id()) return;
        // After two takes the first Give leaves 1 and the hold stays; the second reaches 0 and
        // frees it.
        if (--m_depth != 0) return;
        m_holder = std::thread::id();
    }
    // Past the lock's scope, so a woken waiter doesn't block on a mutex still held here.
    m_given.notify_all();
}

bool ThreadHold::HeldHere() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_depth != 0 && m_holder == std::this_thread::get_id();
}

int ThreadHold::Waiters() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiters;
}
