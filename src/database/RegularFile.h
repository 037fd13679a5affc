#pragma once
// Whether a regular file stands at `path`, links followed; a look that fails finds none.
// The database's files ask it of the settings file, of the side files SQLite keeps beside
// it and of the names a file may be moved aside to.
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "foundation/FsPath.h"

inline bool IsRegularFile(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(platform::ToFsPath(path), error);
}

// "<path>_<kind>_<number>.sqlite": a name a file of `path` is moved aside to.
inline std::wstring AsidePath(const std::wstring& path, const wchar_t* kind, unsigned number)
{
    return path + L"_" + kind + L"_" + std::to_wstring(number) + L".sqlite";
}

// The lowest number whose AsidePath, and that name with each of `suffixes` after it,
// holds no file.
inline unsigned FreeAsideNumber(const std::wstring& path, const wchar_t* kind,
                                std::initializer_list<const wchar_t*> suffixes = {L""})
{
    const auto taken = [&](unsigned number) {
        const std::wstring name = AsidePath(path, kind, number);
        return std::any_of(suffixes.begin(), suffixes.end(),
                           [&name](const wchar_t* suffix) { return IsRegularFile(name + suffix); });
    };
    unsigned number = 1;
    while (taken(number)) ++number;
    return number;
}
