/*
 * Resets the state of a pending remaking of the indexes and puts it into words. Each new setting
 * drops the last fault, the pace and the mark that a failure was told, so a later loss starts
 * afresh; a fault recorded after that explains why selections wait.
 */
#include "database/ArchiveIndexMend.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace {

// A wait of `nanoseconds`, rounded down: a try said to come in it comes no sooner.
std::string WaitWords(int64_t nanoseconds)
{
    const std::chrono::nanoseconds wait(nanoseconds);
    if (wait < std::chrono::seconds(1)) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + " ms";
    }
    // For example, 1,999,999,999 ns gives "1 s".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
}

} // namespace

void ArchiveIndexMend::Set(When when, bool asTheFileOpens)
{
    m_when = when;
    m_fault.Clear();
    m_failureTold = false;
    m_pace = ArchiveMendPace();
    m_lostAsItOpened = when != When::None && asTheFileOpens;
}

bool ArchiveIndexMend::TellsFailure(bool callsTryAgain)
{
    // A failure left to the next start passes this test even when one was told before, and it
    // silences the retried ones after it until Set clears the mark.
    if (callsTryAgain && m_failureTold) return false;
    m_failureTold = true;
    return true;
}

std::string ArchiveIndexMend::CallsTryAgainWords(int64_t now) const
{
    std::string words = "calls try again at the saves' pace (after a costly try, no sooner than " +
                        std::to_string(ArchiveMendPace::kCostShare) + " times its processor time)";
    const int64_t wait = m_pace.EarliestTry() - now;
    if (wait <= 0) return words + ", the next at the first call";
    return words + ", the next in " + WaitWords(wait) + " at the earliest" +
           (m_pace.AwaitsRoom() ? ", or sooner once the disk has room for the file" : "");
}

std::string ArchiveIndexMend::WhySelectionsWait() const
{
    // One copy serves both the test and the text, so a fault set meanwhile on another thread
    // cannot mix the two.
    const std::string fault = m_fault.Get();
    return std::string(m_lostAsItOpened ? "the archive lacked its key as the file opened"
                                        : "another program took the archive's key") +
           ", and " +
           (fault.empty() ? "the run ended before it was made again" : "it could not be made again (" + fault + ")");
}
