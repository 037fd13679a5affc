// The picks' marks (ArchiveHeldMarks.h): held in memory as they are made, and written to
// the file together, at most once a kMarkSavePeriod while picks go on and at the close,
// so that the writes of a package's picks follow the time, not the number of picks. An
// end without a close loses the marks of the last period at most. Between two saves only
// so many files may be picked: a pick beyond them finds no file.
#include "database/Database.h"

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/Transaction.h"
#include "platform/Clock.h"

namespace {

uint32_t RandomPlace()
{
    uint32_t place = 0;
    sqlite3_randomness(sizeof place, &place);
    return place;
}

} // namespace

int64_t Database::MarkClockNow() const
{
    return m_markClock ? m_markClock() : platform::GetClock().SteadyNanoseconds();
}

std::string Database::CurrentDate()
{
    std::string date;
    std::unique_ptr<Statement>& now = GetCachedStatement(archivesql::kSlotNow, archivesql::kNow);
    if (!now) return date;
    if (now->Step() == SQLITE_ROW) now->GetColumns(0, date);
    now->Reset();
    return date;
}

bool Database::HoldMark(ArchiveEntry& entry, int64_t round)
{
    HeldMark* held = m_heldMarks.Find(entry.name);
    if (held == nullptr) {
        if (m_heldMarks.Full()) return false;
        held = &m_heldMarks.Add(entry.name, entry.selections);
    }
    // The keys of the last round cannot grow further: the next save deals the set anew.
    if (round < archiverounds::kLastRound) {
        ++round;
    } else {
        m_roundsExhausted = true;
    }
    held->key = archiverounds::KeyOf(round, RandomPlace());
    ++held->addedSelections;
    held->dateLastSelected = CurrentDate();
    entry.selections = held->Selections();
    entry.dateLastSelected = held->dateLastSelected;
    return true;
}

bool Database::SaveHeldMarks()
{
    // Another thread's transaction would take these writes in, or end them.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere()) return false;
    if (m_heldMarks.Empty()) return true;
    Transaction save(m_connection);
    if (!save.IsOpen()) return false;
    std::unique_ptr<Statement>& update = GetCachedStatement(archivesql::kSlotSaveMark, archivesql::kSaveMark);
    if (!update) return false;
    for (const HeldMark& mark : m_heldMarks.All()) {
        const bool written = update->Bind(1, mark.key, mark.addedSelections, mark.dateLastSelected, m_archiveSet,
                                          mark.name) == SQLITE_OK &&
                             update->Step() == SQLITE_DONE;
        update->Reset();
        if (!written) return false;
    }
    if (save.Commit() != SQLITE_OK) return false;
    m_heldMarks.Clear();
    m_marksSavedAt = MarkClockNow();
    if (m_roundsExhausted) DealRounds();
    return true;
}

void Database::SaveHeldMarksWhenDue()
{
    if (MarkClockNow() - m_marksSavedAt < std::chrono::nanoseconds(kMarkSavePeriod).count()) return;
    SaveHeldMarks();
}
