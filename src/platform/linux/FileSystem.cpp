#include "platform/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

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

} // namespace platform
