#pragma once
// What a bus adapter tells the processor so that most cycles need no call into it: the
// memory seen through 64 pages of 1 KB for each kind of access, which pages wait for a
// contention table, and whether the adapter wants to see each step before it runs.
//
// A page pointer of null sends that kind of access to the page through the adapter's
// ReadMemory or WriteMemory, as every access goes without a fast bus; a page pointer to
// bytes lets the processor read or write them itself. An adapter that sets
// `chargesCycles` has the processor charge every memory and internal cycle from this
// description (the contended pages and the delay table) instead of calling its
// AddMemoryCycles and AddIdleCycles; only such an adapter may hand out page pointers.
// The adapter rebuilds the description whenever what it watches changes.
#include <array>
#include <cstdint>

namespace zude80 {

struct Z80FastBus {
    static constexpr uint32_t kPageShift = 10;
    static constexpr uint32_t kPageCount = 64;
    static constexpr uint32_t kOffsetMask = (1u << kPageShift) - 1;

    static constexpr uint32_t PageOf(uint16_t address) { return address >> kPageShift; }

    // The delay of a cycle that starts at T-state t over a contended page.
    uint8_t DelayAt(uint32_t t) const { return t < contentionLength ? contention[t] : uint8_t{0}; }

    // Opcode fetches (M1 cycles), other reads, and writes, by page.
    std::array<const uint8_t*, kPageCount> fetch{};
    std::array<const uint8_t*, kPageCount> read{};
    std::array<uint8_t*, kPageCount> write{};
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
