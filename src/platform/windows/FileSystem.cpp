#include "platform/FileSystem.h"

#include <system_error>
#include <vector>

#include <windows.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Whether the file's access list grants this user the right to write its data, as the
// system judges an open for writing against it with the process's own token; true when
// the answer cannot be had.
bool AccessListLetsWrite(const fs::path& path)
{
    constexpr SECURITY_INFORMATION kWhat =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), kWhat, nullptr, 0, &needed);
    if (needed == 0) return true;
    std::vector<BYTE> descriptor(needed);
    if (!GetFileSecurityW(path.c_str(), kWhat, descriptor.data(), needed, &needed)) return true;
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process)) return true;
    // The check asks for a token as a thread that acts for the user holds it.
    HANDLE token = nullptr;
    const bool duplicated = DuplicateToken(process, SecurityImpersonation, &token) != 0;
    CloseHandle(process);
    if (!duplicated) return true;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD wanted = FILE_WRITE_DATA;
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesBytes = sizeof(privileges);
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool checked = AccessCheck(descriptor.data(), token, wanted, &mapping, &privileges, &privilegesBytes,
                                     &granted, &allowed) != 0;
    CloseHandle(token);
    return !checked || allowed != FALSE;
}

class WindowsFileSystem final : public FileSystem {
public:
    bool IsDirectory(const fs::path& path) override
    {
        std::error_code error;
        return fs::is_directory(path, error);
    }

    // A handle without access rights reads no data and never waits for a pipe's other
    // end; reserved names such as NUL or COM1 and pipes answer as devices, not disks.
    bool IsRegularFile(const fs::path& path) override
    {
        constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE file =
            CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
                             (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        CloseHandle(file);
        return regular;
    }

    bool IsReadOnly(const fs::path& path) override
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    }

    // The read-only attribute and the access list are the file's own bars; anything else
    // that refuses writes (a write-protected disk, a program holding or guarding it) is
    // the system's.
    bool PermissionsLetWrite(const fs::path& path) override { return !IsReadOnly(path) && AccessListLetsWrite(path); }

    // An open for writing that writes nothing; a lock another handle holds stays.
    bool MayWrite(const fs::path& path) override
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        return true;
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

// Whether the folder's access list lets this user add a file to it, as an open of the
// folder for that answers, which adds nothing. A folder the answer cannot be had for
// counts as one that does: the question is only whether a refusal lasts.
bool FolderTakesFiles(const fs::path& folder)
{
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const fs::path opened = folder.empty() ? fs::path(L".") : folder;
    const HANDLE handle = CreateFileW(opened.c_str(), FILE_ADD_FILE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_ACCESS_DENIED;
    CloseHandle(handle);
    return true;
}

} // namespace

FileSystem& GetFileSystem()
{
    static WindowsFileSystem system;
    return g_fileSystemReplacement ? *g_fileSystemReplacement : system;
}

void SetFileSystem(FileSystem* replacement) { g_fileSystemReplacement = replacement; }

// A file another program holds without letting it be deleted (SQLite, a virus scanner,
// a backup) refuses with a sharing violation until that program lets go. A virus
// scanner's hold may answer "access denied" instead, which SQLite's own Windows layer
// tries again at too: that lasts only where the folder's access list keeps this user from
// adding a file to it, as a write-protected disk's refusal does.
RenameResult RenameFile(const fs::path& from, const fs::path& to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return RenameResult::Done;
    const DWORD error = GetLastError();
    const bool lasts = error == ERROR_WRITE_PROTECT ||
                       (error == ERROR_ACCESS_DENIED &&
                        (!FolderTakesFiles(from.parent_path()) || !FolderTakesFiles(to.parent_path())));
    return lasts ? RenameResult::RefusedForGood : RenameResult::RefusedForNow;
}

// Pipes live outside the folders, and a folder opens only with FILE_FLAG_BACKUP_SEMANTICS;
// a reserved name such as CON or COM1 opens a device, which answers as no disk.
bool ReadSmallRegularFile(const fs::path& path, size_t maxSize, std::vector<uint8_t>& bytes)
{
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
                         static_cast<unsigned long long>(size.QuadPart) <= maxSize;
    DWORD done = 0;
    if (regular) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) done = 0;
        bytes.resize(done);
    }
    CloseHandle(file);
    return regular;
}

} // namespace platform
