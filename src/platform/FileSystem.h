#pragma once
// File attributes and folder operations. Callers turn program paths into
// std::filesystem paths with ToFsPath (foundation/FsPath.h) first.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

// How a rename ended: done; refused for what may pass soon (another program that holds
// the file, where the system keeps a held file from moving, an antivirus scan among them,
// and whatever the system does not tell as lasting); or refused for what lasts (this user
// may not write the folder, or the disk takes no writes).
enum class RenameResult { Done, RefusedForNow, RefusedForGood };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The path names an existing folder; a link counts by what it points to.
    virtual bool IsDirectory(const std::filesystem::path& path) = 0;
    // The path names a regular file; a link counts by what it points to. Folders, FIFOs,
    // devices, sockets and links that lead nowhere are not, and the answer is found
    // without opening the file: opening a FIFO for reading blocks until a writer comes.
    virtual bool IsRegularFile(const std::filesystem::path& path) = 0;
    // The path names an existing file that must not be written to.
    virtual bool IsReadOnly(const std::filesystem::path& path) = 0;
    // Whether the file's own permissions let this user write it, so that a refused write
    // has another cause (a file marked immutable, a disk mounted read-only); true too when
    // the answer cannot be had.
    virtual bool PermissionsLetWrite(const std::filesystem::path& path) = 0;
    // The bytes this user may still write on the disk that holds `folder`; nothing when
    // the system does not say. The standard library asks each system alike
    // (FileSystem.cpp); tests' stand-ins tell of a disk of their own.
    virtual std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path& folder);
    // Whether this user may write the existing file now, as the system answers an open of
    // it for writing (its permissions, a file marked immutable, a disk mounted read-only).
    virtual bool MayWrite(const std::filesystem::path& path) = 0;
    // Creates one folder (its parent must exist); false when it could not be created.
    virtual bool CreateFolder(const std::filesystem::path& path) = 0;
    // Makes `path` the process's current folder; false when that fails.
    virtual bool SetCurrentFolder(const std::filesystem::path& path) = 0;
    // Writes what the system still holds of the file's contents to the disk; false when
    // the file cannot be opened or the disk reports a failure.
    virtual bool FlushFile(const std::filesystem::path& path) = 0;
    // Writes the folder's entries (a file renamed into it) to the disk, where the system
    // does not do so itself; false when that fails.
    virtual bool FlushFolder(const std::filesystem::path& path) = 0;
    // Renames the file `from` to `to`, in place of a file there, as the system does
    // (RenameFile); tests' stand-ins refuse as they are told.
    virtual RenameResult Rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

// The file system in use: the operating system's unless a replacement is installed.
FileSystem& GetFileSystem();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetFileSystem(FileSystem* replacement);

// Renames the file `from` to `to`, in place of a file there, on the system's own files.
RenameResult RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads the regular file at `path`, of at most `maxSize` bytes, into `bytes`. The file is
// opened without waiting and judged as it is open: a FIFO or a device put in its place
// after any earlier look at the path is neither read nor waited for. False for anything
// else, and when the file cannot be read.
bool ReadSmallRegularFile(const std::filesystem::path& path, size_t maxSize, std::vector<uint8_t>& bytes);

} // namespace platform
