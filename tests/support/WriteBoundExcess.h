#pragma once
// The most bytes a program wrote in any stretch of its run past what the marks' bucket
// (ArchiveMarkWrites.h) promises for it: kMostBytes at once and kBytesPerSecond after
// it. Fed the bytes written so far at each moment, in order; 0 while the bound held.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "database/ArchiveMarkWrites.h"

namespace lumo::test {

class WriteBoundExcess {
public:
    // `now` in nanoseconds from the run's start, at which nothing was written yet.
    void Note(int64_t now, int64_t written)
    {
        // Each moment's writes less the refills up to it: a stretch's excess is the rise
        // of this from any earlier moment, past the full bucket.
        const int64_t ahead = written - MarkWriteBucket::kBytesPerSecond * now / kSecond;
        m_most = std::max(m_most, ahead - m_lowest - MarkWriteBucket::kMostBytes);
        m_lowest = std::min(m_lowest, ahead);
    }
    int64_t Most() const { return std::max<int64_t>(m_most, 0); }

private:
    static constexpr int64_t kSecond = 1'000'000'000;

    int64_t m_lowest = 0;
    int64_t m_most = std::numeric_limits<int64_t>::min();
};

} // namespace lumo::test
