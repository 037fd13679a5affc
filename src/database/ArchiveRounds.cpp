// Bringing the set's shuffle keys into rounds (ArchiveRounds.h) where another program
// left them otherwise: an earlier release deals every key at random over the whole range
// at each new cycle and marks its picks with arc_selected, the first version's import
// brings keys of its own, and other tools insert rows with no key, or with text, real or
// blob keys, or keys in rounds of their own. One statement deals them all, once, as the
// archive is built: into the current round the files not yet picked in it, into the next
// the ones picked (marked by an earlier release, or in the next round already).
#include "database/Database.h"

#include <cstdint>
#include <limits>
#include <string>

#include <sqlite3.h>

#include "database/ArchiveLongRows.h"
#include "database/ArchiveRounds.h"
#include "database/LongValues.h"
#include "database/Transaction.h"

namespace {

std::string Number(int64_t number) { return std::to_string(number); }

// " BETWEEN " the first key of round `first` and the last of round `last`, in SQL.
std::string KeysOfRounds(int64_t first, int64_t last)
{
    return " BETWEEN " + Number(archiverounds::KeyOf(first, 0)) + " AND " + Number(archiverounds::LastKeyOf(last));
}

} // namespace

uint32_t archiverounds::RandomPlace()
{
    uint32_t place = 0;
    sqlite3_randomness(sizeof place, &place);
    return place;
}

int64_t Database::CurrentRound()
{
    // The smallest number among the keys, read in the order's index past the rows that
    // have none and before those whose keys are text or blobs.
    int round = static_cast<int>(archiverounds::kFirstRound);
    m_connection.QueryInt("SELECT arc_sortval >> 32 FROM archive WHERE arc_set=" + Number(m_archiveSet) +
                              " AND arc_selected=0 AND arc_omit=0 AND " LUMO_ARCHIVE_FILE_ROW
                              " AND arc_sortval BETWEEN " +
                              Number(std::numeric_limits<int64_t>::min()) + " AND " +
                              Number(std::numeric_limits<int64_t>::max()) + " ORDER BY arc_sortval LIMIT 1;",
                          round);
    return round <= archiverounds::kLastCurrentRound ? round : archiverounds::kFirstRound;
}

bool Database::KeysHoldRounds(int64_t round)
{
    // Rows of a set are looked for straight through the table (the "+"): through the
    // set's index each row would be looked up on its own, 5 s for a million rows rather
    // than 0.1 s.
    const std::unique_ptr<Statement> look = m_connection.Prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM archive WHERE +arc_set=?1 AND " LUMO_ARCHIVE_OUT_OF_ROUNDS ");");
    // A look that did not finish finds nothing in rounds.
    int64_t holds = 0;
    SharedTransaction read(m_connection);
    return read.IsOpen() && look &&
           look->Bind(1, m_archiveSet, archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 1)) ==
               SQLITE_OK &&
           look->Step() == SQLITE_ROW && look->GetColumns(0, holds) && holds != 0;
}

int Database::DealRoundsFrom(int64_t round)
{
    const std::string next = Number(round + 1);
    const std::string sql = "UPDATE archive SET arc_sortval=((CASE WHEN ifnull(arc_selected, 0)<>0 OR "
                            "(typeof(arc_sortval)='integer' AND arc_sortval" +
                            KeysOfRounds(round + 1, round + 1) + ") THEN " + next + " ELSE " +
                            Number(round) +
                            " END) << 32) | (random() & 4294967295), arc_selected=0, arc_omit=ifnull(arc_omit, 0) "
                            "WHERE arc_set=" +
                            Number(m_archiveSet) + " AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW ";";
    // Writing a row reads its every value: a row too long to read keeps its key, and is
    // passed over by the order as by every other statement.
    const LongValueLimit limit(m_connection);
    return m_longRows.Exec(m_connection, sql, ArchiveSchema(), m_archiveSet);
}

void Database::DealRounds()
{
    // The keys of the last round cannot grow further: the set is dealt anew from the
    // first, as a deal after the build is, in slices.
    m_roundsExhausted = false;
    m_orderRound = archiverounds::kFirstRound;
    MeetRowsOutOfRounds(Meeting::RoundBegins);
}

int64_t Database::OrderRound()
{
    if (!m_orderRound) {
        m_orderRound = CurrentRound();
        m_ownOrderFirstRound = *m_orderRound;
    }
    return *m_orderRound;
}
