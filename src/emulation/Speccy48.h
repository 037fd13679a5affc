#pragma once
// The ZX Spectrum 16K and 48K: one 16 KB ROM, no paging, and 16 or 48 KB of RAM, of
// which the lowest 16 KB (the screen's) is contended.
#include <cstdint>
#include <span>

#include "emulation/Speccy.h"

class Speccy48 final : public Speccy {
public:
    static constexpr uint32_t kRamSize = 0xC000;


    LSError PowerOn() override;
    void BuildMemoryMap() override;
    bool ReadPagedHook(PagedAddress& address, uint8_t& value) override;

    // Copies the image to the start of RAM, bypassing the page tables.
    void LoadRAMImage(std::span<const uint8_t> image) override;
    uint8_t* GetRAMPagePointer(uint8_t page) override;
    uint8_t* GetScreenMemory() override { return m_ram.data(); }
    void OnScreenWrite(uint16_t address, uint8_t value) override;
    void CaptureScreen() override;

private:
    // Types MACHINE_ZXSPECTRUM16 and MACHINE_ZXSPECTRUM48.
    Speccy48(MachineType type, MachineHostServices* host, const MachineConfig& config);
    friend std::unique_ptr<Machine> ConstructMachine(MachineType type, MachineHostServices* host,
                                                     const MachineConfig& config);
};
