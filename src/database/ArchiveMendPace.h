#pragma once
// When the archive's lost indexes (LostIndexes.h) are tried again after a making that
// failed for what may pass. A try does the whole making again: at a million entries a
// sort of their names, seconds of processor time, before a full disk refuses the index
// it wrote. So the tries wait as the saves do (WriteRetryPace.h), and besides no less
// than kCostShare times the processor time the last one took: tries that keep failing
// cost a core at most 1/kCostShare of its time, and a cheap one waits the saves' wait
// alone. The calls' tries are cut at the scan's bound (ArchiveScanWatch.h), so a try
// counts as costing at most that bound: the start's, which no such bound cuts, never
// makes the calls wait longer than kCostShare times it for a try that costs no more. A
// try that a full disk refused comes sooner, at the saves' pace, once the file's folder
// has room for what the file holds (DiskRoom.h): one look a wait.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "database/ArchiveScanWatch.h"
#include "database/DiskRoom.h"
#include "foundation/WriteRetryPace.h"

class ArchiveMendPace {
public:
    // A try is at most this share of the time from its failure to the next.
    static constexpr int64_t kCostShare = 50;
    // The most processor time, in nanoseconds, a try counts as costing: a call's bound.
    static constexpr int64_t kMostCountedCost = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count();

    // A try failed at `now` (steady nanoseconds) after `cost` nanoseconds of processor
    // time, counted up to kMostCountedCost. `paced`: the saves' wait applies (not after
    // the start's try, whose first call tries at once where the cost lets it). `lacking`: the room it lacked, for a
    // full disk whose folder had less free than that just after; nothing otherwise.
    void Failed(int64_t now, int64_t cost, bool paced, std::optional<DiskRoom> lacking);
    // Whether a try may come now; `now` gives the steady nanoseconds, asked only while the
    // tries wait.
    template <typename Now>
    bool Due(const Now& now)
    {
        if (!m_pace.Due(now)) return false;
        const int64_t at = now();
        if (m_costWait == 0 || at - m_failedAt >= m_costWait || (m_lacking && m_lacking->IsFree())) return true;
        // The next look at the disk waits as a try would.
        m_pace.Failed(at);
        return false;
    }

    // The steady nanoseconds from which the next try may come, unless room comes first.
    int64_t EarliestTry() const { return std::max(m_pace.DueAt(), m_failedAt + m_costWait); }
    // Whether the next try comes sooner once the disk has room (Failed's `lacking`).
    bool AwaitsRoom() const { return m_lacking.has_value(); }

private:
    WriteRetryPace m_pace;
    int64_t m_failedAt = 0;
    int64_t m_costWait = 0;
    std::optional<DiskRoom> m_lacking;
};
