#pragma once
// The Z80 as the Jupiter ACE sees it: no contention, memory straight through the page
// tables, 4 T-states for every port access. The ETI Colour Video board listens to the
// memory writes of the character screen. Breakpoints see every access.
#include <cstdint>

#include "emulation/z80/Z80.h"

class Jupiter;

class JupiterZ80 final : public zude80::Z80 {
public:
    static constexpr uint32_t kPortTstates = 4;

    explicit JupiterZ80(Jupiter& machine) : m_machine(machine) { m_bus.chargesCycles = true; }

    void BeforeFetch(uint16_t pc) override;
    void OnHalt(uint16_t address) override;
    uint8_t ReadMemory(uint16_t address) override;
    void WriteMemory(uint16_t address, uint8_t value) override;
    uint8_t ReadPort(uint16_t port) override;
    void WritePort(uint16_t port, uint8_t value) override;

    // Takes the character screen's writes out of the fast bus while the ETI board listens.
    void KeepWatchedPages();

private:
    Jupiter& m_machine;
};
