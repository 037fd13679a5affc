#include "database/WriteGate.h"

#include <utility>

#include <sqlite3.h>

#include "database/Connection.h"
#include "platform/Clock.h"

int64_t WriteGate::Now() const { return m_clock ? m_clock() : platform::GetClock().SteadyNanoseconds(); }

int64_t WriteGate::SaveFree()
{
    if (m_waitsForTheLog) return 0;
    // A full bucket begins a slice, however far one ran past its share.
    const int64_t reserve = std::max(m_overrun, m_mostSaveSliceBytes);
    return m_bucket.Level(Now()) - std::min(reserve, MarkWriteBucket::kMostBytes - 1);
}

int64_t WriteGate::DealFree(int64_t rowBytes)
{
    if (m_selectionsHeld || m_waitsForTheLog) return 0;
    // The deal takes what refills the bucket past all but a slice: a burst of picks finds
    // the rest for its saves, not what a deal left of it. A slice writes one row at least:
    // the costliest it met is paid for before it begins, and what a slice ran past its
    // share, up to what a full bucket holds past the rest, so that the deal goes on.
    const int64_t kept = std::min(rowBytes + m_overrun, kSliceBytes - 1);
    return m_bucket.Level(Now()) - (MarkWriteBucket::kMostBytes - kSliceBytes) - kept;
}

void WriteGate::SliceWrote(int64_t pages, int64_t share)
{
    ChargePages(pages);
    m_overrun = std::max(m_overrun, pages * PageWriteBytes() - share);
}

void WriteGate::SaveSliceWrote(int64_t pages)
{
    ChargePages(pages);
    m_mostSaveSliceBytes = std::max(m_mostSaveSliceBytes, pages * PageWriteBytes());
}

bool WriteGate::RetryDue() const
{
    return m_retry.Due([this] { return Now(); });
}

bool WriteGate::DealLacksRoom()
{
    // The room the disk has left the saves and the logs keep, and the deal leaves them.
    DiskRoom room = RoomFor(kSliceBytes);
    if (!room.KnownLacking()) return false;
    m_dealRoom.Lacked(Now(), std::move(room));
    return true;
}

DiskRoom WriteGate::RoomFor(int64_t need) const
{
    return DiskRoom{m_folder, static_cast<std::uintmax_t>(std::max<int64_t>(need, 0) + kReserveBytes)};
}

namespace {

// The frames of a page of `pageBytes` that fill half of the log's bound, at the file's page
// size: another tool may have made it with one of its own.
int64_t CheckpointFrames(int pageBytes)
{
    const int64_t frames = (WriteGate::kMostWalBytes / 2 - WriteGate::kWalHeaderBytes) /
                           (pageBytes + WriteGate::kWalFrameHeaderBytes);
    return std::max<int64_t>(frames, 1);
}

} // namespace

int64_t WriteGate::LogRoomPages() const
{
    return std::max<int64_t>(FramesIn(static_cast<std::uintmax_t>(kMostWalBytes)) - m_logFrames, 0);
}

bool WriteGate::CommitCheckpointDue(int64_t frames)
{
    // The next slice writes its share and runs past it as far as one did: the log starts
    // anew before that could take it past its bound.
    const int64_t overrunPages = (m_overrun + PageWriteBytes() - 1) / PageWriteBytes();
    return frames >= std::max<int64_t>(CheckpointFrames(m_pageBytes) - overrunPages, 1) && CheckpointDue();
}

void WriteGate::CommitCheckpointEnded(int code, int64_t frames, int logFrames, int checkpointed)
{
    // The log's frames are the commit's: SQLite counts none for a checkpoint that failed.
    CheckpointEnded(code, frames);
    if (code == SQLITE_OK && checkpointed == logFrames) m_logFrames = 0;
    if ((code == SQLITE_OK || IsLockCode(code)) && checkpointed < logFrames) LogHeldBehindAReader(frames);
}

void WriteGate::LeftFileCheckpointEnded(int code, int64_t frames)
{
    m_bucket.Spend(frames * m_pageBytes);
    CheckpointEnded(code, frames);
}

void WriteGate::ReadEndLookEnded(int code)
{
    if (code == SQLITE_OK) {
        LogEmptied();
        return;
    }
    // A read that goes on is no failure: the next look comes at the first wait, however
    // long the read lasts, so that its end is met within that.
    if (IsLockCode(code)) m_checkpointRetry.Succeeded();
    CheckpointFailed(std::nullopt);
}

bool WriteGate::LogEmptyingDueAfterAFailure(int code)
{
    if ((code & 0xFF) != SQLITE_FULL) return false;
    KeepTheLogEmpty(RoomFor(kMostWalBytes));
    return true;
}

bool WriteGate::LogEmptyingDueAfterASave()
{
    if (LogEmptyingDue()) return true;
    // A disk that tells it lacks room for the log at its bound and the reserve is met
    // before it refuses a save: a log that grew into the last of the room would leave the
    // file none to take the log's pages back, and the checkpoint that empties it would
    // fail too.
    if (KeepsTheLogEmpty()) return false;
    DiskRoom room = RoomFor(kMostWalBytes);
    if (!room.KnownLacking()) return false;
    KeepTheLogEmpty(std::move(room));
    return true;
}

void WriteGate::LogEmptyingEnded(int code)
{
    if (code != SQLITE_OK) return;
    m_logFrames = 0;
    CheckpointSucceeded();
}

bool WriteGate::CheckpointDue()
{
    if (!m_checkpointRetry.Due([this] { return Now(); })) return false;
    if (m_checkpointRoom && !m_checkpointRoom->IsFree()) {
        // The next look at the disk waits as a try would.
        m_checkpointRetry.Failed(Now());
        return false;
    }
    return true;
}

void WriteGate::CheckpointFailed(std::optional<DiskRoom> room)
{
    m_checkpointRetry.Failed(Now());
    m_checkpointRoom = std::move(room);
}

void WriteGate::CheckpointEnded(int code, int64_t frames)
{
    if (code == SQLITE_OK || IsLockCode(code)) {
        CheckpointSucceeded();
        return;
    }
    // Its frames grow the file by their pages at most.
    const bool full = (code & 0xFF) == SQLITE_FULL;
    CheckpointFailed(full ? std::optional<DiskRoom>(RoomFor(frames * m_pageBytes)) : std::nullopt);
}

int64_t WriteGate::FramesIn(std::uintmax_t logBytes) const
{
    const auto bytes = static_cast<int64_t>(std::min<std::uintmax_t>(logBytes, INT64_MAX));
    if (m_pageBytes == 0 || bytes <= kWalHeaderBytes) return 0;
    return (bytes - kWalHeaderBytes) / (m_pageBytes + kWalFrameHeaderBytes);
}

void WriteGate::CheckpointSucceeded()
{
    m_checkpointRetry.Succeeded();
    m_checkpointRoom.reset();
}

void WriteGate::LogHeldBehindAReader(int64_t frames)
{
    // The writes wait before the next slice could take the log past the bound: its frames
    // hold at most half what it is charged, each page charged its copy back besides.
    const int64_t logBytes = kWalHeaderBytes + frames * (m_pageBytes + kWalFrameHeaderBytes);
    if (m_waitsForTheLog || logBytes + kSliceBytes / 2 < kMostWalBytesBehindAReader) return;
    m_waitsForTheLog = true;
    m_logWaitUntold = true;
}

void WriteGate::LogEmptied()
{
    m_logFrames = 0;
    m_waitsForTheLog = false;
    CheckpointSucceeded();
}

void WriteGate::KeepTheLogEmpty(DiskRoom room)
{
    m_logKeptEmptyFor = std::move(room);
    m_logEmptiedAt = Now();
}

bool WriteGate::LogEmptyingDue()
{
    if (!m_logKeptEmptyFor || Now() - m_logEmptiedAt < kLogEmptyingPeriod) return false;
    if (m_logKeptEmptyFor->IsFree()) {
        m_logKeptEmptyFor.reset();
        return false;
    }
    m_logEmptiedAt = Now();
    return true;
}

void WriteGate::Reset()
{
    // The bucket is the program's, whatever file it writes; the clock the owner's.
    m_pageBytes = 0;
    m_overrun = 0;
    m_mostSaveSliceBytes = 0;
    m_logFrames = 0;
    m_selectionsHeld = false;
    m_sliceRowsInTheRoom = SIZE_MAX;
    m_retry = WriteRetryPace();
    m_dealRoom = ArchiveDealRoom();
    CheckpointSucceeded();
    m_logKeptEmptyFor.reset();
    m_waitsForTheLog = false;
    m_logWaitUntold = false;
}
