#pragma once
// A hang-up (the terminal the program was started from closed, the session ended) ends
// the program as SIGTERM does: SDL turns SIGTERM into its quit, and the saver ends
// through its final clean-up, its closing line and the closed database. A hang-up the
// program was told to ignore (nohup) stays ignored.
#include <signal.h>

namespace platform::sdl {

class SdlHangUp {
public:
    SdlHangUp();
    // Puts back what a hang-up did before.
    ~SdlHangUp();
    SdlHangUp(const SdlHangUp&) = delete;
    SdlHangUp& operator=(const SdlHangUp&) = delete;

private:
    struct sigaction m_previous {};
    bool m_forwarding = false;
};

} // namespace platform::sdl
