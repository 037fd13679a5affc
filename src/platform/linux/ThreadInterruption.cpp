#include "platform/ThreadInterruption.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// SIGURG, whose default action is to ignore it: a signal that arrives at a thread whose
// handler is gone does nothing.
constexpr int kInterruptSignal = SIGURG;

struct InterruptTarget {
    InterruptHandler handler = nullptr;
    void* context = nullptr;
};

// The handler of the thread a signal arrives at; only that thread writes it, so the
// signal handler reads it whole.
thread_local InterruptTarget t_target;

void OnInterruptSignal(int)
{
    const int savedErrno = errno;
    const InterruptTarget target = t_target;
    if (target.handler != nullptr) target.handler(target.context);
    errno = savedErrno;
}

void InstallSignalHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_handler = &OnInterruptSignal;
        sigemptyset(&action.sa_mask);
        // The interrupted thread's system calls (a load's reads) go on as if nothing
        // happened.
        action.sa_flags = SA_RESTART;
        sigaction(kInterruptSignal, &action, nullptr);
    });
}

// A new thread starts with its creator's signal mask, and the process with its parent's:
// a thread that inherited the signal blocked would keep every interruption pending. Only
// the calling thread's mask changes: the others keep what they were given.
void UnblockInterruptSignal()
{
    sigset_t interruptSignal;
    sigemptyset(&interruptSignal);
    sigaddset(&interruptSignal, kInterruptSignal);
    pthread_sigmask(SIG_UNBLOCK, &interruptSignal, nullptr);
}

class SignalledThread final : public InterruptibleThread {
public:
    SignalledThread(InterruptHandler handler, void* context) : m_thread(pthread_self())
    {
        InstallSignalHandler();
        t_target = {handler, context};
        UnblockInterruptSignal();
    }
    ~SignalledThread() override { t_target = {}; }
    void Interrupt() override { pthread_kill(m_thread, kInterruptSignal); }

private:
    pthread_t m_thread;
};

} // namespace

std::unique_ptr<InterruptibleThread> MakeCallingThreadInterruptible(InterruptHandler handler, void* context)
{
    return std::make_unique<SignalledThread>(handler, context);
}

} // namespace platform
