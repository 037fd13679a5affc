#pragma once
// The rounds of the archive's no-repeat order live in the shuffle keys themselves: the
// high 32 bits of a key are the round its row is dealt in, the low 32 bits its random
// place in that round. The next file is the row with the smallest key, and a pick deals
// its row into the round after the current one at a new random place. So a new round
// needs no statement of its own: once the last row of a round is picked, the smallest key
// is the first of the next round, in an order dealt as its rows were picked. The flag
// arc_selected stays 0, and the keys grow through the rows' rounds, so that an earlier
// release, which picks the unselected row with the smallest key, deals the same order.
// Keys another program left (none, text, real, blob, or outside the current round and the
// next) are dealt into rounds as the archive is built (ArchiveRounds.cpp), and so are those
// it changes during the run, as the picks find them (ArchiveKeyChanges.cpp).
#include <cstdint>
#include <limits>
#include <string>

// A row that names a file. One with no name (another tool's) is none: the archive's
// statements neither count, pick nor deal it, nor remove it, and it stays as it is.
#define LUMO_ARCHIVE_FILE_ROW "arc_name IS NOT NULL"

// A row the order would miss or take out of turn, ?2 and ?3 the first and last keys of the
// rounds it deals: one marked picked by an earlier release, one whose flags are not
// numbers, or whose key is not an integer between them. Omitted rows are never dealt, nor
// rows with no name.
#define LUMO_ARCHIVE_KEY_IN_ROUNDS "(typeof(arc_sortval)='integer' AND arc_sortval BETWEEN ?2 AND ?3)"
#define LUMO_ARCHIVE_OUT_OF_ROUNDS                                                                         \
    "(" LUMO_ARCHIVE_FILE_ROW " AND ifnull(arc_omit, 0)=0 AND NOT ifnull(arc_selected=0 AND arc_omit=0 AND " \
    LUMO_ARCHIVE_KEY_IN_ROUNDS ", 0))"

namespace archiverounds {

inline constexpr int kPlaceBits = 32;
inline constexpr int64_t kFirstRound = std::numeric_limits<int32_t>::min();
inline constexpr int64_t kLastRound = std::numeric_limits<int32_t>::max();
// A set whose current round comes this near the last is dealt anew from the first: a run
// then goes through its rounds without meeting the last one, where keys cannot grow.
inline constexpr int64_t kRoundsAhead = int64_t{1} << 20;
inline constexpr int64_t kLastCurrentRound = kLastRound - kRoundsAhead;

inline constexpr int64_t RoundOf(int64_t key) { return key >> kPlaceBits; }

inline constexpr int64_t KeyOf(int64_t round, uint32_t place)
{
    return static_cast<int64_t>((static_cast<uint64_t>(round) << kPlaceBits) | place);
}

// The last key a row dealt in `round` may hold.
inline constexpr int64_t LastKeyOf(int64_t round) { return KeyOf(round, std::numeric_limits<uint32_t>::max()); }

// A random place in a round, from SQLite's generator.
uint32_t RandomPlace();

// The key of a row new to the set `set`, in SQL: a random place in the round the order
// deals now, or in the first round of an empty set.
inline std::string NewRowKeySql(int set)
{
    return "((ifnull((SELECT min(arc_sortval) FROM archive WHERE arc_set=" + std::to_string(set) +
           " AND arc_selected=0 AND arc_omit=0 AND " LUMO_ARCHIVE_FILE_ROW ") >> 32, " + std::to_string(kFirstRound) +
           ") << 32) | (random() & 4294967295))";
}

} // namespace archiverounds
