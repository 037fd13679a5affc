#pragma once
// The one gate every write the program makes for itself to the settings file passes: the
// saves of the picks' marks, the deals of keys into rounds, the log's lines and the
// checkpoints of the write-ahead log. It holds the bucket they all draw from
// (ArchiveMarkWrites.h), each page at the most it costs the disk, the saves first: the
// deals take nothing of it while selections wait for their save; the reserve a slice
// keeps for what it runs past its share, as it learns what it wrote only as it counts;
// the pace at which a write or a checkpoint that the disk refused is tried again
// (WriteRetryPace.h), and the deal's looks at the disk once it lacked room; and the rule
// of the room a write waits for once a full disk refused it: the room its own write
// needs and kReserveBytes besides, kept for the saves and the logs (DiskRoom.h), one
// look at the disk as the pace allows: a slice's for a deal, the log at its bound for
// its emptying, the file's size for the making of lost indexes, which cannot be cut in
// slices. A disk that says nothing of its room is taken to lack it, and looked at again
// at the pace. It also holds the writes while another program's read keeps the
// write-ahead log past kMostWalBytesBehindAReader. One thread at a time asks the gate:
// the one that holds the connection.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "database/ArchiveDealRoom.h"
#include "database/ArchiveMarkWrites.h"
#include "database/DiskRoom.h"
#include "foundation/WriteRetryPace.h"

class WriteGate {
public:
    // The most the write-ahead log beside a file the run writes takes on disk
    // (WriteAheadLogBound.cpp), but while one transaction writes more, until the next
    // write after it.
    static constexpr int64_t kMostWalBytes = 4'000'000;
    // What one slice of a save or of a deal may write, each page at the most it costs the
    // disk: the half of the log's bound that its checkpoints leave a transaction, each
    // page counted twice (its frame, and its copy back into the file).
    static constexpr int64_t kSliceBytes = kMostWalBytes;
    // The room kept on the disk for the saves and the logs beside a write's own need:
    // the write-ahead log at its bound.
    static constexpr int64_t kReserveBytes = kMostWalBytes;
    // What the log spends beside each page it holds, and once for its header.
    static constexpr int64_t kWalFrameHeaderBytes = 24;
    static constexpr int64_t kWalHeaderBytes = 32;

    // The steady clock (nanoseconds) the bucket and the paces are measured on; the
    // system's when none is given.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t Now() const;

    // The file's page size, read once a connection holds it; 0 until then.
    void SetPageBytes(int bytes) { m_pageBytes = bytes; }
    int PageBytes() const { return m_pageBytes; }
    // What a page SQLite writes costs the disk at most: its frame in the log, the log's
    // header, and its copy back into the file by a checkpoint.
    int64_t PageWriteBytes() const { return 2 * int64_t{m_pageBytes} + kWalFrameHeaderBytes + kWalHeaderBytes; }

    // What the bucket holds past the reserve for overruns: a save's slice, or a batch of
    // the log's lines, may begin while it holds any. None while the writes wait for the
    // write-ahead log (WaitsForTheLog).
    int64_t SaveFree();
    // What a slice of the end's save may take: a slice's whole, whatever the bucket holds.
    // The bucket spaces the saves, and the end leaves no later to space them to: what it
    // does not write is lost. None while the writes wait for the write-ahead log, whose
    // bound is the disk's, not a pace's.
    int64_t EndSaveFree() const { return m_waitsForTheLog ? 0 : kSliceBytes; }
    // What a deal may take of it: nothing while selections are held, or while the writes
    // wait for the write-ahead log; else what the bucket holds past all but a slice, which
    // picks that come find for their saves, and past `rowBytes`, what its costliest row
    // took.
    int64_t DealFree(int64_t rowBytes);
    // Whether picks' selections wait for their save (ArchiveHeldMarks.h). The saves come
    // first: while they wait, the program's own writes that may wait, the deals of keys
    // into rounds, take nothing of the bucket, and go on once the selections are written.
    void SetSelectionsHeld(bool held) { m_selectionsHeld = held; }
    // What a slice of a deal that begins with `free` of the bucket may write before it
    // begins no further row: its share, which keeps what it runs past its share, as far
    // as one did, within kSliceBytes.
    int64_t SliceShare(int64_t free) const { return std::max<int64_t>(std::min(kSliceBytes - m_overrun, free), 0); }
    // A save's: its slice counts its pages before they could fill the log's room
    // (Database::CountPagesWhenDue), so that it keeps the log within its bound whatever
    // its share, which only the bucket and a slice's size bound: a share the bucket cut
    // small still writes the rows of a count, which share their pages.
    int64_t SaveSliceShare(int64_t free) const { return std::clamp<int64_t>(free, 0, kSliceBytes); }
    // `pages` written, each at PageWriteBytes, taken out of the bucket.
    void ChargePages(int64_t pages) { m_bucket.Spend(pages * PageWriteBytes()); }
    // A deal's slice whose share was `share` bytes wrote `pages`, charged here: the
    // reserve holds the most a slice ran past its share in the file's use, so that the
    // bucket never runs below empty; a new file starts it anew (Reset). A slice runs past
    // by what its rows changed since it last counted, at most the pages they asked for
    // between two counts and its last row (Database::CountPagesWhenDue): some 16 MB at any
    // page size, a row another tool made costly aside, and a full bucket begins a slice
    // whatever the reserve (SaveFree). Counting more often bounds it closer, but writes
    // again at each count a page that many rows change: the deal of a large archive then
    // dealt a quarter of the keys in the same bytes.
    void SliceWrote(int64_t pages, int64_t share);
    // A save's slice wrote `pages`, charged here. A slice that a small share began writes
    // the rows of a count all the same, past its share by nearly all it wrote: the
    // reserve holds the most a save's slice wrote, so that the bucket never runs below
    // empty whatever the share.
    void SaveSliceWrote(int64_t pages);

    // The log's lines ask it too (LumyLogEmitterDB): whether a batch may be written now,
    // and the pages one wrote (SQLite's count of the pages the connection wrote, before
    // and after), charged as a slice's are.
    bool LogMayWrite() { return SaveFree() > 0; }
    void LogWrote(int64_t pages) { ChargePages(pages); }

    // The rows a slice writes at most since a full disk refused one of `rows` rows (or
    // fewer): half of those, down to one, and twice as many after each slice that went in
    // at the most, so that what room there is takes some.
    size_t SliceRowsInTheRoom() const { return m_sliceRowsInTheRoom; }
    void SliceRefusedForRoom(size_t rows) { m_sliceRowsInTheRoom = std::max<size_t>(1, rows / 2); }
    void SliceWentIn(size_t rows)
    {
        if (rows == m_sliceRowsInTheRoom) m_sliceRowsInTheRoom = rows < SIZE_MAX / 2 ? 2 * rows : SIZE_MAX;
    }

    // The pace of the writes tried again after one the disk refused (not for a lock).
    bool RetryDue() const;
    void WriteFailed() { m_retry.Failed(Now()); }
    void WriteSucceeded() { m_retry.Succeeded(); }

    // The deal of keys into rounds, once a full disk refused it or the disk told it lacks
    // the room, waits until the disk has the room a slice needs and the reserve, looking
    // at it at a pace of its own (ArchiveDealRoom.h): not the saves', which it leaves
    // alone. Whether the deal may write now: it waits for no room, or the room came.
    bool DealMayWrite() { return m_dealRoom.MayDeal([this] { return Now(); }); }
    // Whether the disk tells it lacks that room: then the deal waits for it from now on.
    bool DealLacksRoom();
    // A full disk refused the deal: it waits for that room.
    void DealRefusedForRoom() { m_dealRoom.Lacked(Now(), RoomFor(kSliceBytes)); }
    // A slice of the deal went in: the next refusal waits from a second again.
    void DealWentIn() { m_dealRoom.Dealt(); }
    bool DealWaitsForRoom() const { return m_dealRoom.WaitsForRoom(); }

    // The folder of the file the writes go to, set as it opens.
    void SetFolder(std::filesystem::path folder) { m_folder = std::move(folder); }
    // The room a write that needs `need` bytes waits for in the file's folder: that and
    // the reserve; a disk whose room cannot be read lacks it.
    DiskRoom RoomFor(int64_t need) const;

    // The checkpoints of the log's frames into the file, the program's own (not a save's
    // commit). One that a full disk or another refusal failed waits as a refused write
    // does, and for the room its frames need besides, where the disk tells it; one that
    // went in, or that another program's lock kept out, ends the waits. A commit left
    // `frames` in the log: whether it checkpoints them now, once they fill half of
    // kMostWalBytes less the most a deal's slice ran past its share (WriteAheadLogBound.cpp), and
    // the checkpoints' pace lets it.
    bool CommitCheckpointDue(int64_t frames);
    // That checkpoint ended with SQLite's `code`, `checkpointed` of the log's `logFrames`
    // in the file: a reader's snapshot kept out those after it.
    void CommitCheckpointEnded(int code, int64_t frames, int logFrames, int checkpointed);
    // The checkpoint into a file that left its path (Database::LeaveMovedFile), tried
    // again while the bucket holds any, at the checkpoints' pace; one of a log of `frames`
    // ended with `code`. It copies the log's frames into the file at each try, beside the
    // copy their writes were charged for: each page is charged once more.
    bool LeftFileCheckpointDue() { return SaveFree() > 0 && CheckpointDue(); }
    void LeftFileCheckpointEnded(int code, int64_t frames);
    // The frames a log of `logBytes` holds.
    int64_t FramesIn(std::uintmax_t logBytes) const;
    // The frames the write-ahead log holds: as the file opened, then as the program's last
    // commit left them (SQLite's count), none once a checkpoint took them all, as the next
    // write starts the log anew.
    void LogHolds(int64_t frames) { m_logFrames = frames; }
    // The pages a transaction may still put into the log before it passes kMostWalBytes.
    int64_t LogRoomPages() const;

    // The most the write-ahead log grows to behind another program's read: SQLite starts
    // the log anew only once no reader holds a snapshot in it, and a checkpoint puts no
    // frame past the oldest snapshot into the file, so each write grows the log for as long
    // as the read lasts (a database browser left open, a day). Past it the program's own
    // writes wait, their selections held as on a full disk, until a checkpoint of the
    // program's own empties the log, tried at the checkpoints' pace (ReadEndLookDue):
    // then the read ended.
    static constexpr int64_t kMostWalBytesBehindAReader = 32'000'000;
    // A look whether the read ended, by the checkpoint that empties the log, runs at the
    // checkpoints' pace, or `whateverThePace` (at the end, where what is not written is
    // lost); it ended with SQLite's `code`: a lock, the read still there, waits the
    // pace's first wait alone, a refusal of another kind as a failed checkpoint.
    bool ReadEndLookDue(bool whateverThePace) { return whateverThePace || CheckpointDue(); }
    void ReadEndLookEnded(int code);
    // A commit's checkpoint left some of the log's `frames` out of the file: the writes
    // wait from now on where the next slice could take the log past
    // kMostWalBytesBehindAReader.
    void LogHeldBehindAReader(int64_t frames);
    // Whether the writes wait for the log; any thread may ask.
    bool WaitsForTheLog() const { return m_waitsForTheLog; }
    // Whether the wait began since this was last asked: one line says so.
    bool TakeUntoldLogWait() { return std::exchange(m_logWaitUntold, false); }

    // After a full disk, the log is emptied after a save, once a kLogEmptyingPeriod at
    // most, until the disk has room for the log at its bound and the reserve: the log
    // growing towards its bound would take the room the file needs to take its pages
    // back, and the checkpoint that would empty it would fail then as well.
    static constexpr int64_t kLogEmptyingPeriod = 1'000'000'000;
    // A write failed with `code`: whether the log is emptied now, as it is after a full
    // disk, which the saves then keep it empty for.
    bool LogEmptyingDueAfterAFailure(int code);
    // After a save: whether the log is emptied now.
    bool LogEmptyingDueAfterASave();
    // The log's emptying ended with SQLite's `code`.
    void LogEmptyingEnded(int code);

    // A new file: nothing it met holds for the next.
    void Reset();

private:
    bool CheckpointDue();
    void CheckpointFailed(std::optional<DiskRoom> room);
    void CheckpointSucceeded();
    // A checkpoint of a log of `frames` ended with SQLite's `code`: a full disk's waits
    // for the room of their pages and the reserve.
    void CheckpointEnded(int code, int64_t frames);
    // A checkpoint emptied the log: the writes go on.
    void LogEmptied();
    void KeepTheLogEmpty(DiskRoom room);
    // Whether the log kept empty after a full disk is emptied now; false once the room came.
    bool LogEmptyingDue();
    bool KeepsTheLogEmpty() const { return m_logKeptEmptyFor.has_value(); }

    std::function<int64_t()> m_clock;
    std::filesystem::path m_folder;
    int m_pageBytes = 0;
    MarkWriteBucket m_bucket;
    int64_t m_overrun = 0;
    int64_t m_mostSaveSliceBytes = 0;
    int64_t m_logFrames = 0;
    bool m_selectionsHeld = false;
    size_t m_sliceRowsInTheRoom = SIZE_MAX;
    WriteRetryPace m_retry;
    WriteRetryPace m_checkpointRetry;
    std::optional<DiskRoom> m_checkpointRoom;
    ArchiveDealRoom m_dealRoom;
    std::optional<DiskRoom> m_logKeptEmptyFor;
    int64_t m_logEmptiedAt = 0;
    // Read by the end's line on any thread.
    std::atomic<bool> m_waitsForTheLog = false;
    bool m_logWaitUntold = false;
};
