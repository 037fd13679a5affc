#pragma once
// The processor's bus cycles: every access and internal cycle goes through these, so
// that an adapter sees each one at its T-state, with m_notM1 and m_notMreq telling it
// what kind of cycle it is. Included only by the CPU's own sources.
//
// With a fast bus (m_bus) a cycle over a page the adapter handed out is charged and
// carried out here, inline; a page left null goes through the adapter's ReadMemory or
// WriteMemory as it always does.
#include "emulation/z80/Z80.h"

namespace zude80 {

// Every refresh-counting fetch advances R and the R countdown. The countdown runs even
// while disabled (a branch here would cost more), so it must wrap without overflowing.
[[gnu::always_inline]] inline void Z80::CountRefresh()
{
    ++m_r;
    m_rCountdown = static_cast<int32_t>(static_cast<uint32_t>(m_rCountdown) - 1u);
}

// Charges a machine cycle with `address` on the bus. MovesData: a cycle that moves
// memory data (a fetch, read or write) rather than an internal one.
template <bool MovesData>
[[gnu::always_inline]] inline void Z80::ChargeCycle(uint32_t tstates, uint16_t address)
{
    if (!m_bus.chargesCycles) {
        AddMemoryCycles(tstates, address);
        return;
    }
    if ((MovesData || m_bus.contendInternalCycles) && m_bus.contended[Z80FastBus::PageOf(address)] != 0) {
        m_tstates += m_bus.DelayAt(m_tstates);
    }
    m_tstates += tstates;
}

// A data-moving cycle over a page the processor reads itself.
[[gnu::always_inline]] inline uint8_t Z80::ReadPage(uintptr_t entry, uint16_t address, uint32_t tstates)
{
    const uint8_t value = *Z80FastBus::At(entry, address);
    if (m_bus.contended[Z80FastBus::PageOf(address)] != 0) {
        m_tstates += m_bus.DelayAt(m_tstates);
        m_bus.contendedByte = value;
    }
    m_tstates += tstates;
    return value;
}

// The first opcode byte of a step (or a DD/FD prefix byte).
[[gnu::always_inline]] inline uint8_t Z80::FetchOpcode()
{
    const uintptr_t entry = m_bus.fetch[Z80FastBus::PageOf(m_pc)];
    const uint8_t opcode = entry != 0 ? ReadPage(entry, m_pc, 4) : FetchThroughAdapter();
    ++m_pc;
    CountRefresh();
    return opcode;
}

// The byte after CB or ED: a refresh-counting fetch that is not an M1 cycle of a step.
inline uint8_t Z80::FetchSecondOpcode()
{
    const uintptr_t entry = m_bus.read[Z80FastBus::PageOf(m_pc)];
    const uint8_t opcode = entry != 0 ? ReadPage(entry, m_pc, 4) : ReadThroughAdapter(m_pc, 4);
    ++m_pc;
    CountRefresh();
    return opcode;
}

[[gnu::always_inline]] inline uint8_t Z80::ReadData(uint16_t address)
{
    const uintptr_t entry = m_bus.read[Z80FastBus::PageOf(address)];
    return entry != 0 ? ReadPage(entry, address, 3) : ReadThroughAdapter(address, 3);
}

[[gnu::always_inline]] inline void Z80::WriteData(uint16_t address, uint8_t value)
{
    const uintptr_t entry = m_bus.write[Z80FastBus::PageOf(address)];
    if (entry == 0) {
        WriteThroughAdapter(address, value);
        return;
    }
    if (m_bus.contended[Z80FastBus::PageOf(address)] != 0) {
        m_tstates += m_bus.DelayAt(m_tstates);
        m_bus.contendedByte = value;
    }
    m_tstates += 3;
    *Z80FastBus::At(entry, address) = value;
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
inline void Z80::InternalCycle(uint16_t address) { ChargeCycle<false>(1, address); }

// A run of internal cycles with `address` on the bus; over a contended page each meets
// the delay table at its own T-state.
inline void Z80::IdleCycles(uint32_t tstates, uint16_t address)
{
    if (!m_bus.chargesCycles) {
        AddIdleCycles(tstates, address);
        return;
    }
    if (m_bus.contendInternalCycles && m_bus.contended[Z80FastBus::PageOf(address)] != 0) {
        for (uint32_t i = 0; i < tstates; ++i) m_tstates += 1 + m_bus.DelayAt(m_tstates);
    } else {
        m_tstates += tstates;
    }
}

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
