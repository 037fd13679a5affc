/*
 * Elapsed time is a fresh steady-clock reading minus the one Start stored, so calling Start again
 * restarts the count from zero.
 */
#include "saver/SaverTimer.h"

#include "platform/Clock.h"

void SaverTimer::Start()
{
    m_baseNanoseconds = platform::GetClock().SteadyNanoseconds();
    m_running = true;
}

float SaverTimer::ApplicationTime() const
{
    if (!m_running) return 0.0f;
    const int64_t elapsed = platform::GetClock().SteadyNanoseconds() - m_baseNanoseconds;
    return static_cast<float>(static_cast<double>(elapsed) / 1e9);
}
