/*
 * Each public look offers its path to the injected failure first and asks the file system only
 * when that gives no error. Either answer then passes through Answered, so an injected absence and
 * a real one reach the caller alike, as not_found with the error cleared.
 */
#include "database/ArchiveScanLooks.h"

namespace {

namespace fs = std::filesystem;

// The file system reports nothing at a path as an error as well, which the walk must
// not take for a look that failed.
fs::file_status Answered(const fs::file_status& status, std::error_code& error)
{
    if (status.type() == fs::file_type::not_found) error.clear();
    return status;
}

bool SaysNothingThere(const std::error_code& error)
{
    // A path such as a.txt/b gives not_a_directory when a.txt is a file, so nothing can be at b.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

fs::file_status ArchiveScanLooks::Status(const fs::directory_entry& entry, std::error_code& error) const
{
    fs::file_status status;
    if (!Failed(entry.path(), Look::Target, status, error)) status = entry.status(error);
    return Answered(status, error);
}

fs::file_status ArchiveScanLooks::LinkStatus(const fs::directory_entry& entry, std::error_code& error) const
{
    fs::file_status status;
    if (!Failed(entry.path(), Look::Link, status, error)) status = entry.symlink_status(error);
    return Answered(status, error);
}

fs::file_status ArchiveScanLooks::Status(const fs::path& path, std::error_code& error) const
{
    fs::file_status status;
    if (!Failed(path, Look::Target, status, error)) status = fs::status(path, error);
    return Answered(status, error);
}

bool ArchiveScanLooks::Failed(const fs::path& path, Look look, fs::file_status& status, std::error_code& error) const
{
    if (!m_failure) return false;
    error = m_failure(path, look);
    if (!error) return false;
    // Answered clears the error of a not_found only; permission_denied, for example, becomes none
    // and keeps its error.
    status = fs::file_status(SaysNothingThere(error) ? fs::file_type::not_found : fs::file_type::none);
    return true;
}
