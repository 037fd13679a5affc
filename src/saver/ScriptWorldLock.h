#pragma once
// The lock on everything a script reaches outside its Lua state (see ScriptThread): each
// of a step's saver functions holds it for its call, and the saver's thread takes it
// back once the call of an abandoned script has ended. It locks as a mutex does (for
// std::unique_lock and std::lock_guard), and a bounded wait for it is woken as soon as
// its holder lets it go.
#include <chrono>
#include <condition_variable>
#include <mutex>

class ScriptWorldLock {
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_freed.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    bool try_lock()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (m_held) return false;
        m_held = true;
        return true;
    }
    // Waits up to `longest` on the steady clock.
    bool try_lock_for(std::chrono::nanoseconds longest)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_freed.wait_for(guard, longest, [this] { return !m_held; })) return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_freed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
};
