#pragma once
// How many files the picks may hold for the next save of their marks: a bucket of marks
// that fills at kPerSecond up to kMost, so that a package that picks a few dozen files at
// once gets them all, while one that picks without end holds files at kPerSecond. Each
// file held costs its save some three pages of the file (its row and two of the order's
// index) written twice, to the write-ahead log and back: some 100 KB at 300,000 entries.
// So a full bucket and a minute of refills write (200 + 14 x 60) x 100 KB in that minute,
// 1.7 MB a second, under 2 MB a second over any minute.
#include <algorithm>
#include <cstdint>

class MarkBudget {
public:
    static constexpr int64_t kMost = 200;
    static constexpr int64_t kPerSecond = 14;

    // Takes one mark at `now` (steady nanoseconds); false when none is left.
    bool Take(int64_t now)
    {
        if (!m_started) {
            m_started = true;
            m_credit = kFull;
            m_at = now;
        } else if (now > m_at) {
            m_credit = std::min(kFull, m_credit + (now - m_at));
        }
        m_at = std::max(m_at, now);
        if (m_credit < kMarkCost) return false;
        m_credit -= kMarkCost;
        return true;
    }

private:
    // The credit is kept as the time it took to fill: a mark costs its share of a second.
    static constexpr int64_t kMarkCost = 1'000'000'000 / kPerSecond;
    static constexpr int64_t kFull = kMost * kMarkCost;

    bool m_started = false;
    int64_t m_credit = 0;
    int64_t m_at = 0;
};
