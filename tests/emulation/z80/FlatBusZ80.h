#pragma once
// A Z80 on a flat 64 KB RAM with no contention, for tests and benchmarks.
//
// API:
//   FlatBusZ80 cpu;                       registers as after construction, RAM all 0
//   cpu.m_memory[address]                 the 64 KB, read and written directly
//   cpu.Load(address, {0x3E, 0x12})       copies bytes in (wrapping at 0xFFFF)
//   cpu.m_portInValue                     what every port read returns (0xFF)
//   cpu.m_lastOutPort, m_lastOutValue     the last port write; m_portWrites counts them
//   cpu.Run(n) / cpu.ExecuteInstruction() the processor's own entry points
//   cpu.RunUntilExit(budget)              long runs: until m_exitRequested is set (true)
//                                         or `budget` T-states have passed (false);
//                                         m_elapsedTstates counts them
//   cpu.UseFastBus()                      hands the whole RAM to the processor as a fast
//                                         bus (BeforeFetch is still called)
// Every port access charges the 4 T-states of an uncontended I/O cycle. Derive from
// it and override a bus operation to watch or change one kind of access (memory
// accesses reach the overrides only without the fast bus).
#include <array>
#include <cstdint>
#include <initializer_list>

#include "emulation/z80/Z80.h"

namespace zude80::test {

class FlatBusZ80 : public Z80 {
public:
    static constexpr uint32_t kIoCycleTstates = 4;

    uint8_t ReadMemory(uint16_t address) override { return m_memory[address]; }
    void WriteMemory(uint16_t address, uint8_t value) override { m_memory[address] = value; }

    uint8_t ReadPort(uint16_t) override
    {
        m_tstates += kIoCycleTstates;
        return m_portInValue;
    }

    void WritePort(uint16_t port, uint8_t value) override
    {
        m_tstates += kIoCycleTstates;
        m_lastOutPort = port;
        m_lastOutValue = value;
        ++m_portWrites;
    }

    bool RunUntilExit(uint64_t budget)
    {
        // Run takes a 32-bit count and counts from m_tstates, so go a slice at a time.
        constexpr uint32_t kSlice = 1'000'000'000;
        while (m_elapsedTstates < budget) {
            m_tstates = 0;
            const bool exited = Run(kSlice) == Z80ExecutionState::ExitRequested;
            m_elapsedTstates += m_tstates;
            if (exited) return true;
        }
        return false;
    }

    void UseFastBus()
    {
        m_bus.chargesCycles = true;
        for (uint32_t page = 0; page < Z80FastBus::kPageCount; ++page) {
            const uintptr_t entry = Z80FastBus::Entry(m_memory.data() + page * Z80FastBus::kPageSize, page);
            m_bus.fetch[page] = m_bus.read[page] = m_bus.write[page] = entry;
        }
    }

    void Load(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t byte : bytes) {
            m_memory[address++] = byte;
        }
    }

    std::array<uint8_t, 0x10000> m_memory{};
    uint8_t m_portInValue = 0xFF;
    uint16_t m_lastOutPort = 0;
    uint8_t m_lastOutValue = 0;
    uint32_t m_portWrites = 0;
    uint64_t m_elapsedTstates = 0;
};

} // namespace zude80::test
