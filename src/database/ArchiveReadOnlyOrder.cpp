// The run's own no-repeat order: that of a run that may not write its file, and of one
// whose keys wait for their deal into rounds (Database::EnsureArchiveReady). The run
// reads the set's rows where they are and holds the marks of its picks
// (ArchiveHeldMarks.h), which a run that writes its file writes as ever; each pick takes
// a new random place in the round the order deals now and is the first file from there,
// to the round's end and then from its start, that the run has not picked in that round:
// a file it picked holds its mark's key in the next round. So each start deals its own order of each round, and no file comes twice in one.
// The order leans a little towards the files after the widest gaps between the keys of the
// files not yet picked, as any first-after-a-random-place does; each round still deals
// every file once. A file near a round's end is found past the picks before it: the last
// picks of a round of n files read up to n keys in the order's index.
// The rows whose keys are not in the order's first round or the next (none, text, real,
// blob, other rounds, or marked picked by an earlier release) are files not yet picked in
// its first round: noted as the archive is built, and again whenever another program's
// change puts rows out of rounds (the round of the note is then the run's first), they
// come first, each drawn at random from those left. Such a note goes on a part at a time
// (ArchiveKeyChanges.cpp), and a pick draws a few of them at most, the files of the round
// after them: the round ends only once every row was noted and drawn. A pick that finds
// no file of the round left before then, the note not yet whole, draws and notes on for
// what is left of its call's share; should that give none, a file of the next round
// stands in, one the round gave already, whose pick is written where one is, else held:
// the only way a file comes twice in a round here. Only a next round that holds no file
// makes the note read on, past the share, until it gives one.
// While the archive lacks its key and the order's index, which another program's rebuild
// of it took (LostIndexes.cpp), the place is a random row, and the order reads on by the
// rows' numbers, the one index left, without its marks written: a file whose row holds a
// key in the round after, or whose held mark does, is picked in the round. Each pick reads
// a few rows, and the last of a round up to every row.
#include "database/Database.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"

bool Database::ReadAtRandomInRound(ArchiveEntry& out, int64_t& key)
{
    const int64_t round = OrderRound();
    // Such a row comes in the run's first round whatever key it holds: its mark is saved
    // to the row that holds its file.
    const bool noted = round == m_ownOrderFirstRound;
    if (noted && ReadOutOfRoundsAtRandom(kDrawsAPick, out, key)) return true;
    if (ReadFromRandomPlace(round, Held::Read, out, key)) return true;
    if (noted && ReadNotedInTheShare(out, key)) return true;
    // Once the run picked every file of its round, the next round holds them all.
    if (!noted || NoteWholeAndDrawn()) {
        if (round >= archiverounds::kLastRound || !ReadFromRandomPlace(round + 1, Held::Read, out, key)) return false;
        BeginRound(round + 1);
        ForgetRowsOutOfRounds();
        return true;
    }
    // Not before the rows out of its rounds are all noted and drawn, which would hold the
    // pick longer than its share: meanwhile a file the round gave already stands in.
    const bool nextRound = round < archiverounds::kLastRound;
    return (nextRound && (ReadFromRandomPlace(round + 1, Held::Passed, out, key) ||
                          ReadFromRandomPlace(round + 1, Held::Read, out, key))) ||
           ReadNotedLater(out, key);
}

bool Database::ReadNotedInTheShare(ArchiveEntry& out, int64_t& key)
{
    const MeetingShare::Work work(m_meetingShare);
    do {
        if (ReadOutOfRoundsAtRandom(kDrawsAPick, out, key)) return true;
    } while (m_rowsOutOfRounds.empty() ? m_meetingShare.StepDue() && NoteStep() : m_meetingShare.Left());
    return false;
}

bool Database::ReadNotedLater(ArchiveEntry& out, int64_t& key)
{
    const MeetingShare::Work work(m_meetingShare);
    do {
        if (ReadOutOfRoundsAtRandom(SIZE_MAX, out, key)) return true;
    } while (NoteStep());
    return false;
}

bool Database::NoteWholeAndDrawn() const
{
    return ArchiveLacksIndexes() || (m_rowsOutOfRounds.empty() && m_noteTodo == NoteTodo::None);
}

bool Database::ReadFromRandomPlace(int64_t round, Held held, ArchiveEntry& out, int64_t& key)
{
    if (ArchiveLacksIndexes()) return ReadFromRandomRow(round, out, key);
    const int64_t start = archiverounds::KeyOf(round, 0);
    const int64_t place = archiverounds::KeyOf(round, archiverounds::RandomPlace());
    const int64_t end = archiverounds::LastKeyOf(round);
    return ReadFirstUnpickedBetween(place, end, held, out, key) ||
           (place > start && ReadFirstUnpickedBetween(start, place - 1, held, out, key));
}

bool Database::ReadFirstUnpickedBetween(int64_t from, int64_t to, Held held, ArchiveEntry& out, int64_t& key)
{
    std::unique_ptr<Statement>& next =
        GetCachedStatement(archivesql::kSlotNextFileBetween, archivesql::kNextFileBetween);
    if (!next) return false;
    const bool bound = next->Bind(1, m_archiveSet, from, to) == SQLITE_OK;
    return ReadFirstUnheld(*next, bound, held == Held::Read ? KeyRange{from, to} : kEmptyKeyRange, out, key);
}

bool Database::ReadOutOfRoundsAtRandom(size_t mostDraws, ArchiveEntry& out, int64_t& key)
{
    const int64_t first = archiverounds::KeyOf(m_ownOrderFirstRound, 0);
    const int64_t last = archiverounds::LastKeyOf(m_ownOrderFirstRound + 1);
    // A row drawn is done with: picked now, or picked by its position or written into
    // rounds before (its mark is held, or its key is in them), or taken out.
    for (size_t draws = 0; draws < mostDraws && !m_rowsOutOfRounds.empty(); ++draws) {
        const size_t drawn = static_cast<size_t>(
            (static_cast<uint64_t>(archiverounds::RandomPlace()) * m_rowsOutOfRounds.size()) >> 32);
        const int64_t row = m_rowsOutOfRounds[drawn];
        m_rowsOutOfRounds[drawn] = m_rowsOutOfRounds.back();
        m_rowsOutOfRounds.pop_back();
        std::unique_ptr<Statement>& read =
            GetCachedStatement(archivesql::kSlotRowOutOfRounds, archivesql::kRowOutOfRounds);
        if (!read) return false;
        const bool bound = read->Bind(1, m_archiveSet, first, last, row) == SQLITE_OK;
        if (ReadFirstUnheld(*read, bound, kEmptyKeyRange, out, key)) return true;
    }
    return false;
}

bool Database::ReadFromRandomRow(int64_t round, ArchiveEntry& out, int64_t& key)
{
    int64_t first = 0;
    int64_t last = 0;
    if (ReadFirstRowFrom(std::numeric_limits<int64_t>::min(), first) != SQLITE_ROW || !ReadLastRow(last)) return false;
    const uint64_t random = (uint64_t{archiverounds::RandomPlace()} << 32) | archiverounds::RandomPlace();
    const uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
    const int64_t place =
        static_cast<int64_t>(static_cast<uint64_t>(first) + (span == UINT64_MAX ? random : random % (span + 1)));
    return ReadFirstUnpickedRowBetween(round, place, last, out, key) ||
           (place > first && ReadFirstUnpickedRowBetween(round, first, place - 1, out, key));
}

bool Database::ReadFirstUnpickedRowBetween(int64_t round, int64_t from, int64_t to, ArchiveEntry& out, int64_t& key)
{
    std::unique_ptr<Statement>& rows =
        GetCachedStatement(archivesql::kSlotUnpickedRowsBetween, archivesql::kUnpickedRowsBetween);
    if (!rows) return false;
    // The keys of the round after, in which a file picked in this one is; none after the last.
    const KeyRange picked = round < archiverounds::kLastRound
                                ? KeyRange{archiverounds::KeyOf(round + 1, 0), archiverounds::LastKeyOf(round + 1)}
                                : kEmptyKeyRange;
    bool found = false;
    if (rows->Bind(1, m_archiveSet, picked.first, picked.last, from, to) == SQLITE_OK) {
        for (size_t given = 0; !found && StepArchive(*rows, given, ArchiveLongRows::Search::Considered) == SQLITE_ROW;
             ++given) {
            ArchiveEntry stored;
            int64_t storedKey = 0;
            if (!rows->GetColumns(0, stored.name, stored.selections, storedKey)) continue;
            const HeldMark* held = m_heldMarks.Find(stored.name);
            if (held != nullptr && archiverounds::RoundOf(held->key) > round) continue;
            out = stored;
            key = held != nullptr ? held->key : storedKey;
            if (held != nullptr) out.selections = held->Selections();
            found = true;
        }
    }
    rows->Reset();
    return found;
}
