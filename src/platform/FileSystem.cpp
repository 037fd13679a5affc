#include "platform/FileSystem.h"

#include <system_error>

namespace platform {

std::optional<std::uintmax_t> FileSystem::FreeBytes(const std::filesystem::path& folder)
{
    std::error_code error;
    // MinGW's library asks Windows of the folder that holds the path's last part: a
    // folder's, with a separator after it, is the folder itself, whatever volume is
    // mounted on it.
    const bool isFolder = std::filesystem::is_directory(folder, error);
    const std::filesystem::space_info space = std::filesystem::space(isFolder ? folder / "" : folder, error);
    if (error) return std::nullopt;
    return space.available;
}

RenameResult FileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return RenameFile(from, to);
}

} // namespace platform
