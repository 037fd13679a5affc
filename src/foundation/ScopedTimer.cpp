/*
 * Times a span on the steady clock from construction to the first Stop, which the destructor calls
 * if nobody else did.
 */
#include "foundation/ScopedTimer.h"

#include <sstream>
#include <utility>

#include "foundation/Logger.h"
#include "platform/Clock.h"

ScopedTimer::ScopedTimer(std::string name)
    : m_name(std::move(name)), m_startNanoseconds(platform::GetClock().SteadyNanoseconds())
{
}

ScopedTimer::~ScopedTimer() { Stop(); }

void ScopedTimer::Stop()
{
    if (m_stopped) return;
    m_stopped = true;
    const int64_t elapsed = platform::GetClock().SteadyNanoseconds() - m_startNanoseconds;
    // Kept in seconds and logged in milliseconds: 2,500,000 ns becomes 0.0025 here and 2.5ms in
    // the line.
    m_elapsedSeconds = static_cast<float>(elapsed) / 1e9f;
    LogElapsed();
}

void ScopedTimer::LogElapsed() const
{
    std::stringstream line;
    line << "[TIMR] " << m_name << " took " << m_elapsedSeconds * 1000.0f << "ms.";
    GetLogger()->WriteFromStream(0, line);
}
