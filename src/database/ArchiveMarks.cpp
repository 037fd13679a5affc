// The picks' marks (ArchiveHeldMarks.h): held in memory as they are made, one per file,
// and written to the file about once a second while picks go on and at the end, so that
// a kill loses the last second's picks at most. Their writes are paid by what they cost
// the disk (ArchiveMarkWrites.h), not by the number of picks: each page a save puts into
// the write-ahead log is counted at the most it costs, its frame in the log, the log's
// header should the write start it anew, and its copy back into the file by a
// checkpoint. A save runs in slices, each its own short transaction that begins no
// further row once it took kMarkSliceStart or wrote its share of the bucket, and whose
// statements share kMarkSliceTime: the next frame resumes it. A slice knows what it
// wrote only as it counts, and so runs past its share by what its rows wrote since: the
// most a slice ran past its share stays in the bucket, so that the next runs into it, not
// past. It counts before the pages its rows asked for could fill what the write-ahead
// log has left of its bound, and begins no row once they filled it, so that it keeps the
// log within its bound, a row past it at most, whatever its share: so a share the bucket
// cut small still writes the rows of a count, which share their pages, not one row
// alone, which costs the bucket more for each row. A row that alone takes longer, or whose
// whole passes the longest value the program makes, is not written: its selections are
// counted as not saved, and its file is passed over for the rest of the run
// (ArchiveLongRows.h). A slice that fails for a cause other than another program's lock
// makes the saves wait before they try again (WriteRetryPace.h), but for the end's. A
// run that may not write its file holds the marks of all its picks, and never writes them.
#include "database/Database.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/ArchiveStatements.h"
#include "database/LongValues.h"
#include "database/Transaction.h"

namespace {

// What the pages the rows of a slice ask for may hold before what they changed is put to
// the log and counted: 500 pages of the program's 16 KB, where a row of its own asks for
// some 15, one whose write costs megabytes thousands; fewer of a larger page size another
// tool set. So a page that many rows change is seldom written more than once, and a slice
// runs past its share by what its rows changed since the last count (WriteGate.h). A
// save's slice counts sooner where the log has less room left.
constexpr int64_t kBytesAskedBetweenCounts = 500 * 16384;

} // namespace

int64_t Database::BytesWrittenSince(int64_t pagesBefore) const
{
    return (m_connection.PagesWritten() - pagesBefore) * m_gate.PageWriteBytes();
}


void Database::CountPagesWhenDue(int64_t& askedAtCount, int64_t roomPages)
{
    // Each page asked for since the last count may have changed, and goes to the log.
    const int64_t asked = m_connection.PagesAskedFor() - askedAtCount;
    if (asked * m_gate.PageBytes() < kBytesAskedBetweenCounts && asked < roomPages) return;
    sqlite3_db_cacheflush(m_connection.Handle());
    askedAtCount = m_connection.PagesAskedFor();
}

bool Database::KnowsPageSize()
{
    if (m_gate.PageBytes() != 0) return true;
    int bytes = 0;
    if (!m_connection.QueryInt("PRAGMA page_size;", bytes) || bytes <= 0) return false;
    m_gate.SetPageBytes(bytes);
    // What an earlier run, or another program, left in the log.
    m_gate.LogHolds(m_gate.FramesIn(LogFileBytes()));
    return true;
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

void Database::HoldMark(ArchiveEntry& entry, int64_t round)
{
    // The saves caught up: what kept the marks held before is no cause of these.
    if (m_heldMarks.Empty()) m_unsaved.SavesCaughtUp();
    HeldMark* held = m_heldMarks.Find(entry.name);
    if (held == nullptr) held = &m_heldMarks.Add(entry.name, entry.selections);
    m_gate.SetSelectionsHeld(true);
    // The keys of the last round cannot grow further: the next save deals the set anew.
    if (round < archiverounds::kLastRound) {
        ++round;
    } else {
        m_roundsExhausted = true;
    }
    m_heldMarks.SetKey(*held, archiverounds::KeyOf(round, archiverounds::RandomPlace()));
    ++held->addedSelections;
    m_unsaved.Hold();
    held->lastSelected = CurrentSeconds();
    entry.selections = held->Selections();
    entry.dateLastSelected = DateText(held->lastSelected);
}

bool Database::SaveHeldMarks()
{
    // Another thread's transaction would take these writes in, or end them.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere()) return false;
    // The marks of a run that may not write its file are its order, kept to its end; those
    // of an archive that lacks its key wait for it, as their rows are found by it.
    if (m_readOnly || ArchiveLacksIndexes()) return m_heldMarks.Empty();
    LookWhetherTheReadEnded(true);
    while (!m_heldMarks.Empty() && m_gate.EndSaveFree() > 0) {
        m_marksSaveStopped = m_connection.ShouldStopWaiting();
        if (m_marksSaveStopped || !WriteMarkSlice(MarkSave::AtTheEnd)) break;
    }
    return m_heldMarks.Empty();
}

void Database::SaveHeldMarksWhenDue()
{
    LookWhetherTheReadEnded();
    // Outside the picks, whose calls deal a share of their own, a deal that waits goes on
    // in what the saves leave of the bucket.
    if (!WriteMarkSliceWhenDue() && !m_meetingShare.InACall()) DealKeysAgain(DealShare::Frame);
}

bool Database::WriteMarkSliceWhenDue()
{
    if (!m_marksSaveGoesOn &&
        MarkClockNow() - m_marksSavedAt < std::chrono::nanoseconds(kMarkSavePeriod).count()) {
        return false;
    }
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere() || m_readOnly || ArchiveLacksIndexes() || m_heldMarks.Empty()) {
        return false;
    }
    if (!m_gate.RetryDue() || m_gate.SaveFree() <= 0) return false;
    // In a script's pick the slice is the program's work, not the script's.
    const ProgramWorkTold work(m_programWorkAccount);
    WriteMarkSlice(MarkSave::Paced);
    return true;
}

bool Database::WriteMarkSlice(MarkSave save)
{
    sqlite3* handle = m_connection.Handle();
    if (handle == nullptr) return false;
    if (!KnowsPageSize()) return false;
    const int64_t pagesBefore = m_connection.PagesWritten();
    const auto written = [&] { return BytesWrittenSince(pagesBefore); };
    // Writing as much as a save did at most, the slice stays within the bucket, and the
    // log's room bounds it besides; one that may not, as a row costs more, writes a row.
    const int64_t share = m_gate.SaveSliceShare(save == MarkSave::AtTheEnd ? m_gate.EndSaveFree() : m_gate.SaveFree());
    // After a full disk, no more rows than the room let go in, or half a refused slice's.
    const size_t rowLimit = std::min(m_sliceRowLimit, m_gate.SliceRowsInTheRoom());
    size_t rows = 0;
    int code = SQLITE_OK;
    bool cut = false;
    // A file another program took out takes no mark; the order may have read past its
    // row's key.
    int64_t goneSelections = 0;
    {
        Transaction slice(m_connection);
        if (!slice.IsOpen()) {
            NoteFailedSlice(slice.BeginCode());
            return false;
        }
        // The schema it judged as it began may lack the archive's key.
        if (ArchiveLacksIndexes()) return false;
        std::unique_ptr<Statement>& update = GetCachedStatement(archivesql::kSlotSaveMark, archivesql::kSaveMark);
        if (!update) {
            NoteFailedSlice(m_connection.LastRc());
            return false;
        }
        const StatementBound::Slice bound(m_connection.Bound(), kMarkSliceTime);
        // A row whose whole would pass the longest value cannot be written either.
        const LongValueLimit longValues(m_connection);
        const auto started = m_checkClock();
        // What the log takes before its bound: the slice counts its pages before its rows
        // could fill it, and begins no row once they did.
        const int64_t logRoom = m_gate.LogRoomPages();
        const auto roomLeft = [&] { return logRoom - (m_connection.PagesWritten() - pagesBefore); };
        int64_t askedAtCount = m_connection.PagesAskedFor();
        m_heldMarks.ForEach([&](const HeldMark& mark) {
            if (rows == rowLimit) return false;
            if (rows > 0 && (m_checkClock() - started >= kMarkSliceStart || written() >= share || roomLeft() <= 0)) {
                return false;
            }
            code = update->Bind(1, mark.key, mark.addedSelections, mark.lastSelected, m_archiveSet, *mark.name);
            if (code == SQLITE_OK) code = update->Step();
            update->Reset();
            if (code != SQLITE_DONE) return false;
            code = SQLITE_OK;
            if (sqlite3_changes(handle) == 0) goneSelections += mark.addedSelections;
            CountPagesWhenDue(askedAtCount, roomLeft());
            ++rows;
            return true;
        });
        cut = bound.Cut() || (code & 0xFF) == SQLITE_TOOBIG;
        if (code == SQLITE_OK) code = slice.Commit();
    }
    m_gate.SaveSliceWrote(m_connection.PagesWritten() - pagesBefore);
    m_sliceRowLimit = SIZE_MAX;
    if ((code & 0xFF) == SQLITE_FULL) m_gate.SliceRefusedForRoom(rows + 1);
    if (cut) {
        DropCostlyMark(rows, code);
    } else {
        if (code != SQLITE_OK) return WriteMarkSliceAgainInTheLogsRoom(code, save);
        m_gate.WriteSucceeded();
        m_gate.SliceWentIn(rows);
        m_unsaved.SliceWentIn();
        KeepTheLogEmptyOnAFullDisk();
        // The rows written take their new keys, the first of them the smallest.
        m_unheldFrom = goneSelections != 0 ? kNoUnheldFrom : std::min(m_unheldFrom, m_heldMarks.First()->key);
        for (size_t row = 0; row < rows; ++row) ForgetMark(*m_heldMarks.First());
        m_unsaved.Lose(SelectionsNotSaved::Loss::Gone, goneSelections);
    }
    m_marksSaveGoesOn = !m_heldMarks.Empty();
    if (m_heldMarks.Empty()) {
        m_unheldFrom = kNoUnheldFrom;
        m_marksSavedAt = MarkClockNow();
        if (m_roundsExhausted) DealRounds();
    }
    return true;
}

bool Database::WriteMarkSliceAgainInTheLogsRoom(int code, MarkSave save)
{
    // Once: a slice the log's room does not hold either waits as any failed one.
    if (!m_sliceInTheLogsRoom && MeetFullDisk(code)) {
        m_sliceInTheLogsRoom = true;
        const bool written = WriteMarkSlice(save);
        m_sliceInTheLogsRoom = false;
        return written;
    }
    NoteFailedSlice(code);
    return false;
}

void Database::NoteFailedSlice(int code)
{
    if (!IsLockCode(code)) m_gate.WriteFailed();
    // Once the file's use ended every slice fails, as its own words say (WhyUseEnded).
    if (!ArchiveGone()) m_unsaved.SliceFailed(code);
}

void Database::DropCostlyMark(size_t rowsBefore, int code)
{
    // The rows before it were undone with it: the next slice writes them alone.
    if (rowsBefore > 0) {
        m_sliceRowLimit = rowsBefore;
        return;
    }
    // The row that holds its file is passed over by the order from now on, as by every
    // read, so that the file does not come again in the round: a row too long to write
    // names its longest value, read inside a transaction as every statement is.
    const HeldMark& mark = *m_heldMarks.First();
    const SharedTransaction read(m_connection);
    int64_t row = 0;
    if (read.IsOpen() && FindFileRow(*mark.name, row) == SQLITE_ROW &&
        !m_longRows.PassOverUnwritten(m_connection, code, ArchiveSchema(), row)) {
        m_longRows.PassOverCostly(row, kMarkSliceTime);
    }
    DropUnsavedMark(mark, SelectionsNotSaved::Loss::Costly);
}

void Database::ForgetMark(const HeldMark& mark)
{
    m_unsaved.Unhold(mark.addedSelections);
    m_heldMarks.Remove(mark);
    m_gate.SetSelectionsHeld(!m_heldMarks.Empty());
}

void Database::DropUnsavedMark(const HeldMark& mark, SelectionsNotSaved::Loss cause)
{
    m_unsaved.Lose(cause, mark.addedSelections);
    // The order read past its row's key, which keeps its place unwritten.
    m_unheldFrom = kNoUnheldFrom;
    ForgetMark(mark);
}

int64_t Database::UnsavedSelections() const
{
    return m_readOnly ? 0 : m_unsaved.Count();
}

SelectionsNotSaved::RunWords Database::UnsavedWords(const std::string& atTheEnd) const
{
    return {[this] { return RefusedSideFileWords(); }, [this, &atTheEnd] { return WhyHeldPastAFailure(atTheEnd); }};
}

std::string Database::WhyHeldPastAFailure(const std::string& atTheEnd) const
{
    if (std::string why = WhyUseEnded(); !why.empty()) return why;
    if (ArchiveLacksIndexes()) return m_archiveMend.WhySelectionsWait();
    if (m_gate.WaitsForTheLog()) return SelectionsNotSaved::HeldBehindAReaderWords();
    if (!atTheEnd.empty()) return atTheEnd;
    if (m_marksSaveStopped) return "the saver ended before they were written";
    return "they came faster than the program writes them to it, " +
           std::to_string(MarkWriteBucket::kBytesPerSecond / 1'000'000) + " MB a second after the first " +
           std::to_string(MarkWriteBucket::kMostBytes / 1'000'000) + " MB";
}

std::string Database::WhySelectionsAreUnsaved(const std::string& whyHeld) const
{
    return m_unsaved.Why(UnsavedWords(whyHeld));
}

bool Database::HeldForAFullDisk() const
{
    return m_unsaved.HeldForAFullDisk();
}

std::string Database::UnsavedSelectionsLine(const std::string& whyHeld) const
{
    const int64_t unsaved = UnsavedSelections();
    if (unsaved == 0) return {};
    const std::string count =
        unsaved == 1 ? "1 selection of this run was" : std::to_string(unsaved) + " selections of this run were";
    return "[QRB3] " + count + " not saved (" + WhySelectionsAreUnsaved(whyHeld) + ")";
}
