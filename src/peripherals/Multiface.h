#pragma once
// The Multiface: a freeze button that stops any program through the non-maskable
// interrupt and lays an 8 KB ROM and 8 KB of RAM over 0x0000-0x3FFF. The Spectrum's bus
// pages it in when the CPU fetches the opcode at 0x0066; the device's own ports page it
// in and out, and let its software hide it from programs that look for it.
//
//   model 0  Multiface 1    ports with address AND 0x72 = 0x12 (0x1F out, 0x9F in)
//   model 1  Multiface 128  ports with address AND 0x72 = 0x32 (0x3F out, 0xBF in)
//   model 2  Multiface 3    ports with address AND 0x74 = 0x34 (0x3F in, 0xBF out)
//
// While a playing input recording is set to run as faithfully as possible, nothing
// pages the device: a recording made without it must replay the same instructions.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/NameTables.h"
#include "emulation/Peripheral.h"

class Machine;

class Multiface final : public Peripheral {
public:
    static constexpr int kModel1 = 0;
    static constexpr int kModel128 = 1;
    static constexpr int kModel3 = 2;
    static constexpr size_t kRomSize = 0x2000;
    static constexpr size_t kRamSize = 0x2000;

    // The model a machine gets when the caller names none: the Multiface 128 for the 128
    // and +2 (and for the 16K/48K with `multiface128For48k`, the setting
    // Multiface128For48kSpectrum), the Multiface 3 for the +2A and +3, the Multiface 1
    // otherwise.
    static int DefaultModel(MachineType type, bool multiface128For48k);

    Multiface(Machine* machine, int model);

    std::string GetName() override;
    bool MapsMemory() override { return true; }
    // Fetches the model's ROM and lays out the ROM and RAM regions.
    bool Initialise() override;
    // Pages out without re-applying the maps: the machine's reset rebuilds them after.
    void Reset() override;
    // Paging in also enables the ports of the Multiface 128 and 3.
    void SetPagedIn(bool pagedIn) override;
    bool ReadPort(uint16_t address, uint8_t* value) override;
    bool WritePort(uint16_t address, uint8_t value) override;
    void Dump(std::vector<std::string>& lines) override;

    int GetModel() const { return m_model; }
    bool IsEnabled() const { return m_enabled; }
    bool IsRedButtonDisabled() const { return m_redButtonDisabled; }
    // Snapshot restore only.
    void SetRedButtonDisabled(bool disabled) { m_redButtonDisabled = disabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    std::vector<uint8_t>& GetRam() { return m_ram; }

private:
    // An input recording is playing back and must not be disturbed.
    bool IsGated() const;
    void PageTo(bool pagedIn);

    bool ReadMultiface1(uint16_t address, uint8_t* value);
    bool ReadMultiface128(uint16_t address, uint8_t* value);
    bool ReadMultiface3(uint16_t address, uint8_t* value);
    bool ClaimsPort(uint16_t address) const;

    int m_model;
    std::vector<uint8_t> m_ram;
    bool m_redButtonDisabled = false;
    bool m_enabled;
};
