#pragma once
// The processor's bus cycles: every access and internal cycle goes through these, so
// that an adapter sees each one at its T-state, with m_notM1 and m_notMreq telling it
// what kind of cycle it is. Included only by the CPU's own sources.
#include "emulation/z80/Z80.h"

namespace zude80 {

// The first opcode byte of a step (or a DD/FD prefix byte).
// Every refresh-counting fetch advances R and the R countdown. The countdown runs even
// while disabled (a branch here would cost more), so it must wrap without overflowing.
[[gnu::always_inline]] inline void Z80::CountRefresh()
{
    ++m_r;
    m_rCountdown = static_cast<int32_t>(static_cast<uint32_t>(m_rCountdown) - 1u);
}

[[gnu::always_inline]] inline uint8_t Z80::FetchOpcode()
{
    m_notMreq = 0;
    m_notM1 = 0;
    AddMemoryCycles(4, m_pc);
    const uint8_t opcode = ReadMemory(m_pc);
    ++m_pc;
    CountRefresh();
    m_notMreq = 1;
    m_notM1 = 1;
    return opcode;
}

// The byte after CB or ED: a refresh-counting fetch that is not an M1 cycle of a step.
inline uint8_t Z80::FetchSecondOpcode()
{
    m_notMreq = 0;
    AddMemoryCycles(4, m_pc);
    const uint8_t opcode = ReadMemory(m_pc);
    ++m_pc;
    CountRefresh();
    m_notMreq = 1;
    return opcode;
}

[[gnu::always_inline]] inline uint8_t Z80::ReadData(uint16_t address)
{
    m_notMreq = 0;
    AddMemoryCycles(3, address);
    const uint8_t value = ReadMemory(address);
    m_notMreq = 1;
    return value;
}

[[gnu::always_inline]] inline void Z80::WriteData(uint16_t address, uint8_t value)
{
    m_notMreq = 0;
    AddMemoryCycles(3, address);
    WriteMemory(address, value);
    m_notMreq = 1;
}

[[gnu::always_inline]] inline uint8_t Z80::ReadImmediate()
{
    const uint8_t value = ReadData(m_pc);
    ++m_pc;
    return value;
}

[[gnu::always_inline]] inline uint16_t Z80::ReadImmediateWord()
{
    const uint8_t low = ReadImmediate();
    return static_cast<uint16_t>(low | (ReadImmediate() << 8));
}

// A single internal cycle with `address` on the bus.
inline void Z80::InternalCycle(uint16_t address) { AddMemoryCycles(1, address); }

// A run of internal cycles with `address` on the bus.
inline void Z80::IdleCycles(uint32_t tstates, uint16_t address) { AddIdleCycles(tstates, address); }

// High byte first, at SP - 1, then the low byte at SP - 2.
[[gnu::always_inline]] inline void Z80::Push(uint16_t value)
{
    --m_sp;
    WriteData(m_sp, static_cast<uint8_t>(value >> 8));
    --m_sp;
    WriteData(m_sp, static_cast<uint8_t>(value));
}

[[gnu::always_inline]] inline uint16_t Z80::Pop()
{
    const uint8_t low = ReadData(m_sp);
    ++m_sp;
    const uint8_t high = ReadData(m_sp);
    ++m_sp;
    return static_cast<uint16_t>(low | (high << 8));
}

} // namespace zude80
