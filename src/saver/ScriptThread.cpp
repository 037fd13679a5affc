#include "saver/ScriptThread.h"

#include <condition_variable>
#include <utility>

#include "host/LuaState.h"

// What the saver's thread and the script thread share. The thread keeps its own
// reference, so an abandoned thread still has it after the saver dropped its side.
struct ScriptThread::Handoff {
    std::mutex mutex;
    std::condition_variable stepGiven;
    std::condition_variable stepEnded;
    std::function<void()> step;
    bool busy = false;
    bool ending = false;
    std::unique_ptr<LuaState> abandonedState;
};

ScriptThread::ScriptThread() : m_handoff(std::make_shared<Handoff>())
{
    ++s_running;
    m_worker = std::thread(&ScriptThread::Work, m_handoff);
}

ScriptThread::~ScriptThread()
{
    if (!m_worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        m_handoff->ending = true;
    }
    m_handoff->stepGiven.notify_one();
    m_worker.join();
}

bool ScriptThread::Run(std::function<void()> step, std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(m_handoff->mutex);
    if (m_handoff->ending) return false;
    m_handoff->step = std::move(step);
    m_handoff->busy = true;
    m_handoff->stepGiven.notify_one();
    return m_handoff->stepEnded.wait_for(lock, deadline, [this] { return !m_handoff->busy; });
}

void ScriptThread::Abandon(std::unique_ptr<LuaState> state)
{
    if (state) state->Abandon();
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        m_handoff->abandonedState = std::move(state);
        m_handoff->ending = true;
    }
    m_handoff->stepGiven.notify_one();
    m_worker.detach();
}

std::timed_mutex& ScriptThread::WorldLock()
{
    // Never destroyed: an abandoned thread may still reach for it while the process ends.
    static auto* lock = new std::timed_mutex;
    return *lock;
}

void ScriptThread::Work(std::shared_ptr<Handoff> handoff)
{
    std::unique_lock<std::mutex> lock(handoff->mutex);
    for (;;) {
        handoff->stepGiven.wait(lock, [&] { return handoff->busy || handoff->ending; });
        if (!handoff->busy) break;
        std::function<void()> step = std::move(handoff->step);
        lock.unlock();
        step();
        step = nullptr;
        lock.lock();
        handoff->busy = false;
        handoff->stepEnded.notify_one();
    }
    std::unique_ptr<LuaState> abandoned = std::move(handoff->abandonedState);
    lock.unlock();
    // The state of an abandoned script is closed here, where its code ran: the saver's
    // thread never touches it again.
    abandoned.reset();
    --s_running;
}
