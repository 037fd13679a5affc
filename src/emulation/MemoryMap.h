#pragma once
// The address space of every machine is cut into 64 pages of 1 KB. The model and each
// add-on describe what they show there as a list of regions; the machine lays the lists
// over the pages whenever paging changes (Machine::ApplyMemoryMaps).
#include <cstdint>

inline constexpr uint32_t kPageSize = 1024;
inline constexpr uint32_t kPageCount = 64;
// A page byte (ROM id or RAM page) holding this value names no page.
inline constexpr uint8_t kNoPageId = 0xFF;

// One region of the address space. Only whole 1 KB pages are mapped: the region starts
// at the page that holds `start`, and a remainder of `size` below 1 KB maps nothing. A
// region running past 0xFFFF continues at page 0. The data pointers are not owned.
struct MemoryMapEntry {
    uint16_t start = 0;
    uint16_t size = 0;
    uint16_t readLength = 0;         // bytes behind readData (for digests and dumps)
    uint16_t writeLength = 0;        // bytes behind writeData
    const uint8_t* readData = nullptr; // null: the region reads 0xFF
    uint8_t* writeData = nullptr;      // null: writes to the region are discarded
    uint8_t romId = kNoPageId;
    uint8_t ramPage = kNoPageId;
};
