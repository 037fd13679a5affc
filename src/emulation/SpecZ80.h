#pragma once
// The Z80 as a Spectrum sees it. Every bus cycle of the processor comes through here:
// cycles over contended memory are stretched by the ULA's delay for the T-state they
// start at, port cycles get the ULA's I/O contention, memory goes through the machine's
// page tables and ports through the machine's port chain, screen writes keep the
// display frame in step with the beam, and the opcode fetches that page add-on ROMs in
// and out reach Interface 1 and the Multiface. Breakpoints see every access.
//
// Memory cycles are charged by the processor from its fast bus: the machine's
// contention table over the contended pages. The accesses that need nothing of the
// above but the page tables stay in the processor too; KeepWatchedPages leaves the
// others here.
#include <cstdint>

#include "emulation/z80/Z80.h"

class Speccy;

class SpecZ80 final : public zude80::Z80 {
public:
    explicit SpecZ80(Speccy& machine) : m_machine(machine) { m_bus.chargesCycles = true; }

    // Execute, di/halt and int_retriggered breakpoints.
    void BeforeFetch(uint16_t pc) override;
    void OnHalt(uint16_t address) override;
    void AfterInterrupt() override;
    // ED FB asks for a level of a multi-level snapshot.
    void UnknownEDOpcode(uint16_t address, uint8_t opcode) override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // Marks the contended pages of the fast bus and takes out of it the accesses this
    // adapter must see: all of them with a Currah unit attached, the opcode fetches
    // that page Interface 1 and the Multiface, and the writes to the screen.
    void KeepWatchedPages();

    // On (the fast bus's contendInternalCycles): every cycle charged over a contended
    // bank is delayed (16K to +2). Off: only cycles that move memory data are, and I/O
    // never is (+2A/+3).
    bool ContendsEveryCycle() const { return m_bus.contendInternalCycles; }

private:
    // The machine's delay for a cycle starting now over `address`.
    uint32_t DelayAt(uint16_t address) const;

    Speccy& m_machine;
};
