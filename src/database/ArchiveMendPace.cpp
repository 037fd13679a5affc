/*
 * Records a failed try, from which Due reckons the next.
 */
#include "database/ArchiveMendPace.h"

#include <algorithm>
#include <utility>

void ArchiveMendPace::Failed(int64_t now, int64_t cost, bool paced, std::optional<DiskRoom> lacking)
{
    if (paced) m_pace.Failed(now);
    m_failedAt = now;
    // A cost of 10 ms, if below the cap, waits 500 ms.
    m_costWait = kCostShare * std::min(cost, kMostCountedCost);
    m_lacking = std::move(lacking);
}
