#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Opened without blocking, so that a FIFO put in a file's place cannot hold the caller.
bool SyncOpened(const fs::path& path, int flags)
{
    const int descriptor = ::open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

class LinuxFileSystem final : public FileSystem {
public:
    bool IsDirectory(const fs::path& path) override
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    // stat(), which follows links and opens nothing.
    bool IsRegularFile(const fs::path& path) override
    {
        std::error_code error;
        return fs::is_regular_file(path, error);
    }

    // Linux has no read-only attribute; a file that nobody may write plays its part.
    bool IsReadOnly(const fs::path& path) override
    {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) return false;
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        return (status.permissions() & writable) == fs::perms::none;
    }

    // The system answers EACCES for the permissions alone: EPERM for an immutable file,
    // EROFS for a read-only mount.
    bool PermissionsLetWrite(const fs::path& path) override
    {
        return ::access(path.c_str(), W_OK) == 0 || errno != EACCES;
    }

    // Asked without opening the file: closing a descriptor of it would end every lock the
    // process holds on it (SQLite's on the side files of a database).
    bool MayWrite(const fs::path& path) override { return ::access(path.c_str(), W_OK) == 0; }

    bool CreateFolder(const fs::path& path) override
    {
        std::error_code error;
        return fs::create_directory(path, error);
    }

    bool SetCurrentFolder(const fs::path& path) override
    {
        std::error_code error;
        fs::current_path(path, error);
        return !error;
    }

    bool FlushFile(const fs::path& path) override { return SyncOpened(path, 0); }

    // A rename lasts across a power loss only once its folder is flushed.
    bool FlushFolder(const fs::path& path) override { return SyncOpened(path, O_DIRECTORY); }
};

FileSystem* g_fileSystemReplacement = nullptr;

} // namespace

FileSystem& GetFileSystem()
{
    static LinuxFileSystem system;
    return g_fileSystemReplacement ? *g_fileSystemReplacement : system;
}

void SetFileSystem(FileSystem* replacement) { g_fileSystemReplacement = replacement; }

// Linux lets a held file move. The folder's permissions, a file marked immutable and a
// read-only mount refuse for good; what else refuses (a folder under the new name) may be
// gone at the next try.
RenameResult RenameFile(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0) return RenameResult::Done;
    const bool lasts = errno == EACCES || errno == EPERM || errno == EROFS;
    return lasts ? RenameResult::RefusedForGood : RenameResult::RefusedForNow;
}

bool ReadSmallRegularFile(const fs::path& path, size_t maxSize, std::vector<uint8_t>& bytes)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                         static_cast<uintmax_t>(status.st_size) <= maxSize;
    size_t done = 0;
    if (regular) {
        // The file may shrink meanwhile; what grows after the look is left unread.
        bytes.resize(static_cast<size_t>(status.st_size));
        while (done < bytes.size()) {
            const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(descriptor);
    return regular;
}

} // namespace platform
