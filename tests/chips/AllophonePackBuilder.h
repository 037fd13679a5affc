#pragma once
// Small allophone packs built in memory: a header, the entry table and the recordings
// straight after it. Tests break single fields afterwards to show one fault each.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::test {

inline constexpr size_t kPackHeaderSize = 12;
inline constexpr size_t kPackEntrySize = 8;

inline void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Where entry `k` of the table starts.
inline size_t PackEntryAt(size_t k) { return kPackHeaderSize + kPackEntrySize * k; }

// The blocking time the builder gives allophone `k`.
inline uint32_t BuiltBlockingTime(size_t k) { return 1000 + static_cast<uint32_t>(k); }

// A pack declaring `recordings.size()` allophones (or `declaredCount` when not 0)
// recorded at `sampleRate` Hz.
inline std::vector<uint8_t> BuildAllophonePack(uint16_t sampleRate, const std::vector<std::vector<uint8_t>>& recordings,
                                               uint16_t declaredCount = 0)
{
    const size_t count = recordings.size();
    std::vector<uint8_t> bytes(PackEntryAt(count + 1), 0);
    bytes[0] = 'A';
    bytes[1] = 'P';
    bytes[2] = 'C';
    bytes[3] = '2';
    PutU16(bytes, 4, declaredCount != 0 ? declaredCount : static_cast<uint16_t>(count));
    PutU16(bytes, 6, sampleRate);
    for (size_t k = 0; k < count; ++k) {
        PutU32(bytes, PackEntryAt(k), static_cast<uint32_t>(bytes.size()));
        PutU32(bytes, PackEntryAt(k) + 4, BuiltBlockingTime(k));
        bytes.insert(bytes.end(), recordings[k].begin(), recordings[k].end());
    }
    PutU32(bytes, PackEntryAt(count), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// 64 allophones, allophone k recorded as the two samples 2k+1 and 2k+2.
inline std::vector<std::vector<uint8_t>> TwoSampleRecordings(size_t count = 64)
{
    std::vector<std::vector<uint8_t>> recordings;
    for (size_t k = 0; k < count; ++k) {
        recordings.push_back({static_cast<uint8_t>(2 * k + 1), static_cast<uint8_t>(2 * k + 2)});
    }
    return recordings;
}

} // namespace lumo::test
