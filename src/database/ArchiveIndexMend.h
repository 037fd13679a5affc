#pragma once
// When the archive's lost indexes (LostIndexes.h) are made again: none lacks, at a later
// call, or at the next start (LostIndexesMend.cpp). Until then the picks follow the run's
// own order and their selections are held, told by what kept the indexes out: the fault
// of the last making that failed, which the end reads on any thread, and whether the file
// lacked them as it opened, rather than another program's change during the run taking
// them. After a failure that may pass but for a lock, the calls' tries wait
// (ArchiveMendPace.h), and one line says so once. The owner's thread asks when before it
// takes the connection.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "database/ArchiveMendPace.h"
#include "database/DiskRoom.h"
#include "database/GuardedText.h"

class ArchiveIndexMend {
public:
    enum class When { None, AtACall, AtTheNextStart };

    // They are made `when` from now on, no failure met yet; `asTheFileOpens`: the loss was
    // met as the file opens, and is the start's.
    void Set(When when, bool asTheFileOpens);
    // None lacks.
    void Forget() { Set(When::None, false); }
    // Left to the next start, what kept them kept.
    void LeaveToTheNextStart() { m_when = When::AtTheNextStart; }
    // The archive lacks them; AtACall: a later call makes them, the next or the first once
    // the wait after a failure passed.
    bool Lacks() const { return m_when != When::None; }
    bool AtACall() const { return m_when == When::AtACall; }

    // The last making failed for `fault`.
    void Failed(const std::string& fault) { m_fault.Set(fault); }
    // The calls try again after a making that failed for what may pass but for a lock, at
    // `now` (ArchiveMendPace::Failed).
    void TryLater(int64_t now, int64_t cost, bool paced, std::optional<DiskRoom> lacking)
    {
        m_pace.Failed(now, cost, paced, std::move(lacking));
    }
    // Whether a call's try may come now (ArchiveMendPace::Due).
    template <typename Now>
    bool TryDue(const Now& now)
    {
        return m_pace.Due(now);
    }
    // Whether a call's failure is told: each that leaves them to the next start, and the
    // first of those the calls try again after.
    bool TellsFailure(bool callsTryAgain);

    // How the calls try again after a failure that may pass but for a lock, and when the
    // next try comes at `now`.
    std::string CallsTryAgainWords(int64_t now) const;
    // What keeps the selections held while they lack, as the end of a sentence about the
    // file.
    std::string WhySelectionsWait() const;

private:
    std::atomic<When> m_when = When::None;
    GuardedText m_fault;
    std::atomic<bool> m_lostAsItOpened = false;
    bool m_failureTold = false;
    ArchiveMendPace m_pace;
};
