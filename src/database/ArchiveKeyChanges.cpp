// Keys and flags another program changes while the run picks: a tool that resets the
// shuffle, rows added with no key or no flags, a second saver or an earlier release
// picking from the same file. The picks look at the keys as they are whenever another
// connection committed to the file since they last looked (SQLite's data version), in
// one cached probe: two look-ups in the order's index and the range of rows added since;
// and again in the snapshot a pick reads, should a commit come between its look and its
// read, so that the order never reads keys it has not met.
// Keys out of rounds are met once for each such commit, at what the commit touched: the
// rows the order's index holds out of rounds, found in it, and the rows added since the
// last one seen, found by their numbers (a row added under a number at or below it waits
// for a round's beginning), are dealt into the round the order deals, in slices that
// draw from the writes' bucket (ArchiveMarkWrites.h), and, until the deal is done, taken
// by the run's own order as files not yet picked in its round. The files whose marks are
// held stay picked: the deal leaves their stored keys alone where they are in rounds, the
// note leaves their rows out, and their marks' keys win when written.
// Flags are not in the order's index, so a change of them alone is seen only as a round
// begins, in a look at every row: a row another program marked picked was picked in its
// round and is dealt into the next one, and an order that such changes left empty is a
// round that ended.
// What another program's change asks for is the program's work, not the caller's: a
// script's call is not charged for it (ProgramWorkAccount.h). Nor does one call hold it
// long, whatever the change: the deal and the note go on for the call's share
// (kMeetingShare), one for all the steps of the call that meet a change, a read or a
// slice at a time and one at least, and the next calls go on where it ended; meanwhile
// the run's own order takes the rows the note found, and those the deal put into its
// round. A round that would end with rows not yet noted goes on until the note is whole
// (ArchiveReadOnlyOrder.cpp).
#include "database/Database.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/LongValues.h"
#include "database/Transaction.h"
#include "foundation/Logger.h"

bool Database::OtherWritesSinceTheLook()
{
    const SharedTransaction read(m_connection);
    int version = 0;
    return read.IsOpen() && ReadDataVersion(version) && version != m_seenDataVersion;
}

void Database::NoteKeysSeen()
{
    const SharedTransaction read(m_connection);
    if (!read.IsOpen()) return;
    ReadDataVersion(m_seenDataVersion);
    ReadLastRow(m_lastRowSeen);
}

bool Database::ReadLastRow(int64_t& row)
{
    std::unique_ptr<Statement>& last = GetCachedStatement(archivesql::kSlotLastRow, archivesql::kLastRow);
    const bool read = last && last->Step() == SQLITE_ROW && last->GetColumns(0, row);
    if (last) last->Reset();
    return read;
}

int Database::ReadFirstRowFrom(int64_t from, int64_t& row)
{
    std::unique_ptr<Statement>& first = GetCachedStatement(archivesql::kSlotFirstRowFrom, archivesql::kFirstRowFrom);
    if (!first) return m_connection.LastRc();
    int code = first->Bind(1, from);
    if (code == SQLITE_OK) code = first->Step();
    if (code == SQLITE_ROW && !first->GetColumns(0, row)) code = SQLITE_MISMATCH;
    first->Reset();
    return code;
}

bool Database::ReadDataVersion(int& version)
{
    std::unique_ptr<Statement>& statement = GetCachedStatement(archivesql::kSlotDataVersion, archivesql::kDataVersion);
    const bool read = statement && statement->Step() == SQLITE_ROW && statement->GetColumns(0, version);
    if (statement) statement->Reset();
    return read;
}

bool Database::KeysLeftRounds(int64_t round)
{
    const SharedTransaction read(m_connection);
    // The probe reads the order's index: the change is met once the archive has it again.
    if (!read.IsOpen() || ArchiveLacksIndexes()) return false;
    int version = 0;
    if (!ReadDataVersion(version) || version == m_seenDataVersion) return false;
    // Whatever the keys say, the flags of rows may have changed with them.
    m_otherWritesThisRound = true;
    const LongValueLimit limit(m_connection);
    std::unique_ptr<Statement>& probe =
        GetCachedStatement(archivesql::kSlotKeysStillInRounds, archivesql::kKeysStillInRounds);
    if (!probe) return false;
    int64_t inRounds = 0;
    // Another saver of the same file may be a round ahead: its picks' keys are two rounds
    // after the one this run deals.
    int code = probe->Bind(1, m_archiveSet, archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 2),
                           m_lastRowSeen);
    if (code == SQLITE_OK) code = StepArchive(*probe, 0, ArchiveLongRows::Search::Considered);
    // A key too long to read is no integer; another failure is looked at again at the
    // next pick.
    const bool tooLong = (code & 0xFF) == SQLITE_TOOBIG;
    const bool answered = tooLong || (code == SQLITE_ROW && probe->GetColumns(0, inRounds));
    probe->Reset();
    int64_t lastRow = 0;
    if (!answered || (!tooLong && !ReadLastRow(lastRow))) return false;
    m_seenDataVersion = version;
    if (!ChangedRowsWaitToBeMet()) m_changesFromRow = m_lastRowSeen;
    if (tooLong) return true;
    m_lastRowSeen = lastRow;
    return inRounds == 0;
}

bool Database::ChangedRowsWaitToBeMet() const
{
    return (!m_readOnly && m_keysDeal == KeysDeal::AtACall) || m_noteTodo == NoteTodo::ChangedRows;
}

void Database::MeetKeysChangedElsewhere()
{
    // Another thread's transaction would take the deal in. Without the archive's indexes
    // the run's own order takes every file, and what another program changed is met once
    // they are made again.
    if (!m_archiveReady || ArchiveGone() || m_connection.InTransactionHere() || ArchiveLacksIndexes()) return;
    // The look too, once it found a commit: the first read after another program's commit
    // drops the pages SQLite held, milliseconds after a large one. One that found none is
    // the pick's own, as cheap as its read.
    MeetingShare::Work work(m_meetingShare);
    const bool meetingGoesOn = m_keysDeal == KeysDeal::AtACall || m_noteTodo != NoteTodo::None;
    if (!m_roundBegan && !meetingGoesOn && !OtherWritesSinceTheLook()) {
        work.Withdraw();
        return;
    }
    if (m_roundBegan) {
        m_roundBegan = false;
        BeginMeeting(Meeting::RoundBegins);
    }
    if (KeysLeftRounds(OrderRound())) BeginMeeting(Meeting::Change);
    GoOnMeeting();
}

void Database::MeetCommitSinceTheLook()
{
    // As cheap as the pick's read when no other program committed.
    if (!m_archiveReady || ArchiveLacksIndexes() || !OtherWritesSinceTheLook()) return;
    const MeetingShare::Work work(m_meetingShare);
    if (KeysLeftRounds(OrderRound())) BeginMeeting(Meeting::Change);
    GoOnMeeting();
}

bool Database::MeetEmptyOrder()
{
    // Once for each change of another program's: a set whose every file is omitted
    // would otherwise cost a pass over it at each pick. The run's own order by the rows'
    // numbers, while the archive lacks its indexes, met the round's end already.
    if (m_connection.InTransactionHere() || ArchiveLacksIndexes()) return false;
    int version = 0;
    {
        const SharedTransaction read(m_connection);
        if (!read.IsOpen() || !ReadDataVersion(version) || version == m_emptyOrderMetVersion) return false;
    }
    m_emptyOrderMetVersion = version;
    if (!DealsItsOwnOrder()) m_orderRound = OrderRound() + 1;
    MeetRowsOutOfRounds(Meeting::RoundBegins);
    return true;
}

void Database::MeetRowsOutOfRounds(Meeting meeting)
{
    const MeetingShare::Work work(m_meetingShare);
    BeginMeeting(meeting);
    GoOnMeeting();
}

void Database::BeginMeeting(Meeting meeting)
{
    // The keys the order read past are no longer where it read them.
    m_unheldFrom = kNoUnheldFrom;
    if (!m_readOnly && m_keysDeal != KeysDeal::AtTheNextStart) BeginDeal(meeting);
    BeginNote(meeting);
}

void Database::GoOnMeeting()
{
    if (m_keysDeal == KeysDeal::AtACall) DealKeysAgain(DealShare::Call);
    while (m_meetingShare.StepDue() && NoteStep()) {
    }
}

void Database::BeginNote(Meeting meeting)
{
    const int64_t round = OrderRound();
    if (meeting == Meeting::RoundBegins || round != m_ownOrderFirstRound) ForgetRowsOutOfRounds();
    m_ownOrderFirstRound = round;
    if (meeting == Meeting::RoundBegins) {
        NoteEveryRowAgain(true);
    } else if (m_noteTodo == NoteTodo::EveryRow) {
        // The change may have put rows the note passed out of rounds.
        NoteEveryRowAgain(m_noteFlagged);
    } else {
        m_noteTodo = NoteTodo::ChangedRows;
    }
}

void Database::NoteEveryRowAgain(bool withFlagged)
{
    // Every row out of rounds is found again: none is noted twice.
    m_rowsOutOfRounds.clear();
    m_notedDealt = 0;
    NoteEveryRow(withFlagged);
}

void Database::NoteEveryRow(bool withFlagged)
{
    m_noteTodo = NoteTodo::EveryRow;
    m_noteNextRow = std::numeric_limits<int64_t>::min();
    m_noteFlagged = withFlagged;
}

bool Database::NoteStep()
{
    // A change's rows are found in the order's index; without it, the run's own order
    // reads every row by its number.
    if (m_noteTodo == NoteTodo::None || ArchiveLacksIndexes()) return false;
    m_meetingShare.StepBegun();
    const SharedTransaction read(m_connection);
    if (!read.IsOpen()) return false;
    const LongValueLimit limit(m_connection);
    // The run's own order reads its round and the next.
    const KeyRange rounds{archiverounds::KeyOf(m_ownOrderFirstRound, 0),
                          archiverounds::LastKeyOf(m_ownOrderFirstRound + 1)};
    if (m_noteTodo == NoteTodo::ChangedRows) {
        const size_t noted = m_rowsOutOfRounds.size();
        size_t given = 0;
        // A file whose mark is held was picked in the round, wherever its row's key is.
        const RowsOutOfRounds unpicked{rounds, false, true};
        if (ReadChangedRows(unpicked, kRowsReadAtATime, m_rowsOutOfRounds, given) != SQLITE_OK) return false;
        if (given < static_cast<size_t>(kRowsReadAtATime)) {
            m_noteTodo = NoteTodo::None;
        } else {
            // A change of more rows than one look takes is noted with every row, which
            // finds the rows this look found again: they are drawn meanwhile, and a file
            // noted twice is given once.
            m_rowsOutOfRounds.erase(m_rowsOutOfRounds.begin(),
                                    m_rowsOutOfRounds.begin() + static_cast<std::ptrdiff_t>(noted));
            m_notedDealt = 0;
            NoteEveryRow(m_noteFlagged);
        }
        return true;
    }
    int64_t first = 0;
    int64_t last = 0;
    const int code = NextSpan(m_noteNextRow, first, last);
    if (code == SQLITE_ROW) {
        // A file whose mark is held was picked in the round, wherever its row's key is.
        const RowsOutOfRounds unpicked{rounds, m_noteFlagged, true};
        if (ReadRowsOutOfRounds(unpicked, first, last, kRowsReadAtATime, m_rowsOutOfRounds) != SQLITE_OK) return false;
        if (last < std::numeric_limits<int64_t>::max()) {
            m_noteNextRow = last + 1;
            return true;
        }
    } else if (code != SQLITE_DONE) {
        return false;
    }
    m_noteTodo = NoteTodo::None;
    return true;
}

void Database::ForgetRowsOutOfRounds()
{
    m_rowsOutOfRounds = {};
    m_notedDealt = 0;
    m_noteTodo = NoteTodo::None;
    m_noteFlagged = false;
}

void Database::BeginDeal(Meeting meeting)
{
    // A change met while a deal of every row waits starts that deal again, as it was
    // begun: the change may have put rows it passed out of rounds again.
    const bool wholeSetWaits = m_keysDeal == KeysDeal::AtACall && m_dealWholeSet;
    if (meeting != Meeting::Change || !wholeSetWaits) {
        m_dealWholeSet = meeting != Meeting::Change;
        m_dealFlaggedAhead = meeting == Meeting::RoundBegins ? 0 : 1;
    }
    m_keysDeal = KeysDeal::AtACall;
    m_dealNextRow = std::numeric_limits<int64_t>::min();
    m_dealDone = false;
}

void Database::DealKeysAgain(DealShare share)
{
    const bool built = m_archiveReady || share == DealShare::Build;
    if (m_keysDeal != KeysDeal::AtACall || !built || m_readOnly) return;
    // Another thread's transaction would take the deal in; the saver's thread, which waits
    // for no lock, finds the one another program holds at once.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere() || ArchiveGone()) return;
    // The deal writes the file the saves do: a write it refused waits for theirs, and one
    // a full disk refused for room besides (ArchiveDealRoom.h).
    if (!m_gate.RetryDue() || !DealHasRoom()) return;
    // The deal reads the order's index, and writes rows found by their keys.
    for (int slices = 0; !ArchiveLacksIndexes() && DealsShareOfTheBucket() > 0 && DealGoesOn(share, slices);
         ++slices) {
        const int code = DealSlice(share);
        if (code != SQLITE_OK) {
            DealFailed(code);
            return;
        }
        if (m_dealDone) {
            m_keysDeal = KeysDeal::InRounds;
            ForgetRowsOutOfRounds();
            m_dealWaitTold = false;
            return;
        }
    }
}

bool Database::DealGoesOn(DealShare share, int slices)
{
    switch (share) {
    case DealShare::Call: return m_meetingShare.StepDue();
    // A frame deals a slice at most.
    case DealShare::Frame: return slices == 0;
    case DealShare::Build: return !m_scanWatch.GivenUp();
    }
    return false;
}

int64_t Database::DealsShareOfTheBucket() { return KnowsPageSize() ? m_gate.DealFree(m_dealRowBytes) : 0; }

int Database::DealSlice(DealShare share)
{
    m_meetingShare.StepBegun();
    const int64_t pagesBefore = m_connection.PagesWritten();
    const auto written = [&] { return BytesWrittenSince(pagesBefore); };
    // As a save's slice, it keeps what one ran past its share out of WriteGate::kSliceBytes.
    const int64_t bytes = m_gate.SliceShare(DealsShareOfTheBucket());
    const auto started = m_checkClock();
    const auto shareLeft = [&] {
        return share == DealShare::Call ? m_meetingShare.Left() : m_checkClock() - started < kMarkSliceStart;
    };
    // The rows the slice reads at most: fewer after a cut, for this slice alone.
    const size_t rowLimit = m_dealSliceRowLimit;
    std::vector<int64_t> rows;
    int64_t spanLast = 0;
    size_t dealt = 0;
    int code = SQLITE_OK;
    bool cut = false;
    {
        Transaction slice(m_connection, "BEGIN IMMEDIATE;");
        if (!slice.IsOpen()) return slice.BeginCode();
        if (ArchiveLacksIndexes()) return SQLITE_OK;
        // Writing a row reads its every value, another tool's too.
        const LongValueLimit limit(m_connection);
        code = ReadRowsToDeal(rows, spanLast);
        if (code == SQLITE_DONE) {
            m_dealDone = true;
            return SQLITE_OK;
        }
        if (code != SQLITE_OK) return code;
        std::unique_ptr<Statement>& deal = GetCachedStatement(archivesql::kSlotDealRow, archivesql::kDealRow);
        if (!deal) return m_connection.LastRc();
        const int64_t round = OrderRound();
        const StatementBound::Slice bound(m_connection.Bound(), kMarkSliceTime);
        int64_t askedAtCount = m_connection.PagesAskedFor();
        for (const int64_t row : rows) {
            if (dealt > 0 && (!shareLeft() || written() >= bytes)) break;
            code = deal->Bind(1, m_archiveSet, archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 2),
                              round, round + m_dealFlaggedAhead, row);
            if (code == SQLITE_OK) code = deal->Step();
            deal->Reset();
            if (code != SQLITE_DONE) break;
            code = SQLITE_OK;
            ++dealt;
            CountPagesWhenDue(askedAtCount);
        }
        cut = bound.Cut() || (code & 0xFF) == SQLITE_TOOBIG;
        if (code == SQLITE_OK) code = slice.Commit();
    }
    m_gate.SliceWrote(m_connection.PagesWritten() - pagesBefore, bytes);
    if (dealt > 0 && code == SQLITE_OK) {
        m_gate.WriteSucceeded();
        m_gate.DealWentIn();
    }
    if (dealt > 0) m_dealRowBytes = std::max(m_dealRowBytes, written() / static_cast<int64_t>(dealt));
    m_dealSliceRowLimit = kDealSliceRows;
    if (cut) {
        // The rows before it were undone with it: the next slice deals those alone.
        if (dealt > 0) {
            m_dealSliceRowLimit = dealt;
        } else {
            PassOverUndealt(rows.front(), code);
            if (m_dealWholeSet) DealOnAfter(rows.front());
        }
        return SQLITE_OK;
    }
    if (code != SQLITE_OK) return code;
    CountNotedRowsDealt(rows, dealt);
    // A slice that found fewer rows than it may deal read all it looks at: the rest of a
    // change's rows, or its span of every row.
    const bool allFound = dealt == rows.size() && rows.size() < rowLimit;
    if (!m_dealWholeSet) {
        m_dealDone = allFound;
    } else if (dealt < rows.size()) {
        m_dealNextRow = rows[dealt];
    } else {
        DealOnAfter(allFound ? spanLast : rows.back());
    }
    return SQLITE_OK;
}

void Database::CountNotedRowsDealt(const std::vector<int64_t>& rows, size_t dealt)
{
    // Every row the slice read was out of rounds, and the note, once it read past a row,
    // holds it where it was.
    for (size_t row = 0; row < dealt; ++row) {
        if (m_noteTodo == NoteTodo::None || (m_noteTodo == NoteTodo::EveryRow && rows[row] < m_noteNextRow)) {
            ++m_notedDealt;
        }
    }
    m_notedDealt = std::min(m_notedDealt, m_rowsOutOfRounds.size());
}

void Database::DealOnAfter(int64_t row)
{
    m_dealDone = row == std::numeric_limits<int64_t>::max();
    if (!m_dealDone) m_dealNextRow = row + 1;
}

int Database::ReadRowsToDeal(std::vector<int64_t>& rows, int64_t& spanLast)
{
    const int64_t round = OrderRound();
    const KeyRange rounds{archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 2)};
    const auto most = static_cast<int64_t>(m_dealSliceRowLimit);
    if (!m_dealWholeSet) {
        size_t given = 0;
        return ReadChangedRows({rounds, true, false}, most, rows, given);
    }
    int64_t spanFirst = 0;
    const int code = NextSpan(m_dealNextRow, spanFirst, spanLast);
    if (code != SQLITE_ROW) return code;
    return ReadRowsOutOfRounds({rounds, true, false}, spanFirst, spanLast, most, rows);
}

int Database::ReadChangedRows(const RowsOutOfRounds& wanted, int64_t most, std::vector<int64_t>& rows,
                              size_t& given)
{
    std::unique_ptr<Statement>& read =
        GetCachedStatement(archivesql::kSlotChangedRowsOutOfRounds, archivesql::kChangedRowsOutOfRounds);
    if (!read) return m_connection.LastRc();
    int code = read->Bind(1, m_archiveSet, wanted.rounds.first, wanted.rounds.last, wanted.withFlagged);
    if (code == SQLITE_OK) code = read->Bind(6, m_changesFromRow);
    if (code == SQLITE_OK) code = read->Bind(8, most);
    if (code == SQLITE_OK) code = ReadRows(*read, wanted.unheldOnly, rows, given);
    read->Reset();
    return code;
}

int Database::ReadRowsOutOfRounds(const RowsOutOfRounds& wanted, int64_t firstRow, int64_t lastRow, int64_t most,
                                  std::vector<int64_t>& rows)
{
    std::unique_ptr<Statement>& read =
        GetCachedStatement(archivesql::kSlotRowsOutOfRounds, archivesql::kRowsOutOfRounds);
    if (!read) return m_connection.LastRc();
    int code = read->Bind(1, m_archiveSet, wanted.rounds.first, wanted.rounds.last, wanted.withFlagged);
    size_t given = 0;
    if (code == SQLITE_OK) code = read->Bind(6, firstRow, lastRow, most);
    if (code == SQLITE_OK) code = ReadRows(*read, wanted.unheldOnly, rows, given);
    read->Reset();
    return code;
}

int Database::NextSpan(int64_t from, int64_t& spanFirst, int64_t& spanLast)
{
    // Numbers no row holds are passed at once: another program may choose any.
    const int code = ReadFirstRowFrom(from, spanFirst);
    if (code != SQLITE_ROW) return code;
    constexpr int64_t kLastFirst = std::numeric_limits<int64_t>::max() - (kRowsReadAtATime - 1);
    spanLast = spanFirst > kLastFirst ? std::numeric_limits<int64_t>::max() : spanFirst + (kRowsReadAtATime - 1);
    return SQLITE_ROW;
}

int Database::ReadRows(Statement& read, bool unheldOnly, std::vector<int64_t>& rows, size_t& given)
{
    int code = SQLITE_ROW;
    int64_t row = 0;
    std::string name;
    for (given = 0; code == SQLITE_ROW; ++given) {
        code = StepArchive(read, given, ArchiveLongRows::Search::WholeSet);
        if (code == SQLITE_ROW && !read.GetColumns(0, row)) code = SQLITE_MISMATCH;
        if (code != SQLITE_ROW) break;
        if (unheldOnly && read.GetColumns(1, name) && m_heldMarks.Find(name) != nullptr) continue;
        rows.push_back(row);
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

void Database::PassOverUndealt(int64_t row, int code)
{
    const SharedTransaction read(m_connection);
    if (!read.IsOpen() || !m_longRows.PassOverUnwritten(m_connection, code, ArchiveSchema(), row)) {
        m_longRows.PassOverCostly(row, kMarkSliceTime);
    }
}

void Database::DealFailed(int code)
{
    if (!DealWaitsForRoom(code) && !IsLockCode(code)) m_gate.WriteFailed();
    TellDealWaits(code);
}

bool Database::DealHasRoom()
{
    if (!m_gate.DealMayWrite()) return false;
    if (!m_gate.DealLacksRoom()) return true;
    TellDealWaits(SQLITE_FULL);
    return false;
}

bool Database::DealWaitsForRoom(int code)
{
    if ((code & 0xFF) != SQLITE_FULL) return false;
    // The room the disk has the saves keep: the deal waits for more, and leaves their pace.
    MeetFullDisk(code);
    m_gate.DealRefusedForRoom();
    return true;
}

void Database::TellDealWaits(int code)
{
    // Told once until the deal is done: a line that only another program's lock brings.
    if (m_dealWaitTold) return;
    m_dealWaitTold = true;
    const std::string then = m_gate.DealWaitsForRoom()
                                 ? "a call deals them, a slice at a time, once the disk of the settings file "
                                   "has " +
                                       std::to_string((WriteGate::kSliceBytes + WriteGate::kReserveBytes) / 1'000'000) +
                                       " MB free"
                                 : "the next call deals them";
    GetLogger()->Write(0, "[QRB3] " + DealWaitsText(std::string("now (") + sqlite3_errstr(code) + "): " + then),
                       LogLineKind::Bounded);
}

std::string Database::DealWaitsText(const std::string& when) const
{
    return "The shuffle keys of " + std::to_string(m_availableFiles) + " files could not be dealt into rounds " + when +
           ", and until then the picks follow an order of this run's own";
}
