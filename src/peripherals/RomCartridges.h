#pragma once
// The add-ons that lay a ROM over the bottom 16 KB of a Spectrum: the ZX Interface 2
// cartridge slot and the Currah MicroSource.
#include <array>
#include <cstdint>
#include <vector>

#include "emulation/Peripheral.h"

class Machine;

// The cartridge slot. Its region reads a 16 KB buffer that starts as zeros; a loaded
// cartridge is written over the start of the buffer. It has no ports: the cartridge
// reader pages it in.
class Interface2 final : public Peripheral {
public:
    static constexpr size_t kCartridgeSize = 0x4000;

    explicit Interface2(Machine* machine);

    bool MapsMemory() override { return true; }
    // Puts a cartridge image (at most 16 KB of it) into the slot and marks the ROM
    // custom. A shorter image leaves the rest of the buffer as it was.
    void SetCartridgeRom(const std::vector<uint8_t>& image);

private:
    std::array<uint8_t, kCartridgeSize> m_cartridge{};
};

// An 8 KB ROM, shown twice over 0x0000-0x3FFF while paged in. Any access to address
// 0x2BAE, in memory or as a port read, flips the paging; the Spectrum's bus routes
// every memory access to it for that.
class CurrahSource final : public Peripheral {
public:
    static constexpr uint16_t kToggleAddress = 0x2BAE;
    static constexpr size_t kRomSize = 0x2000;

    explicit CurrahSource(Machine* machine) : Peripheral(machine, PERIPHERAL_CURRAH_SOURCE) {}

    bool MapsMemory() override { return true; }
    // Fetches the ROM from the ROM cache and lays out its two regions.
    bool Initialise() override;
    // Pages out without re-applying the maps: the machine's reset rebuilds them after.
    void Reset() override { m_pagedIn = false; }
    bool ReadPort(uint16_t address, uint8_t* /*value*/) override { return Toggle(address); }
    bool WritePort(uint16_t address, uint8_t /*value*/) override { return Toggle(address); }

private:
    bool Toggle(uint16_t address);
};
