#pragma once
// A debugger breakpoint: which machine events it watches, where, under which condition,
// how its hits are counted and what a hit does (stop the CPU, run a snippet, tell the
// user, remove itself). The machine keeps the list and tests it; see Machine.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/PagedAddress.h"

// Bits of Breakpoint::type. The names in comments are those scripts use.
namespace BreakpointType {
inline constexpr uint32_t kMemRead = 1;          // mem_read
inline constexpr uint32_t kMemWrite = 2;         // mem_write
inline constexpr uint32_t kMemReadWrite = 3;     // mem_readwrite
inline constexpr uint32_t kPortRead = 4;         // port_read
inline constexpr uint32_t kPortWrite = 8;        // port_write
inline constexpr uint32_t kPortReadWrite = 12;   // port_readwrite
inline constexpr uint32_t kOpRead = 16;          // op_read: before an instruction at the address
inline constexpr uint32_t kRCountdown = 32;      // r_countdown: a marker of input playback
inline constexpr uint32_t kIntAccepted = 64;     // int_accepted
inline constexpr uint32_t kDiHalt = 128;         // di/halt: HALT with interrupts disabled
inline constexpr uint32_t kCondition = 256;      // condition: tested before every instruction
inline constexpr uint32_t kIntRetriggered = 512; // int_retriggered
// The types whose address names a memory location, and so a ROM or RAM page.
inline constexpr uint32_t kMemoryTypes = kMemRead | kMemWrite | kOpRead;
} // namespace BreakpointType

// When a hit stops the CPU, given n = the count after this hit and p = hitCountParam.
namespace HitCountType {
inline constexpr uint32_t kAlways = 0;     // also every value above kCountOnly
inline constexpr uint32_t kEquals = 1;     // n == p
inline constexpr uint32_t kAtLeast = 2;    // n >= p
inline constexpr uint32_t kMultipleOf = 3; // n % p == 0; p 0 always
inline constexpr uint32_t kCountOnly = 4;  // never: the hit only counts
} // namespace HitCountType

struct Breakpoint {
    static constexpr uint64_t kNeverStopped = ~uint64_t{0};

    uint32_t type = BreakpointType::kOpRead;
    int32_t id = 0;
    uint32_t hitCountType = HitCountType::kAlways;
    uint32_t hitCount = 0;
    uint32_t hitCountParam = 1;
    // The CPU's instruction count when this breakpoint last stopped it.
    uint64_t lastStopInstruction = kNeverStopped;
    // For memory types, the page bytes must equal those of the page mapped at the
    // accessed address (0xFF matching only 0xFF).
    PagedAddress address;
    std::string condition; // debugger expression; empty = none
    std::string text;      // label shown in the hit message
    uint64_t snippet = 0;  // snippet number 1 to 10; 0 = none
    uint16_t addressMask = 0xFFFF; // 0 matches every address
    bool enabled = true;
    bool oneShot = false;
    // Added by the program itself: no hit message, and it survives DeleteAllBreakpoints.
    bool internal = false;
    // Cleared when the snippet fails, so that it does not run again.
    bool snippetEnabled = true;
};

// The type bits of a name scripts use ("mem_write", "di/halt" ...), matched exactly;
// 0 for any other text.
uint32_t BreakpointTypeFromName(std::string_view name);

// The hit message: "Breakpoint #3 [Loader] hit (one-shot). a==0. Snippet #4", each part
// after the id present only when the breakpoint has it.
std::string DescribeBreakpoint(const Breakpoint& breakpoint);

// Whether a hit that brought the count to `hitCount` takes effect. A count-only rule
// always does (its snippet, message and one-shot removal happen), but never stops the CPU.
bool HitCountRuleHolds(uint32_t hitCountType, uint32_t hitCount, uint32_t hitCountParam);
