#pragma once
// Arithmetic and logic that compute flags, undocumented bits 5 and 3 included. Each
// marks the step as one that set flags (m_setFlags), which SCF and CCF read back on
// the next step. Included only by the CPU's own sources.
#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Flags.h"

namespace zude80 {

// ADD A,s and ADC A,s (carry 0 or 1).
inline void Z80::Add8(uint8_t value, uint8_t carry)
{
    const uint32_t a = A();
    const uint32_t result = a + value + carry;
    const uint8_t result8 = static_cast<uint8_t>(result);
    F() = static_cast<uint8_t>(flags::kSZ53[result8] | ((a ^ value ^ result) & flags::H) |
                               (((a ^ ~uint32_t{value}) & (a ^ result) & 0x80) >> 5) |
                               ((result >> 8) & flags::C));
    A() = result8;
    m_setFlags = 1;
}

// SUB s and SBC A,s (carry 0 or 1).
inline void Z80::Sub8(uint8_t value, uint8_t carry)
{
    const uint32_t a = A();
    const uint32_t result = a - value - carry;
    const uint8_t result8 = static_cast<uint8_t>(result);
    F() = static_cast<uint8_t>(flags::kSZ53[result8] | ((a ^ value ^ result) & flags::H) |
                               (((a ^ value) & (a ^ result) & 0x80) >> 5) | flags::N |
                               ((result >> 8) & flags::C));
    A() = result8;
    m_setFlags = 1;
}

// CP s: a subtraction that keeps A and takes bits 5 and 3 from the operand.
inline void Z80::Compare8(uint8_t value)
{
    const uint32_t a = A();
    const uint32_t result = a - value;
    F() = static_cast<uint8_t>(flags::kSZ[result & 0xFF] | (value & flags::F53) |
                               ((a ^ value ^ result) & flags::H) | (((a ^ value) & (a ^ result) & 0x80) >> 5) |
                               flags::N | ((result >> 8) & flags::C));
    m_setFlags = 1;
}

inline void Z80::And8(uint8_t value)
{
    A() &= value;
    F() = static_cast<uint8_t>(flags::kSZ53P[A()] | flags::H);
    m_setFlags = 1;
}

inline void Z80::Xor8(uint8_t value)
{
    A() ^= value;
    F() = flags::kSZ53P[A()];
    m_setFlags = 1;
}

inline void Z80::Or8(uint8_t value)
{
    A() |= value;
    F() = flags::kSZ53P[A()];
    m_setFlags = 1;
}

inline uint8_t Z80::Inc8(uint8_t value)
{
    const uint8_t result = static_cast<uint8_t>(value + 1);
    F() = static_cast<uint8_t>((F() & flags::C) | flags::kInc[result]);
    m_setFlags = 1;
    return result;
}

inline uint8_t Z80::Dec8(uint8_t value)
{
    const uint8_t result = static_cast<uint8_t>(value - 1);
    F() = static_cast<uint8_t>((F() & flags::C) | flags::kDec[result]);
    m_setFlags = 1;
    return result;
}

// ADD HL,rr (and the index forms): S, Z and P/V are kept.
inline uint16_t Z80::Add16(uint16_t left, uint16_t right)
{
    const uint32_t result = uint32_t{left} + right;
    F() = static_cast<uint8_t>((F() & (flags::S | flags::Z | flags::PV)) | ((result >> 8) & flags::F53) |
                               (((left ^ right ^ result) >> 8) & flags::H) | (result >> 16));
    m_setFlags = 1;
    return static_cast<uint16_t>(result);
}

inline void Z80::AdcHL(uint16_t value)
{
    const uint32_t hl = m_hl;
    const uint32_t result = hl + value + (F() & flags::C);
    m_wz = static_cast<uint16_t>(hl + 1);
    F() = static_cast<uint8_t>(((result >> 8) & (flags::S | flags::F53)) | ((result & 0xFFFF) == 0 ? flags::Z : 0) |
                               (((hl ^ value ^ result) >> 8) & flags::H) |
                               (((hl ^ ~uint32_t{value}) & (hl ^ result) & 0x8000) >> 13) |
                               ((result >> 16) & flags::C));
    m_hl = static_cast<uint16_t>(result);
    m_setFlags = 1;
}

inline void Z80::SbcHL(uint16_t value)
{
    const uint32_t hl = m_hl;
    const uint32_t result = hl - value - (F() & flags::C);
    m_wz = static_cast<uint16_t>(hl + 1);
    F() = static_cast<uint8_t>(((result >> 8) & (flags::S | flags::F53)) | ((result & 0xFFFF) == 0 ? flags::Z : 0) |
                               (((hl ^ value ^ result) >> 8) & flags::H) |
                               (((hl ^ value) & (hl ^ result) & 0x8000) >> 13) | flags::N |
                               ((result >> 16) & flags::C));
    m_hl = static_cast<uint16_t>(result);
    m_setFlags = 1;
}

// ADD, ADC, SUB, SBC, AND, XOR, OR, CP by their operation number (opcode bits 5 to 3).
template <uint32_t Operation>
inline void Z80::Alu8(uint8_t value)
{
    if constexpr (Operation == 0) {
        Add8(value, 0);
    } else if constexpr (Operation == 1) {
        Add8(value, F() & flags::C);
    } else if constexpr (Operation == 2) {
        Sub8(value, 0);
    } else if constexpr (Operation == 3) {
        Sub8(value, F() & flags::C);
    } else if constexpr (Operation == 4) {
        And8(value);
    } else if constexpr (Operation == 5) {
        Xor8(value);
    } else if constexpr (Operation == 6) {
        Or8(value);
    } else {
        Compare8(value);
    }
}

// RLCA, RRCA, RLA, RRA: S, Z and P/V are kept, bits 5 and 3 come from the new A.
inline void Z80::RotateAccumulator(uint32_t operation)
{
    const uint32_t a = A();
    const uint32_t oldCarry = F() & flags::C;
    uint32_t result = 0;
    uint32_t carry = 0;
    switch (operation) {
    case 0: result = (a << 1) | (a >> 7); carry = a >> 7; break;
    case 1: result = (a >> 1) | (a << 7); carry = a & 1; break;
    case 2: result = (a << 1) | oldCarry; carry = a >> 7; break;
    default: result = (a >> 1) | (oldCarry << 7); carry = a & 1; break;
    }
    A() = static_cast<uint8_t>(result);
    F() = static_cast<uint8_t>((F() & (flags::S | flags::Z | flags::PV)) | (A() & flags::F53) | carry);
    m_setFlags = 1;
}

// The CB rotates and shifts by their operation number (opcode bits 5 to 3):
// RLC, RRC, RL, RR, SLA, SRA, SLL, SRL.
inline uint8_t Z80::RotateShift(uint32_t operation, uint8_t value)
{
    const uint32_t v = value;
    uint32_t result = 0;
    uint32_t carry = 0;
    switch (operation) {
    case 0: result = (v << 1) | (v >> 7); carry = v >> 7; break;
    case 1: result = (v >> 1) | (v << 7); carry = v & 1; break;
    case 2: result = (v << 1) | (F() & flags::C); carry = v >> 7; break;
    case 3: result = (v >> 1) | ((F() & flags::C) << 7); carry = v & 1; break;
    case 4: result = v << 1; carry = v >> 7; break;
    case 5: result = (v >> 1) | (v & 0x80); carry = v & 1; break;
    case 6: result = (v << 1) | 1; carry = v >> 7; break;
    default: result = v >> 1; carry = v & 1; break;
    }
    const uint8_t result8 = static_cast<uint8_t>(result);
    F() = static_cast<uint8_t>(flags::kSZ53P[result8] | carry);
    m_setFlags = 1;
    return result8;
}

// The CB groups by opcode bits 7 and 6 (rotate/shift, -, RES, SET); BIT is TestBit.
inline uint8_t Z80::BitOperation(uint32_t group, uint32_t bit, uint8_t value)
{
    switch (group) {
    case 0: return RotateShift(bit, value);
    case 2: return static_cast<uint8_t>(value & ~(1u << bit));
    default: return static_cast<uint8_t>(value | (1u << bit));
    }
}

// BIT n,x; bits 5 and 3 come from `undocumentedBits`, which depends on the operand kind.
inline void Z80::TestBit(uint32_t bit, uint8_t value, uint8_t undocumentedBits)
{
    const uint32_t tested = value & (1u << bit);
    F() = static_cast<uint8_t>((F() & flags::C) | flags::H | (undocumentedBits & flags::F53) |
                               (tested == 0 ? flags::Z | flags::PV : (tested & flags::S)));
    m_setFlags = 1;
}

inline void Z80::DecimalAdjust()
{
    const uint8_t a = A();
    const uint8_t f = F();
    uint8_t correction = 0;
    uint8_t carry = 0;
    if (a > 0x99 || (f & flags::C) != 0) {
        correction = 0x60;
        carry = flags::C;
    }
    if ((a & 0x0F) > 9 || (f & flags::H) != 0) {
        correction |= 0x06;
    }
    const uint8_t result = static_cast<uint8_t>((f & flags::N) != 0 ? a - correction : a + correction);
    A() = result;
    F() = static_cast<uint8_t>(flags::kSZ53P[result] | ((a ^ result) & flags::H) | (f & flags::N) | carry);
    m_setFlags = 1;
}

// SCF and CCF. Bits 5 and 3 come from A alone right after a step that set flags, and
// from A OR F otherwise.
inline void Z80::CarryFlagOperation(bool complement)
{
    const uint8_t f = F();
    const uint8_t bits53 = static_cast<uint8_t>((m_lastSetFlags != 0 ? A() : (A() | f)) & flags::F53);
    uint8_t carryAndHalf = flags::C;
    if (complement) {
        carryAndHalf = (f & flags::C) != 0 ? flags::H : flags::C;
    }
    F() = static_cast<uint8_t>((f & (flags::S | flags::Z | flags::PV)) | carryAndHalf | bits53);
    m_setFlags = 1;
}

// Flags of INI, IND, OUTI and OUTD with B already decremented; k is the sum the
// carry and parity are taken from.
inline void Z80::BlockPortFlags(uint8_t value, uint32_t k)
{
    const uint8_t b = B();
    F() = static_cast<uint8_t>(flags::kSZ53[b] | ((value >> 6) & flags::N) | (k > 255 ? flags::H | flags::C : 0) |
                               flags::kParity[(k & 7) ^ b]);
    m_setFlags = 1;
}

// The further changes to H and P/V when INIR, INDR, OTIR or OTDR repeat, with B
// already decremented; P/V flips when a 3-bit value has an odd number of set bits.
inline void Z80::RepeatPortFlags(uint8_t value)
{
    const uint8_t b = B();
    uint8_t f = F();
    if ((f & flags::C) != 0) {
        uint32_t parityOf = 0;
        f &= static_cast<uint8_t>(~flags::H);
        if ((value & 0x80) != 0) {
            f |= (b & 0x0F) == 0x00 ? flags::H : 0;
            parityOf = (b - 1u) & 7;
        } else {
            f |= (b & 0x0F) == 0x0F ? flags::H : 0;
            parityOf = (b + 1u) & 7;
        }
        f ^= flags::kParity[parityOf] ^ flags::PV;
    } else {
        f ^= flags::kParity[b & 7] ^ flags::PV;
    }
    F() = f;
}

} // namespace zude80
