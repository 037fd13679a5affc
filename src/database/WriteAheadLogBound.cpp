// SQLite checkpoints a file's write-ahead log once a commit leaves more pages in it than
// its autocheckpoint's count, 1,000 by default (16 MB at the schema's page size), and the
// log keeps the largest size it reached. Here, in place of SQLite's, a commit checkpoints
// once the log holds half of WriteGate::kMostWalBytes, less the most a deal's slice ran
// past its share, which leaves the rest to the transaction that passes it (a slice of a
// deal writes up to half, what it runs past its share included: WriteGate::kSliceBytes
// counts each page twice, and its share is cut by what one ran past; a slice of the
// marks' save counts its pages before they could fill what the log has left of its
// bound), and the next write, which starts the log anew, cuts it back to the bound. No checkpoint passes an open
// transaction, nor the snapshot another program reads: a transaction that writes more (a
// scan that adds a large folder, the mend of a large archive) grows the log while it
// lasts, and the checkpoint at its commit, passive as every automatic one, lets the next
// write cut it back. A checkpoint of the program's own after it would do no more: a
// passive one never shortens the file. A transaction that a full disk refused leaves its
// pages in the log, whose file keeps the size they took: the room the saves and the log
// lines need, which the log's emptying gives back. From such a refusal, or a look after a
// save that finds the disk short of room for the log at its bound and the write gate's
// reserve (WriteGate.h), until the disk has that room, the log is emptied after a save
// too, once a second at most: a log that grows towards its bound takes the room the file
// needs to take its pages back, and the checkpoint that would empty it then fails as
// well. The commits' own checkpoints ask the gate too: a checkpoint that the disk refused
// is not tried again at the next commit, which would copy the whole log again each time,
// but at the pace of the saves' retries, and once the disk has room for what the log
// holds, where it tells its room. Another program's read grows the log for as long as it
// lasts, as the log cannot start anew behind its snapshot: once a commit's checkpoint left
// frames in a log near WriteGate::kMostWalBytesBehindAReader, the program's own writes wait
// until a checkpoint empties it (WriteAheadLogReaders.cpp). These rules are the write gate's
// (WriteGate.h); here are SQLite's calls they make.
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "database/Database.h"
#include "database/LockWaitAtMost.h"
#include "foundation/FsPath.h"

void Database::BoundWriteAheadLog()
{
    const std::string keptBytes = "PRAGMA journal_size_limit=" + std::to_string(WriteGate::kMostWalBytes) + ";";
    m_connection.Exec(keptBytes.c_str());
    if (KnowsPageSize()) sqlite3_wal_hook(m_connection.Handle(), &Database::CheckpointWhenDue, this);
}

int Database::CheckpointWhenDue(void* database, sqlite3* handle, const char* schema, int frames)
{
    WriteGate& gate = static_cast<Database*>(database)->m_gate;
    gate.LogHolds(frames);
    if (!gate.CommitCheckpointDue(frames)) return SQLITE_OK;
    int logFrames = 0;
    int checkpointed = 0;
    const int code = sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed);
    gate.CommitCheckpointEnded(code, frames, logFrames, checkpointed);
    // The commit went in, whatever its checkpoint did.
    return SQLITE_OK;
}

bool Database::GiveBackTheLogsRoom()
{
    // The log's size, not its frames: those of the refused transaction lie past them.
    if (LogFileBytes() == 0) return false;
    const int code = EmptyTheLogWithoutWaiting();
    m_gate.LogEmptyingEnded(code);
    return code == SQLITE_OK;
}

std::uintmax_t Database::LogFileBytes() const
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(platform::ToFsPath(m_path + L"-wal"), error);
    return error ? 0 : bytes;
}

int Database::EmptyTheLogWithoutWaiting()
{
    // The saver's thread waits for no other program.
    const LockWaitAtMost noWait(m_connection, std::chrono::milliseconds(0));
    return sqlite3_wal_checkpoint_v2(m_connection.Handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool Database::MeetFullDisk(int code)
{
    return m_gate.LogEmptyingDueAfterAFailure(code) && GiveBackTheLogsRoom();
}

void Database::KeepTheLogEmptyOnAFullDisk()
{
    if (m_gate.LogEmptyingDueAfterASave()) GiveBackTheLogsRoom();
}
