#include "database/ArchiveMendPace.h"

#include <algorithm>
#include <utility>

#include "platform/FileSystem.h"

void ArchiveMendPace::Failed(int64_t now, int64_t cost, bool paced, std::optional<Room> lacking)
{
    if (paced) m_pace.Failed(now);
    m_failedAt = now;
    m_costWait = kCostShare * std::min(cost, kMostCountedCost);
    m_lacking = std::move(lacking);
}

// A look that fails sees no room: the wait for the cost goes on.
bool ArchiveMendPace::RoomCame() const
{
    if (!m_lacking) return false;
    const std::optional<std::uintmax_t> free = platform::GetFileSystem().FreeBytes(m_lacking->folder);
    return free && *free >= m_lacking->bytes;
}
