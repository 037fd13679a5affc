#pragma once
// Whole-file reading and writing and the few path operations the program needs.
// Paths are UTF-16 (see foundation/FsPath.h); "\" and "/" both separate folders in
// paths that come from users or files. These functions report failure through their
// result; only the refusal of a file that is not a regular one is logged, here, so that
// every reader names it the same way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ByteSpan.h"

namespace utils {

// "\" and "/" both separate folders in paths from users and files.
inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Exact comparison of two path texts in which any run of separators, of either kind,
// matches any other run.
bool SamePathText(std::wstring_view a, std::wstring_view b);

// The path starts with a drive letter and a colon, as in "C:\games" or "c:game.sna".
bool HasDrivePrefix(std::wstring_view path);

// What stands at a path a reader was given.
enum class FileKind { Missing, Regular, Other };

// Every file the program reads by name is checked here first and opened only when it is
// a regular file: a FIFO never ends a read (opening one blocks until a writer comes) and
// a device can be endless. Anything else that stands at the path (those, a socket, a
// folder, a link that loops or leads nowhere) is refused with one "[FILE] " log line
// naming it; a missing file gets no line, its reader reports it.
FileKind CheckFileToRead(const std::wstring& path);

// Reads a whole file into `bytes`; only a regular file is opened (CheckFileToRead). A
// `maxSize` of 0 means no limit. A file larger than `maxSize` fails, unless `truncate`
// is set: then only its first `maxSize` bytes are read. False, with `bytes` untouched,
// when the file cannot be opened.
bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>& bytes, size_t maxSize = 0, bool truncate = false);

// Writes `bytes` to a temporary file beside `path` and renames it over `path` once
// everything is written, so a failed save leaves the previous file as it was. A target
// without write permission, or one that is not a regular file, is refused.
bool WriteFileBytes(const std::wstring& path, ByteSpan bytes);

// A file written a little at a time, for outputs too large or too gradual to collect
// first. The writes go to a temporary file beside the target, which replaces the target
// only when Commit succeeds; until then, and after any failure, the target keeps what it
// had. A writer destroyed without Commit removes its temporary file.
class ReplacingFileWriter {
public:
    ReplacingFileWriter() = default;
    ~ReplacingFileWriter() { Discard(); }
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    // False when the target may not be written (see WriteFileBytes) or the temporary file
    // cannot be created.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_stream.is_open(); }
    // False when the writer is not open or the bytes could not all be written.
    bool Write(std::string_view bytes);
    // Closes the temporary file and renames it over the target; false, with the target
    // untouched and the temporary file removed, when either step fails.
    bool Commit();
    // Closes and removes the temporary file; nothing when the writer is not open.
    void Discard();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::ofstream m_stream;
};

// Joins a relative `path` to `baseFolder` and makes it canonical (it must exist); on
// success `path` becomes the result with "\" separators. An absolute path is refused
// and left unchanged; when the joined path does not resolve, `path` holds it as joined.
bool ResolveRelativePath(const std::wstring& baseFolder, std::wstring& path);

// `name` inside `folder`: a separator goes between them unless the folder is empty or
// already ends in one.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// The extension of the path's last component, dot included: from its last dot, none for
// a name whose only dot is its first character ("a.Zip" gives ".Zip", ".lua" nothing).
std::wstring PathExtension(const std::wstring& path);

// The last component of a path: the text after its last separator, the whole path when
// it has none.
std::wstring LastPathComponent(const std::wstring& path);

// The path without its last component and the separators before it: both "C:\a\b" and
// "C:\a\" give "C:\a", a root such as "C:\" stays as it is, a bare file name gives "".
std::wstring ParentFolder(const std::wstring& path);

// Replaces the extension of the last path component by `extension` (given without a
// dot), or appends "." and `extension` when that component has none. Folder names are
// never touched: old.dir\game becomes old.dir\game.z80.
void ReplaceExtension(std::string& path, const std::string& extension);

} // namespace utils
