#pragma once
// The Z80 as a ZX80 or ZX81 sees it. There is no contention: memory goes straight
// through the machine's page tables and every port access costs 4 T-states. What makes
// these machines special happens on the bus: an opcode fetch from the upper half of
// memory is the display hardware at work (the machine draws a character cell and may
// hand the CPU a NOP instead), bit 6 of the refresh address drives the INT line, and an
// accepted NMI re-arms the NMI generator. The QS Sound Board is memory-mapped, so its
// two addresses are routed here too. Breakpoints see every access.
#include <cstdint>

#include "emulation/z80/Z80.h"

class ZX81;

class ZX81Z80 final : public zude80::Z80 {
public:
    // The time between two NMIs of the generator and between two display lines.
    static constexpr uint32_t kLineTstates = 207;
    static constexpr uint32_t kPortTstates = 4;

    explicit ZX81Z80(ZX81& machine) : m_machine(machine) { m_bus.chargesCycles = true; }

    // Samples the refresh address for INT, then the execute breakpoints.
    void BeforeFetch(uint16_t pc) override;
    void AfterInterrupt() override;
    void AfterNmi() override;
    void OnHalt(uint16_t address) override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // Takes out of the fast bus what this adapter must see: every step (for INT), the
    // opcode fetches of the upper half, and the QS Sound Board's addresses.
    void KeepWatchedPages();

private:
    ZX81& m_machine;
};
