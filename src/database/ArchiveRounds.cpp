// Bringing the set's shuffle keys into rounds (ArchiveRounds.h) where another program
// left them otherwise: an earlier release deals every key at random over the whole range
// at each new cycle and marks its picks with arc_selected, and the first version's
// import brings keys of its own. One statement deals them all then, once, as the archive
// is built: the files not yet picked in the current cycle into the first round, the
// picked ones into the second.
#include "database/Database.h"

#include <string>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/Transaction.h"
#include "foundation/Logger.h"

namespace {

std::string Round(int64_t round) { return std::to_string(round); }

} // namespace

uint32_t archiverounds::RandomPlace()
{
    uint32_t place = 0;
    sqlite3_randomness(sizeof place, &place);
    return place;
}

bool Database::KeysHoldRounds()
{
    const std::string set = std::to_string(m_archiveSet);
    const std::string undealt = " FROM archive WHERE arc_set=" + set + " AND arc_selected=0 AND arc_omit=0";
    // The rows to deal lie in the current round and the next; the last round cannot
    // grow, and a row marked picked is one of an earlier release's cycle. Those are
    // looked for straight through the table (the "+"): through the set's index each row
    // would be looked up on its own, 5 s for a million rows rather than 0.1 s.
    const std::string sql = "SELECT NOT (ifnull((SELECT max(arc_sortval)" + undealt +
                            ") >> 32, 0) - ifnull((SELECT min(arc_sortval)" + undealt + ") >> 32, 0) > 1 OR " +
                            "ifnull((SELECT max(arc_sortval)" + undealt + ") >> 32, 0) >= " +
                            Round(archiverounds::kLastRound) + " OR EXISTS (SELECT 1 FROM archive WHERE +arc_set=" +
                            set + " AND arc_selected<>0));";
    int holds = 1;
    SharedTransaction read(m_connection);
    if (!read.IsOpen()) return true;
    m_connection.QueryInt(sql, holds);
    return holds != 0;
}

void Database::DealRounds()
{
    m_roundsExhausted = false;
    const std::string sql = "UPDATE archive SET arc_sortval=((CASE arc_selected WHEN 0 THEN " +
                            Round(archiverounds::kFirstRound) + " ELSE " + Round(archiverounds::kFirstRound + 1) +
                            " END) << 32) | (random() & 4294967295), arc_selected=0 WHERE arc_set=" +
                            std::to_string(m_archiveSet) + ";";
    SharedTransaction deal(m_connection);
    const bool dealt = deal.IsOpen() && m_connection.Exec(sql.c_str()) == SQLITE_OK && deal.Commit() == SQLITE_OK;
    // A deal the archive's caller gave up on is tried again at its next call.
    if (!dealt && m_scanWatch.Result() != ArchiveScanWatch::Outcome::GivenUp) {
        GetLogger()->Write(0, "[QRB3] Unable to set all files ready for selection.");
    }
}
