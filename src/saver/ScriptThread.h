#pragma once
// The thread a screensaver script's code runs on. No limit inside Lua can stop work that
// runs inside one instruction or one C call (a sort over C metamethods, a rehash, a
// compile, a collection step, a long load), so the saver's thread never runs script
// code itself: it hands each step (a top level, a details read, a resume) to this
// thread and takes control back when the step ends or its deadline passes. A step that
// misses its deadline is abandoned: the saver never touches its Lua state again, the
// thread closes that state itself once the step ends, and the program may exit while
// it still runs.
//
// What a script reaches outside its Lua state (the emulator host, the package manager,
// the texts, the settings) is guarded by the world lock. The saver's thread holds it
// except while it hands a step over; a step's `lums` calls take it for each call. After
// an abandonment the saver only tries to take it back, so an abandoned call still in
// progress holds the saver's thread back from the world, never from its messages.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class LuaState;

class ScriptThread {
public:
    ScriptThread();
    // Ends an idle thread and joins it; an abandoned one was let go already.
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Runs `step` on the thread and waits for its end up to `deadline` of real time.
    // False when it had not ended by then.
    bool Run(std::function<void()> step, std::chrono::milliseconds deadline);
    // After a Run that returned false: the thread keeps `state`, closes it when its step
    // ends and then ends itself; nobody waits for it.
    void Abandon(std::unique_ptr<LuaState> state);

    // Script threads of this process that have not ended, abandoned ones included.
    static int RunningCount() { return s_running.load(); }
    // The lock on everything a script reaches outside its Lua state.
    static std::timed_mutex& WorldLock();

private:
    struct Handoff;
    static void Work(std::shared_ptr<Handoff> handoff);

    std::shared_ptr<Handoff> m_handoff;
    std::thread m_worker;
    static inline std::atomic<int> s_running = 0;
};
