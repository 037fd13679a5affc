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

    bool FlushFile(const fs::path& path) override
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool flushed = FlushFileBuffers(file) != 0;
        CloseHandle(file);
        return flushed;
    }

    // NTFS journals its folder entries: a finished rename survives a power loss.
    bool FlushFolder(const fs::path&) override { return true; }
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
