// The no-repeat order of a run that may not write its file. The run reads the set's rows
// where they are and holds the marks of all its picks (ArchiveHeldMarks.h); each pick
// takes a new random place in the round the order deals now and is the first file from
// there, to the round's end and then from its start, that the run has not picked in that
// round: a file it picked holds its mark's key in the next round. So each start deals
// its own order of each round, and no file comes twice in one. The order leans a little
// towards the files after the widest gaps between the keys of the files not yet picked,
// as any first-after-a-random-place does; each round still deals every file once.
// A file near a round's end is found past the picks before it: the last picks of a round
// of n files read up to n keys in the order's index.
#include "database/Database.h"

#include <cstdint>
#include <limits>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"

bool Database::ReadAtRandomInRound(ArchiveEntry& out, int64_t& key)
{
    if (!m_readOnlyRound) {
        // The round the file's order deals now: its first row's.
        std::unique_ptr<Statement>& next = GetCachedStatement(archivesql::kSlotNextFile, archivesql::kNextFile);
        if (!next) return false;
        int64_t firstKey = 0;
        const bool found = next->Bind(1, m_archiveSet) == SQLITE_OK &&
                           StepArchive(*next, 0, ArchiveLongRows::Search::Considered) == SQLITE_ROW &&
                           next->GetColumns(2, firstKey);
        next->Reset();
        if (!found) return false;
        m_readOnlyRound = archiverounds::RoundOf(firstKey);
    }
    // Once the run picked every file of its round, the next round holds them all.
    if (ReadFromRandomPlace(*m_readOnlyRound, out, key)) return true;
    if (*m_readOnlyRound >= archiverounds::kLastRound || !ReadFromRandomPlace(*m_readOnlyRound + 1, out, key)) {
        return false;
    }
    ++*m_readOnlyRound;
    return true;
}

bool Database::ReadFromRandomPlace(int64_t round, ArchiveEntry& out, int64_t& key)
{
    const int64_t start = archiverounds::KeyOf(round, 0);
    const int64_t place = archiverounds::KeyOf(round, archiverounds::RandomPlace());
    const int64_t end = archiverounds::KeyOf(round, std::numeric_limits<uint32_t>::max());
    return ReadFirstUnpickedBetween(place, end, out, key) ||
           (place > start && ReadFirstUnpickedBetween(start, place - 1, out, key));
}

bool Database::ReadFirstUnpickedBetween(int64_t from, int64_t to, ArchiveEntry& out, int64_t& key)
{
    std::unique_ptr<Statement>& next =
        GetCachedStatement(archivesql::kSlotNextFileBetween, archivesql::kNextFileBetween);
    if (!next) return false;
    const bool bound = next->Bind(1, m_archiveSet, from, to) == SQLITE_OK;
    const HeldMark* held = m_heldMarks.FirstFrom(from);
    return ReadFirstUnheld(*next, bound, held != nullptr && held->key <= to ? held : nullptr, out, key);
}
