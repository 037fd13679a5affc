/*
 * Keeps one outcome per build, Whole from Begin until a poll changes it. The walk polls GoesOn and
 * the writing polls StopsStatement, each against its own start time, and both ask GivenUp first.
 * LogEnd turns the final outcome and the problem count into the closing lines.
 */
#include "database/ArchiveScanWatch.h"

#include "foundation/Logger.h"
#include "platform/Clock.h"

namespace {

void LogBuildLine(const std::string& text) { GetLogger()->Write(0, "[QRB3] " + text); }

// What the archive holds after a build that ended before it wrote all it found.
std::string WhatIsKept(bool wrote)
{
    return wrote ? "the archive keeps what it wrote until then" : "the archive stays as it was";
}

} // namespace

void ArchiveScanWatch::Begin()
{
    m_outcome = Outcome::Whole;
    m_problems = 0;
    m_entriesToClockReading = kEntriesPerClockReading;
    m_startNanoseconds = ReadClock();
}

bool ArchiveScanWatch::GivenUp()
{
    // Giving up replaces even a Cut, and is final until Begin: the callback is not asked again.
    if (m_outcome != Outcome::GivenUp && m_giveUp && m_giveUp()) m_outcome = Outcome::GivenUp;
    return m_outcome == Outcome::GivenUp;
}

// Must come before the first StopsStatement, which would otherwise measure from an earlier build's
// start or from zero.
void ArchiveScanWatch::BeginWriting() { m_writingStartNanoseconds = ReadClock(); }

bool ArchiveScanWatch::StopsStatement()
{
    if (GivenUp() || m_outcome == Outcome::CutWhileWriting) return true;
    // A walk that ended as Cut does not stop the writing, which still gets its full 30 s.
    if (ReadClock() - m_writingStartNanoseconds <= std::chrono::nanoseconds(kTimeLimit).count()) return false;
    m_outcome = Outcome::CutWhileWriting;
    return true;
}

bool ArchiveScanWatch::GoesOn()
{
    if (m_outcome != Outcome::Whole || GivenUp()) return false;
    // The clock is read at the 64th entry, the 128th and so on, so a walk may pass the limit by
    // some entries before it ends.
    if (--m_entriesToClockReading == 0) {
        m_entriesToClockReading = kEntriesPerClockReading;
        if (ReadClock() - m_startNanoseconds > std::chrono::nanoseconds(kTimeLimit).count()) m_outcome = Outcome::Cut;
    }
    return m_outcome == Outcome::Whole;
}

int64_t ArchiveScanWatch::ReadClock() const
{
    // Readings compare only within one thread, so a build must begin and poll on the same one.
    return m_clock ? m_clock() : platform::GetClock().CallingThreadCpuNanoseconds();
}

void ArchiveScanWatch::LogProblem(const std::string& line)
{
    // Counts past the limit too: 8 problems give 5 lines here and "3 more" in LogEnd.
    if (m_problems++ < kMostProblemLines) LogBuildLine(line);
}

void ArchiveScanWatch::LogEnd(int found, bool wrote)
{
    if (m_problems > kMostProblemLines) {
        LogBuildLine(std::to_string(m_problems - kMostProblemLines) +
                     " more entries of the archive's folders could not be read (not logged one by one)");
    }
    switch (m_outcome) {
    case Outcome::Whole: break;
    case Outcome::Cut:
        LogBuildLine("Scan stopped after " + std::to_string(kTimeLimit.count()) +
                     " s of processor time: the archive keeps the " + std::to_string(found) +
                     " files found so far, and every file it held before");
        break;
    case Outcome::CutWhileWriting:
        LogBuildLine("Scan stopped after " + std::to_string(kTimeLimit.count()) +
                     " s of processor time while it wrote what it found: " + WhatIsKept(wrote) +
                     (wrote ? ", and the next scan goes on from there" : ""));
        break;
    case Outcome::GivenUp: LogBuildLine("Scan given up before its end: " + WhatIsKept(wrote)); break;
    }
}
