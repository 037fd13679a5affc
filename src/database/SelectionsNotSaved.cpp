/*
 * Keeps three tallies of unwritten selections, held, costly and gone, and turns them into the
 * words that say why. The held ones share one cause: the first failing code or a wait behind a
 * reader, with a flag for whether it has passed. SliceFailed, HeldBehindAReader and SliceWentIn
 * move that state and SavesCaughtUp resets it. Why then joins it with the tallies.
 */
#include "database/SelectionsNotSaved.h"

#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/WriteGate.h"

void SelectionsNotSaved::SavesCaughtUp()
{
    m_firstCode = SQLITE_OK;
    m_behindAReader = false;
    m_firstCausePassed = false;
}

void SelectionsNotSaved::Clear()
{
    m_held = 0;
    m_costly = 0;
    m_gone = 0;
    SavesCaughtUp();
}

// Leaves m_held as it is: a held selection that is dropped needs Unhold as well, or Count takes it
// twice.
void SelectionsNotSaved::Lose(Loss cause, int64_t selections)
{
    (cause == Loss::Costly ? m_costly : m_gone) += selections;
}

void SelectionsNotSaved::SliceFailed(int code)
{
    // A lock followed by a full disk keeps the full disk's code; a full disk followed by a lock
    // keeps it too.
    const bool firstThatKeeps =
        (m_firstCode == SQLITE_OK && !m_behindAReader) || (IsLockCode(m_firstCode) && !IsLockCode(code));
    if (firstThatKeeps) m_firstCode = code;
    // Cleared even where the earlier code stays, as a new failure means the saves are stuck again.
    m_firstCausePassed = false;
}

void SelectionsNotSaved::HeldBehindAReader()
{
    // A slice that failed before kept them first.
    if (m_firstCode != SQLITE_OK) return;
    m_behindAReader = true;
    m_firstCausePassed = false;
}

void SelectionsNotSaved::SliceWentIn()
{
    if (m_firstCode != SQLITE_OK || m_behindAReader) m_firstCausePassed = true;
}

std::string SelectionsNotSaved::Why(const RunWords& run) const
{
    const std::pair<int64_t, std::string> causes[] = {
        {m_held, WhyHeld(run)},
        {m_costly, "their rows were longer than " + std::to_string(m_longestValue) + " bytes or took more than " +
                       std::to_string(m_sliceTime.count()) + " ms of processor time each to write"},
        {m_gone, "another program took their files out of the archive"},
    };
    std::vector<std::string> counted;
    std::string alone;
    for (const auto& [selections, why] : causes) {
        if (selections == 0) continue;
        alone = why;
        counted.push_back(std::to_string(selections) + ": " + why);
    }
    // A single cause needs no number. With all tallies at zero, the text below stays empty.
    if (counted.size() == 1) return alone;
    std::string why;
    for (const std::string& cause : counted) why += (why.empty() ? "" : "; ") + cause;
    return why;
}

std::string SelectionsNotSaved::WhyHeld(const RunWords& run) const
{
    const int first = m_firstCode;
    if (first == SQLITE_OK && !m_behindAReader) return run.pastAFailure();
    const std::string kept = first == SQLITE_OK ? HeldBehindAReaderWords()
                             : IsLockCode(first)
                                 ? "another program held it"
                                 : run.refusedSideFile() + "SQLite: " + sqlite3_errstr(first);
    if (!m_firstCausePassed) return kept;
    return kept + "; once that passed, " + run.pastAFailure();
}

bool SelectionsNotSaved::HeldForAFullDisk() const
{
    // The low byte of an extended SQLite code is its primary code, so the mask matches either
    // form.
    return m_held != 0 && (m_firstCode & 0xFF) == SQLITE_FULL && !m_firstCausePassed;
}

std::string SelectionsNotSaved::HeldBehindAReaderWords()
{
    return "another program's read held its write-ahead log at " +
           std::to_string(WriteGate::kMostWalBytesBehindAReader / 1'000'000) + " MB, where this program's writes wait";
}
