/*
 * Compares the folder's free bytes with the bound; a failed look makes both answers false, so
 * neither negates the other.
 */
#include "database/DiskRoom.h"

#include <optional>

#include "platform/FileSystem.h"

bool DiskRoom::IsFree() const
{
    const std::optional<std::uintmax_t> free = platform::GetFileSystem().FreeBytes(folder);
    return free && *free >= bytes;
}

bool DiskRoom::KnownLacking() const
{
    const std::optional<std::uintmax_t> free = platform::GetFileSystem().FreeBytes(folder);
    return free && *free < bytes;
}
