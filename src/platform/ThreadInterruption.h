#pragma once
// Breaking into a thread at whatever point of its own work it stands, as a signal does:
// the thread is stopped between two of its machine instructions while the handler runs
// (on Linux a signal handler on the thread itself, on Windows the interrupting thread's
// call while it holds the thread suspended). The handler may therefore touch only what
// is safe there: lock-free atomics and what the interrupted code keeps consistent at
// every point, such as Lua's hook (lua_sethook is made for being called from a signal).
// It never allocates, locks or logs.
#include <memory>

namespace platform {

using InterruptHandler = void (*)(void* context);

class InterruptibleThread {
public:
    virtual ~InterruptibleThread() = default;
    // Runs the thread's handler on it soon; from another thread, while the thread lives.
    // An interruption may be lost when another one is still on its way.
    virtual void Interrupt() = 0;
};

// The calling thread, whose interruptions run `handler` with `context` whatever it
// inherited (on Linux, a signal mask that blocks the signal). Made and destroyed on that
// thread; after its destruction nothing runs the handler any more.
std::unique_ptr<InterruptibleThread> MakeCallingThreadInterruptible(InterruptHandler handler, void* context);

} // namespace platform
