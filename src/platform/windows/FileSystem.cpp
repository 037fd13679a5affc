#include "platform/FileSystem.h"

#include <system_error>

#include <windows.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class WindowsFileSystem final : public FileSystem {
public:
    bool IsDirectory(const fs::path& path) override
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    bool IsReadOnly(const fs::path& path) override
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    }

    bool CreateFolder(const fs::path& path) override { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

    bool SetCurrentFolder(const fs::path& path) override { return SetCurrentDirectoryW(path.c_str()) != 0; }
};

FileSystem* g_fileSystemReplacement = nullptr;

} // namespace

FileSystem& GetFileSystem()
{
    static WindowsFileSystem system;
    return g_fileSystemReplacement ? *g_fileSystemReplacement : system;
}

void SetFileSystem(FileSystem* replacement) { g_fileSystemReplacement = replacement; }

} // namespace platform
