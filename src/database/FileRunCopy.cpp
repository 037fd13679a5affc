// A file SQLite cannot read where it lies: one in WAL mode, with neither its write-ahead
// log nor that log's index beside it (as a clean exit leaves it), in a folder where SQLite
// may not make them (the file and its folder read-only, or made immutable). The run reads
// a copy of it instead, taken as it opens into a private temporary database of SQLite's,
// which lies in the system's temporary folder: nothing is made beside the file, and
// nothing is written to it. SQLite reads the file for the copy as immutable, without
// locking it, and would not see another program change it meanwhile: so the copy is
// taken again when the file's size or its time of last change moved while it was taken,
// up to kFileCopyAttempts times in all, and the run reads one state the file was in,
// never pages of two. What another program changes later goes unseen in this run. The
// copy costs the temporary folder the file's size, and so is taken only of a file of at
// most kMostCopiedFileBytes; a folder too full for it is named to the user.
#include "database/Database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "database/DatabaseWords.h"
#include "foundation/FsPath.h"

namespace {

constexpr int kFileCopyAttempts = 3;

// What tells that a file changed: its size and the time it was last written.
struct FileCopyStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    bool operator==(const FileCopyStamp&) const = default;
};

std::optional<FileCopyStamp> StampOfCopiedFile(const std::wstring& path)
{
    std::error_code error;
    FileCopyStamp stamp;
    stamp.size = std::filesystem::file_size(platform::ToFsPath(path), error);
    if (!error) stamp.written = std::filesystem::last_write_time(platform::ToFsPath(path), error);
    if (error) return std::nullopt;
    return stamp;
}

} // namespace

std::string Database::CopyFileForTheRun()
{
    const std::string unwritable = "could not be read where it lies, as it and its folder cannot be written, ";
    for (int attempt = 0; attempt < kFileCopyAttempts; ++attempt) {
        const std::optional<FileCopyStamp> before = StampOfCopiedFile(m_path);
        if (!before) return unwritable + "nor looked at for a copy";
        if (before->size > kMostCopiedFileBytes) {
            return unwritable + "and holds more than the " + std::to_string(kMostCopiedFileBytes / 1'000'000) +
                   " MB this run copies of such a file";
        }
        if (!m_connection.OpenCopyOf(platform::ToUtf8Path(m_path))) {
            if (m_connection.LastRc() == SQLITE_INTERRUPT) {
                return "was not copied for the run, as the program is closing";
            }
            if ((m_connection.LastRc() & 0xFF) == SQLITE_FULL) {
                const std::string folder = databasewords::TemporaryFolderWords(m_connection.CopyFolder());
                m_copyRemedy = "Free room in " + folder + ", then start the saver again.";
                return unwritable + "nor copied into " + folder + ", which is full";
            }
            return unwritable + "nor copied (SQLite: " + sqlite3_errstr(m_connection.LastRc()) + ")";
        }
        if (StampOfCopiedFile(m_path) == before) {
            m_readsCopy = true;
            PrepareHandle();
            return {};
        }
    }
    return unwritable + "and another program changed it each of the " + std::to_string(kFileCopyAttempts) +
           " times this run copied it";
}
