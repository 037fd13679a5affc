#include "saver/ScriptThread.h"

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

#include "host/LuaState.h"
#include "platform/Clock.h"
#include "platform/ThreadInterruption.h"
#include "platform/ThreadPriority.h"

namespace {

// The numbers (in the order made, from 1) of the abandoned threads that have not ended.
struct AbandonedThreads {
    std::mutex mutex;
    std::set<uint64_t> made;
};

AbandonedThreads& Abandoned()
{
    // Never destroyed: an abandoned thread may still end while the process ends.
    static auto* threads = new AbandonedThreads;
    return *threads;
}

} // namespace

// What the saver's thread and the script thread share. The thread keeps its own
// reference, so an abandoned thread still has it after the saver dropped its side.
struct ScriptThread::Handoff {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> step;
    LuaState* stepWatched = nullptr;
    // The state whose code the running step runs; only the thread writes it, and clears
    // it before its step is seen to end, so an interruption never reaches a state the
    // saver has closed since.
    std::atomic<LuaState*> watchedNow = nullptr;
    bool busy = false;
    bool ending = false;
    bool abandoned = false;
    // Its number among the script threads made (MadeCount).
    uint64_t made = 0;
    std::unique_ptr<LuaState> abandonedState;
    // Made by the thread itself before it takes its first step.
    std::unique_ptr<platform::ThreadCpu> cpu;
    // Made by the thread with `cpu`; it destroys it once it ends, which only the saver's
    // thread decides, under the mutex, after its last interruption.
    std::unique_ptr<platform::InterruptibleThread> interruptible;
};

ScriptThread::ScriptThread() : m_handoff(std::make_shared<Handoff>())
{
    ++s_running;
    m_handoff->made = ++s_made;
    m_worker = std::thread(&ScriptThread::Work, m_handoff);
    std::unique_lock<std::mutex> lock(m_handoff->mutex);
    m_handoff->changed.wait(lock, [this] { return m_handoff->cpu != nullptr; });
}

ScriptThread::~ScriptThread()
{
    if (!m_worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        m_handoff->ending = true;
    }
    m_handoff->changed.notify_all();
    m_worker.join();
}

void ScriptThread::Begin(std::function<void()> step, LuaState* watched)
{
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        if (m_handoff->ending) return;
        m_handoff->step = std::move(step);
        m_handoff->stepWatched = watched;
        m_handoff->busy = true;
    }
    m_handoff->changed.notify_all();
}

bool ScriptThread::WaitForEnd(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_handoff->mutex);
    return m_handoff->changed.wait_for(lock, wait, [this] { return !m_handoff->busy; });
}

int64_t ScriptThread::CpuNanoseconds() const { return m_handoff->cpu->Nanoseconds(); }

void ScriptThread::Interrupt() { m_handoff->interruptible->Interrupt(); }

void ScriptThread::OnInterrupt(void* context)
{
    if (LuaState* watched = static_cast<Handoff*>(context)->watchedNow.load()) watched->LookAtNextInstruction();
}

void ScriptThread::Abandon(std::unique_ptr<LuaState> state)
{
    if (state) state->Abandon();
    {
        std::lock_guard<std::mutex> lock(m_handoff->mutex);
        m_handoff->abandonedState = std::move(state);
        m_handoff->abandoned = true;
        // An abandoned step that is still in Lua fails at its next instruction, not at
        // the watchdog's next look.
        m_handoff->interruptible->Interrupt();
        m_handoff->ending = true;
        // Counted before the thread can see that it was abandoned, and end.
        AbandonedThreads& abandoned = Abandoned();
        const std::lock_guard<std::mutex> abandonedLock(abandoned.mutex);
        abandoned.made.insert(m_handoff->made);
    }
    m_handoff->changed.notify_all();
    m_worker.detach();
}

ScriptWorldLock& ScriptThread::WorldLock()
{
    // Never destroyed: an abandoned thread may still reach for it while the process ends.
    static auto* lock = new ScriptWorldLock;
    return *lock;
}

void ScriptThread::Work(std::shared_ptr<Handoff> handoff)
{
    {
        std::lock_guard<std::mutex> lock(handoff->mutex);
        handoff->cpu = platform::GetClock().WatchCallingThread();
        handoff->interruptible = platform::MakeCallingThreadInterruptible(&ScriptThread::OnInterrupt, handoff.get());
    }
    handoff->changed.notify_all();
    // Only now, so that the saver's thread, which waits for the lines above, never waits
    // for a nicer thread; and before any script code: a step stuck in C must not keep
    // the saver's thread, which judges it and answers the user, from running.
    platform::LowerCallingThreadForScripts();
    std::unique_lock<std::mutex> lock(handoff->mutex);
    for (;;) {
        handoff->changed.wait(lock, [&] { return handoff->busy || handoff->ending; });
        if (!handoff->busy) break;
        std::function<void()> step = std::move(handoff->step);
        handoff->watchedNow.store(handoff->stepWatched);
        lock.unlock();
        step();
        step = nullptr;
        handoff->watchedNow.store(nullptr);
        lock.lock();
        handoff->busy = false;
        handoff->changed.notify_all();
    }
    handoff->interruptible.reset();
    std::unique_ptr<LuaState> abandoned = std::move(handoff->abandonedState);
    const bool wasAbandoned = handoff->abandoned;
    lock.unlock();
    // The state of an abandoned script is closed here, where its code ran: the saver's
    // thread never touches it again.
    abandoned.reset();
    if (wasAbandoned) {
        AbandonedThreads& abandonedThreads = Abandoned();
        const std::lock_guard<std::mutex> lock(abandonedThreads.mutex);
        abandonedThreads.made.erase(handoff->made);
    }
    --s_running;
}

int ScriptThread::AbandonedSince(uint64_t made)
{
    AbandonedThreads& abandoned = Abandoned();
    const std::lock_guard<std::mutex> lock(abandoned.mutex);
    return static_cast<int>(std::distance(abandoned.made.upper_bound(made), abandoned.made.end()));
}
