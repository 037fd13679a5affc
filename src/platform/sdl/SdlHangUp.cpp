#include "platform/sdl/SdlHangUp.h"

namespace platform::sdl {
namespace {

// Whatever SIGTERM does at that moment (raise is safe in a signal handler).
void ForwardHangUp(int) { raise(SIGTERM); }

} // namespace

SdlHangUp::SdlHangUp()
{
    struct sigaction current {};
    if (sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction forward {};
    forward.sa_handler = &ForwardHangUp;
    sigemptyset(&forward.sa_mask);
    forward.sa_flags = SA_RESTART;
    m_forwarding = sigaction(SIGHUP, &forward, &m_previous) == 0;
}

SdlHangUp::~SdlHangUp()
{
    if (m_forwarding) sigaction(SIGHUP, &m_previous, nullptr);
}

} // namespace platform::sdl
