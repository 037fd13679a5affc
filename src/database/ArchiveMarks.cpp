// The picks' marks (ArchiveHeldMarks.h): held in memory as they are made, and written to
// the file together, at most once a kMarkSavePeriod while picks go on and at the close,
// so that the writes of a package's picks follow the time, not the number of picks. An
// end without a close loses the marks of the last period at most. The files held between
// saves are paid from a budget that refills with time (ArchiveMarkBudget.h): a pick of
// another file once it is spent finds no file. A run that may not write its file holds
// the marks of all its picks, unbudgeted, and never writes them.
#include "database/Database.h"

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/LongValues.h"
#include "database/Transaction.h"
#include "platform/Clock.h"

int64_t Database::MarkClockNow() const
{
    return m_markClock ? m_markClock() : platform::GetClock().SteadyNanoseconds();
}

int64_t Database::CurrentSeconds()
{
    int64_t seconds = 0;
    std::unique_ptr<Statement>& now = GetCachedStatement(archivesql::kSlotNow, archivesql::kNow);
    if (!now) return seconds;
    if (now->Step() == SQLITE_ROW) now->GetColumns(0, seconds);
    now->Reset();
    return seconds;
}

bool Database::HoldMark(ArchiveEntry& entry, int64_t round)
{
    HeldMark* held = m_heldMarks.Find(entry.row);
    if (held == nullptr) {
        if (!m_readOnly && !m_markBudget.Take(MarkClockNow())) return false;
        held = &m_heldMarks.Add(entry.row, entry.selections);
    }
    // The keys of the last round cannot grow further: the next save deals the set anew.
    if (round < archiverounds::kLastRound) {
        ++round;
    } else {
        m_roundsExhausted = true;
    }
    m_heldMarks.SetKey(*held, archiverounds::KeyOf(round, archiverounds::RandomPlace()));
    ++held->addedSelections;
    held->lastSelected = CurrentSeconds();
    entry.selections = held->Selections();
    entry.dateLastSelected = DateText(held->lastSelected);
    return true;
}

bool Database::SaveHeldMarks()
{
    // Another thread's transaction would take these writes in, or end them.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere()) return false;
    // The marks of a run that may not write its file are its order, kept to its end.
    if (m_readOnly || m_heldMarks.Empty()) return m_heldMarks.Empty();
    Transaction save(m_connection);
    if (!save.IsOpen()) return false;
    std::unique_ptr<Statement>& update = GetCachedStatement(archivesql::kSlotSaveMark, archivesql::kSaveMark);
    if (!update) return false;
    const LongValueLimit limit(m_connection);
    // The mark of a row too long to write goes with the row passed over.
    const bool written = m_heldMarks.ForEach([this, &update](const HeldMark& mark) {
        const bool bound = update->Bind(1, mark.key, mark.addedSelections, mark.lastSelected, mark.row) == SQLITE_OK;
        const int code = bound ? update->Step() : update->Rc();
        update->Reset();
        return code == SQLITE_DONE || m_longRows.PassOverUnwritten(m_connection, code, ArchiveSchema(), mark.row);
    });
    if (!written || save.Commit() != SQLITE_OK) return false;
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
