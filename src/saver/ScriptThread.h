#pragma once
// The thread a screensaver script's code runs on. No limit inside Lua can stop work that
// runs inside one instruction or one C call (a sort over C metamethods, a rehash, a
// compile, a collection step, a long load), so the saver's thread never runs script
// code itself: it hands each step (a top level, a details read, a resume) to this
// thread, which runs below the saver's priority, and goes on answering its messages
// until the step ends, or until the step has used up its share of the processor and is
// abandoned: the saver never touches its Lua state again, the thread closes that state
// itself once the step ends, and the program may exit while it still runs. It stays at
// the scripts' priority: a process ends only once each of its threads has had its turn
// to die, and a thread at the lowest priority waits for that for seconds on a busy
// machine.
//
// What a script reaches outside its Lua state (the emulator host, the package manager,
// the texts, the settings) is guarded by the world lock. A step's `lums` calls take it
// for each call; the saver's thread touches none of it while a step runs, and after an
// abandonment only once it could take the lock, so an abandoned call still in progress
// holds the saver's thread back from the world, never from its messages.
//
// A step's single instruction can take long (a comparison of two texts of megabytes),
// and the watchdog looks at the time only every so many of them: the saver's thread
// interrupts a step it finds over its time, and the step's Lua state looks at its next
// instruction.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "saver/ScriptWorldLock.h"

class LuaState;
namespace platform {
class InterruptibleThread;
class ThreadCpu;
}

class ScriptThread {
public:
    ScriptThread();
    // Ends an idle thread and joins it; an abandoned one was let go already.
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Hands `step` to the thread, which runs it while the caller goes on; the step runs
    // the code of `watched`, if any, which an interruption reaches.
    void Begin(std::function<void()> step, LuaState* watched = nullptr);
    // While a step runs: its state's watched code looks at its time and whether it was
    // abandoned at its next instruction (LuaState::LookAtNextInstruction).
    void Interrupt();
    // Waits up to `wait` for the step to end; true once it has.
    bool WaitForEnd(std::chrono::milliseconds wait);
    // The processor time the thread has used so far.
    int64_t CpuNanoseconds() const;
    // While a step runs: the thread keeps `state`, closes it when its step ends and then
    // ends itself; nobody waits for it.
    void Abandon(std::unique_ptr<LuaState> state);

    // Script threads of this process that have not ended, abandoned ones included.
    static int RunningCount() { return s_running.load(); }
    // Abandoned script threads that have not ended.
    static int AbandonedCount() { return AbandonedSince(0); }
    // Script threads made so far in this process: a mark for AbandonedSince.
    static uint64_t MadeCount() { return s_made.load(); }
    // Abandoned script threads that have not ended, of those made after the mark `made`
    // (a MadeCount): what one part of the process left, whatever an earlier part left.
    static int AbandonedSince(uint64_t made);
    // The lock on everything a script reaches outside its Lua state.
    static ScriptWorldLock& WorldLock();

private:
    struct Handoff;
    static void Work(std::shared_ptr<Handoff> handoff);
    // Runs on the thread where it stands, as a signal handler: `context` is the Handoff.
    static void OnInterrupt(void* context);

    std::shared_ptr<Handoff> m_handoff;
    std::thread m_worker;
    static inline std::atomic<int> s_running = 0;
    static inline std::atomic<uint64_t> s_made = 0;
};
