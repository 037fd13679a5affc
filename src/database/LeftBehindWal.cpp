/*
 * Takes the size and last write time of the log beside the path before the run opens the file, and
 * renames that log at the run's end only if both are still the same. LookBeforeTheOpen has to come
 * first, since it stores the path and the measurements that LeaveAtTheEnd compares with. The end
 * step leaves the object as it was and reports its outcome as text, a failed rename included.
 */
#include "database/LeftBehindWal.h"

#include <system_error>

#include <sqlite3.h>

#include "database/DatabaseWords.h"
#include "database/RegularFile.h"
#include "foundation/FsPath.h"
#include "platform/FileSystem.h"

using databasewords::QuotedPath;

// A path that is no regular file, or whose size or time cannot be read, counts as no log.
std::optional<LeftBehindWal::Found> LeftBehindWal::Look(const std::wstring& wal)
{
    if (!IsRegularFile(wal)) return std::nullopt;
    // Two codes, because a second call that succeeds would clear the failure of the first.
    std::error_code sizeError;
    std::error_code timeError;
    const std::filesystem::path file = platform::ToFsPath(wal);
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(file, timeError);
    if (sizeError || timeError) return std::nullopt;
    return Found{size, written};
}

void LeftBehindWal::LookBeforeTheOpen(const std::wstring& path)
{
    m_path = path;
    m_found = Look(path + L"-wal");
}

std::string LeftBehindWal::LeaveAtTheEnd(int code) const
{
    const std::wstring wal = m_path + L"-wal";
    const std::optional<Found> now = Look(wal);
    // A log of 0 bytes has no frames to read into another file, so it stays without a word.
    if (!now || now->size == 0) return {};
    const std::string opening = "The settings file " + QuotedPath(m_path) +
                                " left its path during the run, and the write-ahead log " + QuotedPath(wal) +
                                " beside the path ";
    const std::string why = ", which this run could not move into it (SQLite: " + std::string(sqlite3_errstr(code)) +
                            "): ";
    // A log of 4152 bytes that has grown to 8272, or has kept its size but carries another time,
    // fails this test. So does one that appeared during the run, as m_found is then empty.
    const bool asFound = m_found && m_found->size == now->size && m_found->written == now->written;
    if (asFound) {
        // SQLite reads the log moved aside only with a file of that name, which the file
        // that left may be given: the number is one that neither such a file nor its log has.
        const std::wstring leftFile = AsidePath(m_path, L"left", FreeAsideNumber(m_path, L"left", {L"", L"-wal"}));
        const std::wstring movedTo = leftFile + L"-wal";
        if (platform::GetFileSystem().Rename(platform::ToFsPath(wal), platform::ToFsPath(movedTo)) ==
            platform::RenameResult::Done) {
            return opening + "held writes of the file that left" + why + "it was moved aside to " +
                   QuotedPath(movedTo) + ", so that the file at the path is used as it was placed. To keep those "
                   "writes, move the file that left to " + QuotedPath(leftFile) + " while no program has it open.";
        }
    }
    // Reached when the log is not as found and also when the rename failed: either way it still
    // lies beside the path.
    return opening + "still holds writes of the file that left" + why + "remove " + QuotedPath(wal) +
           " while no program has the settings open, before the saver starts again, or SQLite reads them into the "
           "file at the path. To keep those writes, move it beside the file that left instead, named as that file "
           "with \"-wal\" after it.";
}
