#pragma once
// Whether a regular file stands at `path`, links followed; a look that fails finds none.
// The database's files ask it of the settings file, of the side files SQLite keeps beside
// it and of the names a damaged file may be moved aside to.
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/FsPath.h"

inline bool IsRegularFile(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(platform::ToFsPath(path), error);
}
