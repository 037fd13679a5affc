#include "foundation/FileUtils.h"

#include <filesystem>
#include <fstream>

#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "platform/FileSystem.h"

namespace utils {

namespace fs = std::filesystem;

namespace {

// The length of the drive prefix ("C:") and the root separators that follow it.
size_t RootLength(const std::wstring& path)
{
    size_t length = HasDrivePrefix(path) ? 2 : 0;
    while (length < path.size() && IsPathSeparator(path[length])) ++length;
    return length;
}

// A device or a FIFO is not replaced by a file of ours.
bool IsReplaceableOrAbsent(const fs::path& target)
{
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (!fs::exists(status)) return true;
    return fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_write) != fs::perms::none;
}

// A save killed before its rename leaves its temporary file behind, and whatever lies
// there now would be written through (a link) or would hold the writer (a FIFO). A
// folder of that name is not one of ours: it stays, and the save fails.
void RemoveStaleTemporary(const fs::path& temporary)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(temporary, error);
    if (fs::exists(status) && !fs::is_directory(status)) fs::remove(temporary, error);
}

fs::path FolderOf(const fs::path& file)
{
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

bool HasDrivePrefix(std::wstring_view path)
{
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

bool SamePathText(std::wstring_view a, std::wstring_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsPathSeparator(a[i]) && IsPathSeparator(b[j])) {
            while (i < a.size() && IsPathSeparator(a[i])) ++i;
            while (j < b.size() && IsPathSeparator(b[j])) ++j;
        } else if (a[i] == b[j]) {
            ++i;
            ++j;
        } else {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

FileKind CheckFileToRead(const std::wstring& path)
{
    const fs::path target = platform::ToFsPath(path);
    if (platform::GetFileSystem().IsRegularFile(target)) return FileKind::Regular;
    // A link is there even when what it points to is not.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error))) return FileKind::Missing;
    GetLogger()->Write(0, "[FILE] Not a regular file (a folder, FIFO, device, socket or a link that leads nowhere), "
                          "not opened: \"" + ReplaceAsciiControls(WideToUtf8(path)) + '"');
    return FileKind::Other;
}

bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>& bytes, size_t maxSize, bool truncate)
{
    if (CheckFileToRead(path) != FileKind::Regular) return false;
    const fs::path target = platform::ToFsPath(path);
    std::ifstream file(target, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff end = file.tellg();
    if (end < 0) return false;
    auto size = static_cast<size_t>(end);
    if (truncate && size > maxSize) size = maxSize;
    if (maxSize != 0 && size > maxSize) return false;
    file.seekg(0);
    bytes.assign(size, 0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<size_t>(file.gcount()) == size;
}

bool WriteFileBytes(const std::wstring& path, ByteSpan bytes)
{
    ReplacingFileWriter file;
    return file.Open(path) &&
           file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data), bytes.size)) && file.Commit();
}

bool ReplacingFileWriter::Open(const std::wstring& path)
{
    Discard();
    m_target = platform::ToFsPath(path);
    if (!IsReplaceableOrAbsent(m_target)) return false;
    m_temporary = m_target;
    m_temporary += ".lumo-save.tmp";
    RemoveStaleTemporary(m_temporary);
    m_stream.open(m_temporary, std::ios::binary | std::ios::trunc);
    return m_stream.is_open();
}

bool ReplacingFileWriter::Write(std::string_view bytes)
{
    if (!m_stream.is_open()) return false;
    m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return !m_stream.fail();
}

bool ReplacingFileWriter::Commit()
{
    if (!m_stream.is_open()) return false;
    m_stream.close();
    platform::FileSystem& fileSystem = platform::GetFileSystem();
    std::error_code error;
    // The contents reach the disk before the new name does, so that a power loss leaves
    // the old file or the whole new one, never an empty file under the target's name.
    if (!m_stream.fail() && fileSystem.FlushFile(m_temporary)) {
        fs::rename(m_temporary, m_target, error);
        if (!error) {
            // The new file is in place whatever this says; it only makes the rename last.
            fileSystem.FlushFolder(FolderOf(m_target));
            return true;
        }
    }
    fs::remove(m_temporary, error);
    return false;
}

void ReplacingFileWriter::Discard()
{
    if (!m_stream.is_open()) return;
    m_stream.close();
    std::error_code error;
    fs::remove(m_temporary, error);
}

bool ResolveRelativePath(const std::wstring& baseFolder, std::wstring& path)
{
    const fs::path relative = platform::ToFsPath(path);
    if (relative.is_absolute()) return false;
    const fs::path joined = platform::ToFsPath(baseFolder) / relative;
    std::error_code error;
    const fs::path canonical = fs::canonical(joined, error);
    if (error) {
        path = platform::FromFsPath(joined);
        return false;
    }
    path = platform::FromFsPath(canonical);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return true;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty()) return name;
    if (IsPathSeparator(folder.back())) return folder + name;
    return folder + platform::kPathSeparator + name;
}

std::wstring PathExtension(const std::wstring& path)
{
    return platform::FromFsPath(platform::ToFsPath(path).extension());
}

std::wstring LastPathComponent(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring ParentFolder(const std::wstring& path)
{
    const size_t rootLength = RootLength(path);
    size_t end = path.size();
    while (end > rootLength && !IsPathSeparator(path[end - 1])) --end;
    while (end > rootLength && IsPathSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

void ReplaceExtension(std::string& path, const std::string& extension)
{
    const size_t lastSeparator = path.find_last_of("\\/");
    const size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        path += "." + extension;
    } else {
        path.replace(dot + 1, std::string::npos, extension);
    }
}

} // namespace utils
