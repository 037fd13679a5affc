#include "platform/FileSystem.h"

#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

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
