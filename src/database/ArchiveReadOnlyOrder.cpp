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
// are drawn at random from those left. They come with the round's files in proportion to
// their numbers, as if each held a random place in the round too: a pick draws one of
// them where none of those left would fall between its random place and the round's
// first file from there. So the picks lean neither to them nor to the rows the deal
// (which goes by the rows' numbers) put into the round. Their number is the note's but
// for the rows the deal put into rounds since, which the deal counts, and which leave the
// note as the picks draw them. Such a note goes on a part at a time
// (ArchiveKeyChanges.cpp), and a pick draws a few of them at most, whichever file comes:
// the round ends only once every row was noted and drawn. A pick that finds
// no file of the round left before then, the note not yet whole, draws and notes on for
// what is left of its call's share; should that give none, a file of the next round
// stands in, one the round gave already, whose pick is written where one is, else held:
// the only way a file comes twice in a round here. Only a next round that holds no file
// makes the note read on, past the share, until it gives one.
// While the archive lacks its key and the order's index, which another program's rebuild
// of it took (LostIndexes.h), the place is a random row, and the order reads on by the
// rows' numbers, the one index left, without its marks written: a file whose row holds a
// key in the round after, or whose held mark does, is picked in the round, and the rows
// out of rounds are read with the others, not drawn from the note. Each pick reads
// a few rows, and the last of a round up to every row.
#include "database/Database.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"

bool Database::ReadAtRandomInRound(ArchiveEntry& out, int64_t& key)
{
    const int64_t round = OrderRound();
    // Such a row comes in the run's first round whatever key it holds: its mark is saved
    // to the row that holds its file.
    const bool noted = round == m_ownOrderFirstRound;
    if (noted ? ReadFirstOfRoundOrNoted(round, out, key) : ReadFromRandomPlace(round, Held::Read, out, key)) {
        return true;
    }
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

bool Database::ReadFirstOfRoundOrNoted(int64_t round, ArchiveEntry& out, int64_t& key)
{
    // A random row there is among all rows, the noted ones too.
    if (ArchiveLacksIndexes()) return ReadFromRandomRow(round, out, key);
    const uint32_t place = archiverounds::RandomPlace();
    const bool placed = ReadFromPlace(round, place, Held::Read, out, key);
    // The places from it to the file found, wrapping at the round's end.
    const bool notedFirst = !placed || NotedRowComesFirst(static_cast<uint32_t>(key) - place);
    // The note is drawn whichever comes, so that the rows done with leave it as the round
    // goes on, and the round ends once its files are picked.
    ArchiveEntry noted;
    int64_t notedKey = 0;
    const bool drawn =
        ReadOutOfRoundsAtRandom(kDrawsAPick, notedFirst ? Drawn::Taken : Drawn::Left, noted, notedKey);
    if (!notedFirst || !drawn) return placed;
    out = std::move(noted);
    key = notedKey;
    return true;
}

bool Database::NotedRowComesFirst(uint32_t gap)
{
    const size_t left = NotedRowsLeft();
    if (left == 0) return false;
    // That none of `left` random places falls among the `gap` of the round's places.
    constexpr double kPlaces = 4294967296.0;
    const double noneInGap = std::exp(static_cast<double>(left) * std::log1p(-static_cast<double>(gap) / kPlaces));
    return archiverounds::RandomPlace() / kPlaces >= noneInGap;
}

size_t Database::NotedRowsLeft() const
{
    return m_rowsOutOfRounds.size() - std::min(m_notedDealt, m_rowsOutOfRounds.size());
}

bool Database::ReadNotedInTheShare(ArchiveEntry& out, int64_t& key)
{
    const MeetingShare::Work work(m_meetingShare);
    do {
        if (ReadOutOfRoundsAtRandom(kDrawsAPick, Drawn::Taken, out, key)) return true;
    } while (m_rowsOutOfRounds.empty() ? m_meetingShare.StepDue() && NoteStep() : m_meetingShare.Left());
    return false;
}

bool Database::ReadNotedLater(ArchiveEntry& out, int64_t& key)
{
    const MeetingShare::Work work(m_meetingShare);
    do {
        if (ReadOutOfRoundsAtRandom(SIZE_MAX, Drawn::Taken, out, key)) return true;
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
    return ReadFromPlace(round, archiverounds::RandomPlace(), held, out, key);
}

bool Database::ReadFromPlace(int64_t round, uint32_t place, Held held, ArchiveEntry& out, int64_t& key)
{
    const int64_t start = archiverounds::KeyOf(round, 0);
    const int64_t from = archiverounds::KeyOf(round, place);
    const int64_t end = archiverounds::LastKeyOf(round);
    return ReadFirstUnpickedBetween(from, end, held, out, key) ||
           (from > start && ReadFirstUnpickedBetween(start, from - 1, held, out, key));
}

bool Database::ReadFirstUnpickedBetween(int64_t from, int64_t to, Held held, ArchiveEntry& out, int64_t& key)
{
    std::unique_ptr<Statement>& next =
        GetCachedStatement(archivesql::kSlotNextFileBetween, archivesql::kNextFileBetween);
    if (!next) return false;
    const bool bound = next->Bind(1, m_archiveSet, from, to) == SQLITE_OK;
    return ReadFirstUnheld(*next, bound, held == Held::Read ? KeyRange{from, to} : kEmptyKeyRange, out, key);
}

bool Database::ReadOutOfRoundsAtRandom(size_t mostDraws, Drawn drawn, ArchiveEntry& out, int64_t& key)
{
    const int64_t first = archiverounds::KeyOf(m_ownOrderFirstRound, 0);
    const int64_t last = archiverounds::LastKeyOf(m_ownOrderFirstRound + 1);
    // A row taken is done with: picked now, or picked by its position or written into
    // rounds before (its mark is held, or its key is in them), or taken out.
    for (size_t draws = 0; draws < mostDraws && !m_rowsOutOfRounds.empty(); ++draws) {
        const size_t place = static_cast<size_t>(
            (static_cast<uint64_t>(archiverounds::RandomPlace()) * m_rowsOutOfRounds.size()) >> 32);
        std::unique_ptr<Statement>& read =
            GetCachedStatement(archivesql::kSlotRowOutOfRounds, archivesql::kRowOutOfRounds);
        if (!read) return false;
        const bool bound = read->Bind(1, m_archiveSet, first, last, m_rowsOutOfRounds[place]) == SQLITE_OK;
        const bool unpicked = ReadFirstUnheld(*read, bound, kEmptyKeyRange, out, key);
        if (unpicked && drawn == Drawn::Left) return true;
        m_rowsOutOfRounds[place] = m_rowsOutOfRounds.back();
        m_rowsOutOfRounds.pop_back();
        m_notedDealt = std::min(m_notedDealt, m_rowsOutOfRounds.size());
        if (unpicked) return true;
        // Counted among the rows dealt since, as most rows done with are.
        if (m_notedDealt > 0) --m_notedDealt;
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
