#pragma once
// The Z80 as a Spectrum sees it. Every bus cycle of the processor comes through here:
// cycles over contended memory are stretched by the ULA's delay for the T-state they
// start at, port cycles get the ULA's I/O contention, memory goes through the machine's
// page tables and ports through the machine's port chain, screen writes keep the
// display frame in step with the beam, and the opcode fetches that page add-on ROMs in
// and out reach Interface 1 and the Multiface. Breakpoints see every access.
#include <cstdint>

#include "emulation/z80/Z80.h"

class Speccy;

class SpecZ80 final : public zude80::Z80 {
public:
    explicit SpecZ80(Speccy& machine) : m_machine(machine) {}

    void AddMemoryCycles(uint32_t tstates, uint16_t address) override;
    void AddIdleCycles(uint32_t tstates, uint16_t address) override;
    // Execute, di/halt and int_retriggered breakpoints.
    void BeforeFetch(uint16_t pc) override;
    void OnHalt(uint16_t address) override;
    void AfterInterrupt() override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // On: every cycle charged over a contended bank is delayed (16K to +2). Off: only
    // cycles that move memory data are, and I/O never is (+2A/+3).
    bool m_contendEveryCycle = true;

private:
    // The machine's delay for a cycle starting now over `address`.
    uint32_t DelayAt(uint16_t address) const;

    Speccy& m_machine;
};
