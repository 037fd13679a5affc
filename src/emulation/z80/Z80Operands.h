/*
 * Turns the register codes inside an opcode into references to the CPU's own register members, so
 * that an instruction reads and writes its operand in place. The templates settle the choice at
 * compile time: Register8 and RegisterPair pass the prefix on to HLRegister, which puts IX or IY
 * where HL would stand. RegisterByCode makes the same choice at run time, without prefixes. The
 * macros supply the case list that takes a run-time opcode byte to code compiled for that value.
 */
#pragma once
// Register operands by their codes in an opcode, and the 256-way dispatch the opcode
// tables share. Included only by the CPU's own sources.
#include <cstdint>

#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Flags.h"

// Expands CASE(n) for every opcode byte n, so that a switch can jump to code
// compiled for each opcode.
#define Z80_16_OPCODES(CASE, n)                                                                                       \
    CASE(n) CASE(n + 1) CASE(n + 2) CASE(n + 3) CASE(n + 4) CASE(n + 5) CASE(n + 6) CASE(n + 7) CASE(n + 8)           \
    CASE(n + 9) CASE(n + 10) CASE(n + 11) CASE(n + 12) CASE(n + 13) CASE(n + 14) CASE(n + 15)
// Sixteen rows of sixteen give the 256 cases. CASE receives an expression such as 0x10 + 3, not a
// single number, so it must put its argument in parentheses wherever an operator could bind to
// part of it.
#define Z80_EVERY_OPCODE(CASE)                                                                                        \
    Z80_16_OPCODES(CASE, 0x00) Z80_16_OPCODES(CASE, 0x10) Z80_16_OPCODES(CASE, 0x20) Z80_16_OPCODES(CASE, 0x30)    \
    Z80_16_OPCODES(CASE, 0x40) Z80_16_OPCODES(CASE, 0x50) Z80_16_OPCODES(CASE, 0x60) Z80_16_OPCODES(CASE, 0x70)    \
    Z80_16_OPCODES(CASE, 0x80) Z80_16_OPCODES(CASE, 0x90) Z80_16_OPCODES(CASE, 0xA0) Z80_16_OPCODES(CASE, 0xB0)    \
    Z80_16_OPCODES(CASE, 0xC0) Z80_16_OPCODES(CASE, 0xD0) Z80_16_OPCODES(CASE, 0xE0) Z80_16_OPCODES(CASE, 0xF0)

namespace zude80 {

// Any prefix value other than the two index prefixes selects HL.
template <uint32_t Prefix>
inline uint16_t& Z80::HLRegister()
{
    if constexpr (Prefix == kPrefixIX) {
        return m_ix;
    } else if constexpr (Prefix == kPrefixIY) {
        return m_iy;
    } else {
        return m_hl;
    }
}

// Codes 4 and 5 follow the prefix, so under kPrefixIX they are the halves of IX. An instruction
// that needs the real H or L beside an indexed memory operand must therefore pass another Prefix.
// In 0x7C (LD A,H) bits 3-5 hold 7, which gives A, and bits 0-2 hold 4, which gives H.
template <uint32_t Prefix, uint32_t Code>
inline uint8_t& Z80::Register8()
{
    static_assert(Code != 6, "code 6 is the memory operand");
    if constexpr (Code == 0) {
        return High(m_bc);
    } else if constexpr (Code == 1) {
        return Low(m_bc);
    } else if constexpr (Code == 2) {
        return High(m_de);
    } else if constexpr (Code == 3) {
        return Low(m_de);
    } else if constexpr (Code == 4) {
        return High(HLRegister<Prefix>());
    } else if constexpr (Code == 5) {
        return Low(HLRegister<Prefix>());
    } else {
        return High(m_af);
    }
}

// Pair 3 means AF or SP depending on the instruction: PUSH and POP use AF, the 16-bit loads and
// arithmetic use SP. The caller chooses through WithAF.
template <uint32_t Prefix, uint32_t Pair, bool WithAF>
inline uint16_t& Z80::RegisterPair()
{
    if constexpr (Pair == 0) {
        return m_bc;
    } else if constexpr (Pair == 1) {
        return m_de;
    } else if constexpr (Pair == 2) {
        return HLRegister<Prefix>();
    } else if constexpr (WithAF) {
        return m_af;
    } else {
        return m_sp;
    }
}

// The upper two bits of the code pick the flag and bit 0 is the state it must have. Code 5 tests
// entry 2, PV, and holds when it is set; code 4 holds when it is clear. Condition must be 0 to 7,
// since the table has four entries.
template <uint32_t Condition>
inline bool Z80::ConditionHolds()
{
    constexpr uint8_t kTested[4] = {flags::Z, flags::C, flags::PV, flags::S};
    const bool set = (F() & kTested[Condition >> 1]) != 0;
    return set == ((Condition & 1) != 0);
}

// Code 6 has no check here and lands in the default with 7, so the caller must deal with the
// memory operand before calling.
inline uint8_t& Z80::RegisterByCode(uint32_t code)
{
    switch (code) {
    case 0: return High(m_bc);
    case 1: return Low(m_bc);
    case 2: return High(m_de);
    case 3: return Low(m_de);
    case 4: return High(m_hl);
    case 5: return Low(m_hl);
    default: return High(m_af);
    }
}

} // namespace zude80
