#pragma once
// What the saves of the picks' marks, and the deals of keys after the build, may write to
// the disk: a bucket of bytes that starts full and fills at kBytesPerSecond up to
// kMostBytes. What a slice wrote is taken out after it, each page at what it costs the
// disk at most (its frame in the write-ahead log, the log's header, its copy back into
// the file by a checkpoint). A slice learns what it wrote only as it counts, and so runs
// past its share: a save begins a slice only while the bucket holds more than the most
// a slice ran past its share, which keeps it from running below empty. The saves come
// first: a deal writes nothing while selections wait for their save, and otherwise only
// what the bucket holds past all of it but a slice, which it leaves them, so that the
// picks that come find it so. So however fast a package picks, its marks make the
// program write at most kMostBytes at once and kBytesPerSecond after it, checkpoints
// included, while a pick a second, or a playlist of a few hundred files at once, never
// waits for it.
#include <algorithm>
#include <cstdint>

class MarkWriteBucket {
public:
    static constexpr int64_t kMostBytes = 30'000'000;
    static constexpr int64_t kBytesPerSecond = 2'000'000;

    // The bytes the saves may write at `now` (steady nanoseconds); not above zero while
    // the last save's overdraft is refilled.
    int64_t Level(int64_t now)
    {
        if (!m_started) {
            m_started = true;
            m_level = kMostBytes;
            m_at = now;
        }
        if (now > m_at) {
            // Whole bytes only: the rest of the time counts towards the next.
            const int64_t elapsed = std::min(now - m_at, kFillNanoseconds);
            const int64_t bytes = elapsed / kNanosecondsPerByte;
            m_level = std::min(kMostBytes, m_level + bytes);
            m_at = m_level == kMostBytes ? now : m_at + bytes * kNanosecondsPerByte;
        }
        return m_level;
    }
    void Spend(int64_t bytes) { m_level -= bytes; }

private:
    static constexpr int64_t kNanosecondsPerByte = 1'000'000'000 / kBytesPerSecond;
    // Longer than an empty bucket takes to fill from an overdraft.
    static constexpr int64_t kFillNanoseconds = 60'000'000'000;

    bool m_started = false;
    int64_t m_level = 0;
    int64_t m_at = 0;
};
