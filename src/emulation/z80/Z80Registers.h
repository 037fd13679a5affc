#pragma once
// Register ids and the register-name table through which scripts, the debugger and
// the assembler name the CPU's registers.
#include <array>
#include <cstdint>
#include <string_view>

namespace zude80 {

// Ids of the registers the host reads and writes by number. The values reach scripts,
// so they must never be renumbered.
enum class Z80Register : int32_t {
    Pc = 0,
    Sp = 1,
    Af = 2,
    Bc = 3,
    De = 4,
    Hl = 5,
    AfAlt = 6,
    BcAlt = 7,
    DeAlt = 8,
    HlAlt = 9,
    Ix = 10,
    Iy = 11,
    I = 12,
    R = 13,
    Im = 14,
    Wz = 15,
    IntVec = 16,
    AffectedFlags = 17,
    Iff1 = 18,
    Iff2 = 19,
    Halted = 20,
    EiPending = 21,
};

// One named register: the value of `id`, masked and shifted right, gives the
// register the name stands for (a whole pair or one of its halves).
struct Z80RegisterName {
    const char* name;
    Z80Register id;
    uint16_t mask;
    uint8_t shift;
};

inline constexpr size_t kZ80RegisterNameCount = 40;

// The 40 names in their fixed order; lower case only.
extern const std::array<Z80RegisterName, kZ80RegisterNameCount> kZ80RegisterNames;

// The first entry whose name equals `name` exactly (same length, same bytes), or null.
const Z80RegisterName* FindZ80RegisterName(std::string_view name);

} // namespace zude80
