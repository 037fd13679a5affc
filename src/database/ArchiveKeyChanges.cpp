// Keys another program changes while the run picks: a tool that resets the shuffle, rows
// added with no key or no flags, a second saver or an earlier release picking from the
// same file. The picks look at the keys as they are whenever another connection committed
// to the file since they last looked (SQLite's data version), in a few probes of the
// indexes; keys out of rounds are then met as the build meets them: dealt into rounds by
// its statement under its bound, or, until a deal commits, taken by the run's own order
// as files not yet picked in its round. The files whose marks are held stay picked in
// the round the keys deal now.
#include "database/Database.h"

#include <cstdint>
#include <memory>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/LongValues.h"
#include "database/Transaction.h"

void Database::NoteKeysSeen()
{
    const SharedTransaction read(m_connection);
    if (!read.IsOpen()) return;
    m_connection.QueryInt(archivesql::kDataVersion, m_seenDataVersion);
    const std::unique_ptr<Statement> last = m_connection.Prepare("SELECT ifnull(max(arc_id), 0) FROM archive;");
    if (last && last->Step() == SQLITE_ROW) last->GetColumns(0, m_lastRowSeen);
}

bool Database::KeysLeftRounds(int64_t& round)
{
    const SharedTransaction read(m_connection);
    if (!read.IsOpen()) return false;
    std::unique_ptr<Statement>& version = GetCachedStatement(archivesql::kSlotDataVersion, archivesql::kDataVersion);
    int seen = 0;
    const bool changed = version && version->Step() == SQLITE_ROW && version->GetColumns(0, seen) &&
                         seen != m_seenDataVersion;
    if (version) version->Reset();
    if (!changed) return false;
    round = DealsItsOwnOrder() ? OwnOrderRound() : CurrentRound();
    const LongValueLimit limit(m_connection);
    const std::unique_ptr<Statement> probe = m_connection.Prepare(archivesql::kKeysStillInRounds);
    if (!probe || probe->Bind(1, m_archiveSet, archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 1),
                              m_lastRowSeen) != SQLITE_OK) {
        return false;
    }
    int64_t inRounds = 0;
    int64_t lastRow = 0;
    const int code = StepArchive(*probe, 0, ArchiveLongRows::Search::Considered);
    // A key too long to read is no integer; another failure is looked at again at the
    // next pick.
    const bool tooLong = (code & 0xFF) == SQLITE_TOOBIG;
    if (!tooLong && (code != SQLITE_ROW || !probe->GetColumns(0, inRounds, lastRow))) return false;
    m_seenDataVersion = seen;
    if (tooLong) return true;
    m_lastRowSeen = lastRow;
    // Keys moved past the round of the files held (every key set to one value, say) would
    // deal those files again before the others.
    const HeldMark* firstHeld = m_heldMarks.First();
    const bool heldBehind =
        !DealsItsOwnOrder() && firstHeld != nullptr && firstHeld->key < archiverounds::KeyOf(round, 0);
    return inRounds == 0 || heldBehind;
}

void Database::MeetKeysChangedElsewhere()
{
    // Another thread's transaction would take the deal in.
    if (!m_archiveReady || ArchiveGone() || m_connection.InTransactionHere()) return;
    int64_t round = 0;
    if (!KeysLeftRounds(round)) return;
    // The keys the order read past are no longer where it read them.
    m_unheldFrom = kNoUnheldFrom;
    if (!DealsItsOwnOrder()) {
        m_heldMarks.MoveOutsideInto(archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 1),
                                    round + 1);
        m_ownOrderRound = round;
        m_keysDeal = KeysDeal::AtACall;
        DealKeysAgain();
        if (m_keysDeal == KeysDeal::InRounds) return;
    }
    NoteRowsOutOfRounds();
}
