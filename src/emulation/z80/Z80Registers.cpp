/*
 * Holds the fixed table that ties each register name to a register id, a mask and a shift, and
 * searches it by name. Halves of a pair share the pair's id and differ in mask and shift, so a
 * caller fetches one 16-bit value and cuts the named part out of it.
 */
#include "emulation/z80/Z80Registers.h"

namespace zude80 {

namespace {

constexpr uint16_t kWhole = 0xFFFF;
constexpr uint16_t kHigh = 0xFF00;
constexpr uint16_t kLow = 0x00FF;

} // namespace

// With HL at 0x1234, "h" gives (0x1234 & 0xFF00) >> 8 = 0x12 and "l" gives 0x34. The entry count
// must match kZ80RegisterNameCount: a surplus entry does not compile, while a missing one leaves a
// null name that the search below would compare against.
const std::array<Z80RegisterName, kZ80RegisterNameCount> kZ80RegisterNames = {{
    {"pc", Z80Register::Pc, kWhole, 0},
    {"sp", Z80Register::Sp, kWhole, 0},
    {"af", Z80Register::Af, kWhole, 0},
    {"a", Z80Register::Af, kHigh, 8},
    {"f", Z80Register::Af, kLow, 0},
    {"bc", Z80Register::Bc, kWhole, 0},
    {"b", Z80Register::Bc, kHigh, 8},
    {"c", Z80Register::Bc, kLow, 0},
    {"de", Z80Register::De, kWhole, 0},
    {"d", Z80Register::De, kHigh, 8},
    {"e", Z80Register::De, kLow, 0},
    {"hl", Z80Register::Hl, kWhole, 0},
    {"h", Z80Register::Hl, kHigh, 8},
    {"l", Z80Register::Hl, kLow, 0},
    {"af'", Z80Register::AfAlt, kWhole, 0},
    {"a'", Z80Register::AfAlt, kHigh, 8},
    {"f'", Z80Register::AfAlt, kLow, 0},
    {"bc'", Z80Register::BcAlt, kWhole, 0},
    {"b'", Z80Register::BcAlt, kHigh, 8},
    {"c'", Z80Register::BcAlt, kLow, 0},
    {"de'", Z80Register::DeAlt, kWhole, 0},
    {"d'", Z80Register::DeAlt, kHigh, 8},
    {"e'", Z80Register::DeAlt, kLow, 0},
    {"hl'", Z80Register::HlAlt, kWhole, 0},
    {"h'", Z80Register::HlAlt, kHigh, 8},
    {"l'", Z80Register::HlAlt, kLow, 0},
    {"ix", Z80Register::Ix, kWhole, 0},
    {"ixh", Z80Register::Ix, kHigh, 8},
    {"ixl", Z80Register::Ix, kLow, 0},
    {"iy", Z80Register::Iy, kWhole, 0},
    {"iyh", Z80Register::Iy, kHigh, 8},
    {"iyl", Z80Register::Iy, kLow, 0},
    {"i", Z80Register::I, kWhole, 0},
    {"r", Z80Register::R, kWhole, 0},
    {"im", Z80Register::Im, kWhole, 0},
    {"wz", Z80Register::Wz, kWhole, 0},
    {"intvec", Z80Register::IntVec, kWhole, 0},
    {"affectedflags", Z80Register::AffectedFlags, kWhole, 0},
    {"iff1", Z80Register::Iff1, kWhole, 0},
    {"iff2", Z80Register::Iff2, kWhole, 0},
}};

// Compares whole names, so "c" never matches "c'", and "HL" finds nothing because the table is
// lower case. The result points into the static table and stays valid while the program runs.
const Z80RegisterName* FindZ80RegisterName(std::string_view name)
{
    for (const Z80RegisterName& entry : kZ80RegisterNames) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace zude80
