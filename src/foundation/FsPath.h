#pragma once
// The one place where a program path (UTF-16 units in a std::wstring) becomes an
// operating-system path and back. Every file open, directory listing and existence
// test goes through ToFsPath.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/TextEncoding.h"

namespace platform {

#ifdef _WIN32
inline std::filesystem::path ToFsPath(const std::wstring& path) { return std::filesystem::path(path); }
inline std::wstring FromFsPath(const std::filesystem::path& path) { return path.wstring(); }
#else
// Paths from users and files may use either separator; on Linux only "/" separates.
inline std::filesystem::path ToFsPath(const std::wstring& path)
{
    std::string bytes = utils::WideToUtf8(path);
    for (char& c : bytes) {
        if (c == '\\') c = '/';
    }
    return std::filesystem::path(bytes);
}
inline std::wstring FromFsPath(const std::filesystem::path& path) { return utils::Utf8ToWide(path.string()); }
#endif

// The program path of a name the system listed, or nothing when no text holds it exactly:
// a Linux name that is not UTF-8 (an old Latin-1 name) or a Windows name with a lone
// surrogate would come back from the database as another name, which opens nothing.
inline std::optional<std::wstring> ExactFromFsPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    std::wstring wide = path.wstring();
    if (utils::Utf8ToWide(utils::WideToUtf8(wide)) != wide) return std::nullopt;
#else
    std::wstring wide = utils::Utf8ToWide(path.native());
    if (utils::WideToUtf8(wide) != path.native()) return std::nullopt;
#endif
    return wide;
}

// A path in UTF-8, for libraries that take their file names so (SQLite). On Windows the
// narrow form of a std::filesystem::path is in the ANSI code page instead.
inline std::string ToUtf8Path(const std::wstring& path)
{
#ifdef _WIN32
    return utils::WideToUtf8(path);
#else
    return ToFsPath(path).string();
#endif
}

// A path for libraries that open files through the C library's narrow functions (Lua,
// minizip, cgif). On Windows that is the ANSI code page, which cannot name every file:
// such a path comes back empty, and opening it fails as for a missing file.
inline std::string ToNarrowPath(const std::wstring& path)
{
#ifdef _WIN32
    try {
        return ToFsPath(path).string();
    } catch (const std::exception&) {
        return {};
    }
#else
    return ToFsPath(path).string();
#endif
}

// The separator of paths the program builds itself.
#ifdef _WIN32
inline constexpr wchar_t kPathSeparator = L'\\';
#else
inline constexpr wchar_t kPathSeparator = L'/';
#endif

// The longest path either system opens: Windows' limit of 32,767 UTF-16 units (Linux
// stops at 4,096 bytes). A UTF-8 text of at most this many bytes never decodes to more
// units, so it bounds a path given as text before it is copied.
inline constexpr size_t kMaxPathLength = 32767;

} // namespace platform
