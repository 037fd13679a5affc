#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// A thread inherits its creator's niceness; a script's runs this much nicer, the step a
// Linux screensaver conventionally takes, so that other programs' work goes first.
constexpr int kScriptNicenessSteps = 10;
// The nicest a thread can be.
constexpr int kMostNiceness = 19;

} // namespace

// On Linux each thread has a niceness of its own, set by its thread id.
void LowerCallingThreadForScripts()
{
    const pid_t thread = gettid();
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(niceness + kScriptNicenessSteps, kMostNiceness));
}

} // namespace platform
