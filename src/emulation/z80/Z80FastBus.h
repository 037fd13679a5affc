#pragma once
// What a bus adapter tells the processor so that most cycles need no call into it: the
// memory seen through 64 pages of 1 KB for each kind of access, which pages wait for a
// contention table, and whether the adapter wants to see each step before it runs.
//
// A page handed to the adapter (null bytes) sends that kind of access to the page
// through the adapter's ReadMemory or WriteMemory, as every access goes without a fast
// bus; a page handed to the processor lets it read or write the page's bytes itself.
// An adapter that sets `chargesCycles` has the processor charge every memory and
// internal cycle from this description (the contended pages and the delay table)
// instead of calling its AddMemoryCycles and AddIdleCycles; only such an adapter may
// hand pages to the processor. The adapter rebuilds the description whenever what it
// watches changes.
//
// Each table entry holds the host address that address 0 would have if the page's
// bytes continued down to it (the bytes' address less the page's start), so that an
// access adds the whole Z80 address to it with no masking; 0 marks a page of the
// adapter's.
#include <array>
#include <cstdint>

namespace zude80 {

struct Z80FastBus {
    static constexpr uint32_t kPageShift = 10;
    static constexpr uint32_t kPageCount = 64;
    static constexpr uint32_t kPageSize = 1u << kPageShift;

    using Table = std::array<uintptr_t, kPageCount>;

    static constexpr uint32_t PageOf(uint16_t address) { return address >> kPageShift; }

    // The entry for a page whose bytes start at `bytes`, null for the adapter's.
    static uintptr_t Entry(const uint8_t* bytes, uint32_t page)
    {
        return bytes == nullptr ? 0 : reinterpret_cast<uintptr_t>(bytes) - (page << kPageShift);
    }
    // The byte of `address` through an entry that is not the adapter's.
    static uint8_t* At(uintptr_t entry, uint16_t address) { return reinterpret_cast<uint8_t*>(entry + address); }
    // The first byte of a page through its entry, null for the adapter's.
    static const uint8_t* Bytes(const Table& table, uint32_t page)
    {
        return table[page] == 0 ? nullptr : At(table[page], static_cast<uint16_t>(page << kPageShift));
    }

    // The delay of a cycle that starts at T-state t over a contended page.
    uint8_t DelayAt(uint32_t t) const { return t < contentionLength ? contention[t] : uint8_t{0}; }

    // Opcode fetches (M1 cycles), other reads, and writes, by page.
    Table fetch{};
    Table read{};
    Table write{};
    // 1 for a page whose cycles wait for the delay table.
    std::array<uint8_t, kPageCount> contended{};
    const uint8_t* contention = nullptr; // delay by T-state, contentionLength entries
    uint32_t contentionLength = 0;
    // Internal cycles with a contended address on the bus wait too, not only the cycles
    // that move data.
    bool contendInternalCycles = true;
    bool chargesCycles = false;
    // Call BeforeFetch before each step. Off, the processor may also run through a HALT
    // to the end of the run at once when the halted reads need no adapter.
    bool beforeFetch = true;
    // The last byte a cycle moved over a contended page.
    uint8_t contendedByte = 0xFF;
};

} // namespace zude80
