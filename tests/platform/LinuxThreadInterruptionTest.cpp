#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ThreadInterruption.h"

namespace {

void CountInterruption(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

sigset_t SignalSet(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) sigaddset(&set, signal);
    return set;
}

// What the interruptible thread saw once it was woken after its interruption.
struct Seen {
    int interruptions = 0;
    sigset_t mask{};
};

// A thread that makes itself interruptible, is interrupted, then woken through a pipe:
// the interruption was sent before the byte, so a signal the thread does not block has
// run its handler by the time the read returns to the thread.
Seen InterruptOnce()
{
    int wake[2];
    if (::pipe(wake) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::promise<platform::InterruptibleThread*> made;
    std::future<platform::InterruptibleThread*> interruptible = made.get_future();
    std::atomic<int> interruptions = 0;
    Seen seen;
    std::thread thread([&] {
        const std::unique_ptr<platform::InterruptibleThread> self =
            platform::MakeCallingThreadInterruptible(&CountInterruption, &interruptions);
        made.set_value(self.get());
        char byte = 0;
        while (::read(wake[0], &byte, 1) < 0 && errno == EINTR) {
        }
        seen.interruptions = interruptions.load();
        pthread_sigmask(SIG_BLOCK, nullptr, &seen.mask);
    });
    interruptible.get()->Interrupt();
    const char byte = 0;
    EXPECT_EQ(::write(wake[1], &byte, 1), 1);
    thread.join();
    ::close(wake[0]);
    ::close(wake[1]);
    return seen;
}

// A thread starts with its creator's signal mask, as the program starts with its
// parent's: here the creating thread blocks the signals while it starts the thread. The
// thread takes its interruptions all the same, and every other signal it inherited
// blocked stays blocked.
TEST(LinuxThreadInterruption, ReachesAThreadWhateverSignalsItInheritedBlocked)
{
    struct Case {
        const char* name;
        std::vector<int> inheritedBlocked;
    };
    const Case cases[] = {
        {"none", {}},
        {"the interruption's", {SIGURG}},
        {"the interruption's and another", {SIGURG, SIGUSR2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sigset_t blocked = SignalSet(c.inheritedBlocked);
        sigset_t creatorsMask;
        pthread_sigmask(SIG_BLOCK, &blocked, &creatorsMask);
        const Seen seen = InterruptOnce();
        pthread_sigmask(SIG_SETMASK, &creatorsMask, nullptr);

        EXPECT_EQ(seen.interruptions, 1);
        EXPECT_FALSE(sigismember(&seen.mask, SIGURG));
        for (const int signal : c.inheritedBlocked) {
            if (signal != SIGURG) {
                EXPECT_TRUE(sigismember(&seen.mask, signal)) << signal;
            }
        }
    }
}

} // namespace
