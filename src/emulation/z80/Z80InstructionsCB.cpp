// CB-prefixed opcodes: rotates and shifts, BIT, RES and SET, plain and on (IX+d)/(IY+d).
#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Alu.h"
#include "emulation/z80/Z80Cycles.h"
#include "emulation/z80/Z80Operands.h"

namespace zude80 {

namespace {

constexpr uint32_t kGroupBit = 1;
constexpr uint32_t kMemoryOperand = 6;

} // namespace

template <uint32_t Opcode>
[[gnu::always_inline]] inline void Z80::ExecuteCBOpcode()
{
    constexpr uint32_t group = Opcode >> 6;
    constexpr uint32_t bit = (Opcode >> 3) & 7;
    constexpr uint32_t code = Opcode & 7;

    if constexpr (code != kMemoryOperand) {
        uint8_t& reg = Register8<kPrefixNone, code>();
        if constexpr (group == kGroupBit) {
            TestBit(bit, reg, reg);
        } else {
            reg = BitOperation(group, bit, reg);
        }
    } else {
        const uint16_t address = m_hl;
        const uint8_t value = ReadData(address);
        InternalCycle(address);
        if constexpr (group == kGroupBit) {
            // BIT n,(HL) shows the internal memory pointer's high byte in bits 5 and 3.
            TestBit(bit, value, High(m_wz));
        } else {
            WriteData(address, BitOperation(group, bit, value));
        }
    }
}

#define Z80_CB_OPCODE(n)                                                                                               \
    case (n): ExecuteCBOpcode<(n)>(); break;

void Z80::ExecuteCB()
{
    const uint8_t opcode = FetchSecondOpcode();
    m_displacement = 0;
    switch (opcode) {
        Z80_EVERY_OPCODE(Z80_CB_OPCODE)
    }
}

#undef Z80_CB_OPCODE

void Z80::ExecuteIndexedCB(uint16_t indexRegister)
{
    // Displacement and opcode are plain data reads: no M1 cycle, no refresh.
    m_displacement = static_cast<int8_t>(ReadImmediate());
    const uint8_t opcode = ReadImmediate();
    IdleCycles(2, static_cast<uint16_t>(m_pc - 1));
    const uint32_t group = opcode >> 6;
    const uint32_t bit = (opcode >> 3) & 7;
    const uint32_t code = opcode & 7;

    const auto address = static_cast<uint16_t>(indexRegister + m_displacement);
    m_wz = address;
    const uint8_t value = ReadData(address);
    InternalCycle(address);
    if (group == kGroupBit) {
        TestBit(bit, value, static_cast<uint8_t>(address >> 8));
        return;
    }
    const uint8_t result = BitOperation(group, bit, value);
    WriteData(address, result);
    // The undocumented forms also copy the result into a plain register.
    if (code != kMemoryOperand) {
        RegisterByCode(code) = result;
    }
}

} // namespace zude80
