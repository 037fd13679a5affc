// The run's own no-repeat order: that of a run that may not write its file, and of one
// whose keys wait for their deal into rounds (Database::EnsureArchiveReady). The run
// reads the set's rows where they are and holds the marks of its picks
// (ArchiveHeldMarks.h); each pick takes a new random place in the round the order deals
// now and is the first file from there, to the round's end and then from its start, that
// the run has not picked in that round: a file it picked holds its mark's key in the next
// round. So each start deals its own order of each round, and no file comes twice in one.
// The order leans a little towards the files after the widest gaps between the keys of the
// files not yet picked, as any first-after-a-random-place does; each round still deals
// every file once. A file near a round's end is found past the picks before it: the last
// picks of a round of n files read up to n keys in the order's index.
// The rows whose keys are not in the order's first round or the next (none, text, real,
// blob, other rounds, or marked picked by an earlier release) are files not yet picked
// in its first round: they come first, each from a random place among the rows by their
// numbers, read straight through the table past the rows in rounds.
#include "database/Database.h"

#include <cstdint>
#include <limits>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"

int64_t Database::OwnOrderRound()
{
    if (!m_ownOrderRound) {
        m_ownOrderRound = CurrentRound();
        m_ownOrderFirstRound = *m_ownOrderRound;
        // Keys a deal put into rounds, or found there, leave no row out of them.
        m_undealtRowsLeft = m_keysDeal != KeysDeal::InRounds;
    }
    return *m_ownOrderRound;
}

bool Database::ReadAtRandomInRound(ArchiveEntry& out, int64_t& key)
{
    const int64_t round = OwnOrderRound();
    if (round == m_ownOrderFirstRound && m_undealtRowsLeft) {
        if (ReadUndealtAtRandom(out, key)) {
            key = archiverounds::KeyOf(round, 0);
            return true;
        }
        m_undealtRowsLeft = false;
    }
    // Once the run picked every file of its round, the next round holds them all.
    if (ReadFromRandomPlace(round, out, key)) return true;
    if (round >= archiverounds::kLastRound || !ReadFromRandomPlace(round + 1, out, key)) return false;
    ++*m_ownOrderRound;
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

bool Database::ReadUndealtAtRandom(ArchiveEntry& out, int64_t& key)
{
    int64_t lowest = 0;
    int64_t highest = -1;
    {
        std::unique_ptr<Statement>& span = GetCachedStatement(archivesql::kSlotRowSpan, archivesql::kRowSpan);
        if (!span) return false;
        const bool read = span->Step() == SQLITE_ROW && span->GetColumns(0, lowest, highest);
        span->Reset();
        if (!read || highest < lowest) return false;
    }
    // A place in [lowest, highest], however far apart another program put the numbers.
    const uint64_t span = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
    const uint64_t share = archiverounds::RandomPlace();
    const uint64_t offset = (span >> 32) * share + (((span & 0xFFFFFFFFu) * share) >> 32);
    const int64_t place = static_cast<int64_t>(static_cast<uint64_t>(lowest) + offset);
    return ReadFirstUndealtBetween(place, highest, out, key) ||
           (place > lowest && ReadFirstUndealtBetween(lowest, place - 1, out, key));
}

bool Database::ReadFirstUndealtBetween(int64_t fromRow, int64_t toRow, ArchiveEntry& out, int64_t& key)
{
    std::unique_ptr<Statement>& next =
        GetCachedStatement(archivesql::kSlotNextUndealtFile, archivesql::kNextUndealtFile);
    if (!next) return false;
    const int64_t first = archiverounds::KeyOf(m_ownOrderFirstRound, 0);
    const int64_t last = archiverounds::KeyOf(m_ownOrderFirstRound + 1, std::numeric_limits<uint32_t>::max());
    const bool bound = next->Bind(1, m_archiveSet, fromRow, toRow, first, last) == SQLITE_OK;
    return ReadFirstUnheld(*next, bound, nullptr, out, key);
}
