// SQLite checkpoints a file's write-ahead log once a commit leaves more pages in it than
// its autocheckpoint's count, 1,000 by default (16 MB at the schema's page size), and the
// log keeps the largest size it reached. Here a commit checkpoints once the log holds
// half of kMostWalBytes, which leaves the other half to the transaction that passes it
// (a slice of the marks' save writes up to that, what it runs past its share included:
// kMarkSliceBytes counts each page twice), and the next write, which starts the log
// anew, cuts it back to kMostWalBytes. No checkpoint passes an open transaction, nor
// the snapshot another program reads: a
// transaction that writes more (a scan that adds a large folder, the mend of a large
// archive) grows the log while it lasts, and the checkpoint at its commit, passive as
// every automatic one, lets the next write cut it back. A checkpoint of the program's own
// after it would do no more: a passive one never shortens the file. A transaction that a
// full disk refused leaves its pages in the log, whose file keeps the size they took: the
// room the saves and the log lines need, which the log's emptying gives back. Until the
// disk has room for the file again (DiskRoom.h), the log is emptied after each save too:
// a log that grows towards its bound takes the room the file needs to take its pages
// back, and the checkpoint that would empty it then fails as well.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "database/Database.h"
#include "database/LockWaitAtMost.h"
#include "foundation/FsPath.h"

namespace {

// The pages of `pageBytes` that fill half of the bound, read from the file: another tool
// may have made it with a page size of its own.
int CheckpointPages(int pageBytes)
{
    const int64_t frames =
        (Database::kMostWalBytes / 2 - Database::kWalHeaderBytes) / (pageBytes + Database::kWalFrameHeaderBytes);
    return static_cast<int>(std::max<int64_t>(frames, 1));
}

} // namespace

void Database::BoundWriteAheadLog()
{
    const std::string keptBytes = "PRAGMA journal_size_limit=" + std::to_string(kMostWalBytes) + ";";
    m_connection.Exec(keptBytes.c_str());
    if (KnowsPageSize()) sqlite3_wal_autocheckpoint(m_connection.Handle(), CheckpointPages(m_pageBytes));
}

bool Database::GiveBackTheLogsRoom()
{
    // The log's size, not its frames: those of the refused transaction lie past them.
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(platform::ToFsPath(m_path + L"-wal"), error);
    if (error || bytes == 0) return false;
    // Another program's reader keeps the log as it is: the saver's thread waits for none.
    const LockWaitAtMost noWait(m_connection, std::chrono::milliseconds(0));
    return sqlite3_wal_checkpoint_v2(m_connection.Handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
           SQLITE_OK;
}

bool Database::MeetFullDisk(int code)
{
    if ((code & 0xFF) != SQLITE_FULL) return false;
    m_logKeptEmpty = FileRoom();
    return GiveBackTheLogsRoom();
}

void Database::KeepTheLogEmptyOnAFullDisk()
{
    if (!m_logKeptEmpty) return;
    if (m_logKeptEmpty->Came()) {
        m_logKeptEmpty.reset();
        return;
    }
    GiveBackTheLogsRoom();
}
