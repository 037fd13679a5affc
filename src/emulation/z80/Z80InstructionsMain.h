#pragma once
// The unprefixed opcodes, also under a DD or FD prefix. Included only by Z80.cpp, so
// that the whole of an ordinary instruction inlines into the run loop.
//
// Each opcode is decoded at compile time from its bit fields (x = bits 7-6,
// y = bits 5-3, z = bits 2-0, p = y >> 1, q = y & 1), once per prefix, so the switch
// of each prefix jumps straight to code compiled for that one opcode.
#include <cstdint>
#include <utility>

#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Alu.h"
#include "emulation/z80/Z80Cycles.h"
#include "emulation/z80/Z80Flags.h"
#include "emulation/z80/Z80Operands.h"

namespace zude80 {

template <uint32_t Prefix>
[[gnu::always_inline]] inline uint16_t Z80::MemoryOperandAddress()
{
    if constexpr (Prefix == kPrefixNone) {
        return m_hl;
    } else {
        const uint16_t displacementAddress = m_pc;
        const auto displacement = static_cast<int8_t>(ReadImmediate());
        IdleCycles(5, displacementAddress);
        m_wz = static_cast<uint16_t>(HLRegister<Prefix>() + displacement);
        return m_wz;
    }
}

[[gnu::always_inline]] inline void Z80::JumpRelative(bool taken)
{
    if (taken) {
        const uint16_t displacementAddress = m_pc;
        const auto displacement = static_cast<int8_t>(ReadImmediate());
        IdleCycles(5, displacementAddress);
        m_pc = static_cast<uint16_t>(m_pc + displacement);
        m_wz = m_pc;
    } else {
        // The displacement is not read, but its cycle still passes.
        ChargeCycle<false>(3, m_pc);
        ++m_pc;
    }
}

template <uint32_t Prefix, uint32_t Opcode>
[[gnu::always_inline]] inline void Z80::ExecuteOpcode()
{
    if constexpr (Opcode == 0xDD || Opcode == 0xFD) {
        // A prefix is a step of its own; a later one replaces a pending one.
        m_indexPrefix = Opcode == 0xDD ? kPrefixIX : kPrefixIY;
        return;
    }
    constexpr uint32_t x = Opcode >> 6;
    constexpr uint32_t y = (Opcode >> 3) & 7;
    constexpr uint32_t z = Opcode & 7;
    constexpr uint32_t p = y >> 1;
    constexpr uint32_t q = y & 1;

    if constexpr (x == 1) {
        if constexpr (Opcode == 0x76) {
            Halt();
        } else if constexpr (z == 6) { // LD r,(HL): H and L stay themselves under a prefix
            Register8<kPrefixNone, y>() = ReadData(MemoryOperandAddress<Prefix>());
        } else if constexpr (y == 6) { // LD (HL),r
            const uint16_t address = MemoryOperandAddress<Prefix>();
            WriteData(address, Register8<kPrefixNone, z>());
        } else {
            Register8<Prefix, y>() = Register8<Prefix, z>();
        }
    } else if constexpr (x == 2) {
        if constexpr (z == 6) {
            Alu8<y>(ReadData(MemoryOperandAddress<Prefix>()));
        } else {
            Alu8<y>(Register8<Prefix, z>());
        }
    } else if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0) { // NOP
            } else if constexpr (y == 1) {
                std::swap(m_af, m_afAlt);
            } else if constexpr (y == 2) { // DJNZ
                InternalCycle(IR());
                --B();
                JumpRelative(B() != 0);
            } else if constexpr (y == 3) {
                JumpRelative(true);
            } else {
                JumpRelative(ConditionHolds<y - 4>());
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) { // LD rr,nn
                RegisterPair<Prefix, p, false>() = ReadImmediateWord();
            } else { // ADD HL,rr
                IdleCycles(7, IR());
                uint16_t& hl = HLRegister<Prefix>();
                m_wz = static_cast<uint16_t>(hl + 1);
                hl = Add16(hl, RegisterPair<Prefix, p, false>());
            }
        } else if constexpr (z == 2) {
            if constexpr (p < 2) { // LD (BC),A / LD (DE),A and back
                const uint16_t address = RegisterPair<Prefix, p, false>();
                if constexpr (q == 0) {
                    WriteData(address, A());
                    m_wz = static_cast<uint16_t>((A() << 8) | ((address + 1) & 0xFF));
                } else {
                    A() = ReadData(address);
                    m_wz = static_cast<uint16_t>(address + 1);
                }
            } else {
                const uint16_t address = ReadImmediateWord();
                const auto next = static_cast<uint16_t>(address + 1);
                if constexpr (p == 2 && q == 0) { // LD (nn),HL
                    uint16_t& hl = HLRegister<Prefix>();
                    WriteData(address, Low(hl));
                    WriteData(next, High(hl));
                    m_wz = next;
                } else if constexpr (p == 2) { // LD HL,(nn)
                    const uint8_t low = ReadData(address);
                    const uint8_t high = ReadData(next);
                    HLRegister<Prefix>() = static_cast<uint16_t>(low | (high << 8));
                    m_wz = next;
                } else if constexpr (q == 0) { // LD (nn),A
                    WriteData(address, A());
                    m_wz = static_cast<uint16_t>((A() << 8) | (next & 0xFF));
                } else { // LD A,(nn)
                    A() = ReadData(address);
                    m_wz = next;
                }
            }
        } else if constexpr (z == 3) { // INC rr / DEC rr
            IdleCycles(2, IR());
            uint16_t& pair = RegisterPair<Prefix, p, false>();
            pair = static_cast<uint16_t>(q == 0 ? pair + 1 : pair - 1);
        } else if constexpr (z == 4 || z == 5) { // INC r / DEC r
            if constexpr (y == 6) {
                const uint16_t address = MemoryOperandAddress<Prefix>();
                const uint8_t value = ReadData(address);
                InternalCycle(address);
                WriteData(address, z == 4 ? Inc8(value) : Dec8(value));
            } else {
                uint8_t& reg = Register8<Prefix, y>();
                reg = z == 4 ? Inc8(reg) : Dec8(reg);
            }
        } else if constexpr (z == 6) { // LD r,n
            if constexpr (y != 6) {
                Register8<Prefix, y>() = ReadImmediate();
            } else if constexpr (Prefix == kPrefixNone) {
                const uint8_t value = ReadImmediate();
                WriteData(m_hl, value);
            } else { // LD (IX+d),n: the displacement is added while n is read
                const auto displacement = static_cast<int8_t>(ReadImmediate());
                const uint16_t valueAddress = m_pc;
                const uint8_t value = ReadImmediate();
                IdleCycles(2, valueAddress);
                m_wz = static_cast<uint16_t>(HLRegister<Prefix>() + displacement);
                WriteData(m_wz, value);
            }
        } else if constexpr (y < 4) {
            RotateAccumulator(y);
        } else if constexpr (y == 4) {
            DecimalAdjust();
        } else if constexpr (y == 5) { // CPL
            A() = static_cast<uint8_t>(~A());
            F() = static_cast<uint8_t>((F() & (flags::S | flags::Z | flags::PV | flags::C)) | flags::H | flags::N |
                                       (A() & flags::F53));
            m_setFlags = 1;
        } else {
            CarryFlagOperation(y == 7);
        }
    } else { // x == 3
        if constexpr (z == 0) { // RET cc
            InternalCycle(IR());
            if (ConditionHolds<y>()) {
                m_pc = m_wz = Pop();
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) { // POP rr
                RegisterPair<Prefix, p, true>() = Pop();
            } else if constexpr (p == 0) { // RET
                m_pc = m_wz = Pop();
            } else if constexpr (p == 1) { // EXX
                std::swap(m_bc, m_bcAlt);
                std::swap(m_de, m_deAlt);
                std::swap(m_hl, m_hlAlt);
            } else if constexpr (p == 2) { // JP (HL): WZ unchanged
                m_pc = HLRegister<Prefix>();
            } else { // LD SP,HL
                IdleCycles(2, IR());
                m_sp = HLRegister<Prefix>();
            }
        } else if constexpr (z == 2) { // JP cc,nn: WZ is loaded whether or not it jumps
            m_wz = ReadImmediateWord();
            if (ConditionHolds<y>()) {
                m_pc = m_wz;
            }
        } else if constexpr (z == 3) {
            if constexpr (y == 0) { // JP nn
                m_pc = m_wz = ReadImmediateWord();
            } else if constexpr (y == 1) {
                if constexpr (Prefix == kPrefixNone) {
                    ExecuteCB();
                } else {
                    ExecuteIndexedCB(HLRegister<Prefix>());
                }
            } else if constexpr (y == 2) { // OUT (n),A
                const uint8_t port = ReadImmediate();
                WritePort(static_cast<uint16_t>((A() << 8) | port), A());
                m_wz = static_cast<uint16_t>((A() << 8) | ((port + 1) & 0xFF));
            } else if constexpr (y == 3) { // IN A,(n)
                const auto port = static_cast<uint16_t>((A() << 8) | ReadImmediate());
                A() = ReadPort(port);
                m_wz = static_cast<uint16_t>(port + 1);
            } else if constexpr (y == 4) { // EX (SP),HL
                const auto next = static_cast<uint16_t>(m_sp + 1);
                const uint8_t low = ReadData(m_sp);
                const uint8_t high = ReadData(next);
                InternalCycle(next);
                uint16_t& hl = HLRegister<Prefix>();
                WriteData(next, High(hl));
                WriteData(m_sp, Low(hl));
                IdleCycles(2, m_sp);
                hl = m_wz = static_cast<uint16_t>(low | (high << 8));
            } else if constexpr (y == 5) { // EX DE,HL never swaps an index register
                std::swap(m_de, m_hl);
            } else if constexpr (y == 6) { // DI
                m_iff1 = m_iff2 = 0;
            } else { // EI: interrupts wait until after the next step
                m_iff1 = m_iff2 = 1;
                m_eiPending = 1;
            }
        } else if constexpr (z == 4 || (z == 5 && Opcode == 0xCD)) { // CALL cc,nn and CALL nn
            m_wz = ReadImmediateWord();
            if (z == 5 || ConditionHolds<y>()) {
                InternalCycle(static_cast<uint16_t>(m_pc - 1));
                Push(m_pc);
                m_pc = m_wz;
            }
        } else if constexpr (z == 5) {
            if constexpr (q == 0) { // PUSH rr
                InternalCycle(IR());
                Push(RegisterPair<Prefix, p, true>());
            } else if constexpr (Opcode == 0xED) {
                m_indexPrefix = kPrefixNone;
                ExecuteED();
            }
        } else if constexpr (z == 6) {
            Alu8<y>(ReadImmediate());
        } else { // RST p
            InternalCycle(IR());
            Push(m_pc);
            m_pc = m_wz = static_cast<uint16_t>(y * 8);
        }
    }
    if constexpr (Prefix != kPrefixNone) {
        m_indexPrefix = kPrefixNone;
    }
}

// Each case also tells whether it left a prefix pending, as a constant the run loop's
// test after the step can be folded into.
#define Z80_OPCODE(n)                                                                                                  \
    case (n): ExecuteOpcode<Prefix, (n)>(); return (n) == 0xDD || (n) == 0xFD;

template <uint32_t Prefix>
[[gnu::always_inline]] inline bool Z80::ExecuteMain(uint8_t opcode)
{
    switch (opcode) {
        Z80_EVERY_OPCODE(Z80_OPCODE)
    }
    return false;
}

#undef Z80_OPCODE

} // namespace zude80
