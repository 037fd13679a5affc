#include "platform/ThreadInterruption.h"

#include <windows.h>

namespace platform {
namespace {

// Windows has no signal for a thread: the interrupting thread holds the thread suspended
// while it runs the handler itself, which is the same for what the handler may touch.
class SuspendedThread final : public InterruptibleThread {
public:
    SuspendedThread(InterruptHandler handler, void* context)
        : m_handler(handler), m_context(context),
          m_thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, GetCurrentThreadId()))
    {
    }
    ~SuspendedThread() override
    {
        if (m_thread != nullptr) CloseHandle(m_thread);
    }
    void Interrupt() override
    {
        if (m_thread == nullptr || SuspendThread(m_thread) == static_cast<DWORD>(-1)) return;
        // SuspendThread only asks; reading the thread's context waits until it stands.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(m_thread, &context)) m_handler(m_context);
        ResumeThread(m_thread);
    }

private:
    InterruptHandler m_handler;
    void* m_context;
    HANDLE m_thread;
};

} // namespace

std::unique_ptr<InterruptibleThread> MakeCallingThreadInterruptible(InterruptHandler handler, void* context)
{
    return std::make_unique<SuspendedThread>(handler, context);
}

} // namespace platform
