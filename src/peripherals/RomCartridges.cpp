#include "peripherals/RomCartridges.h"

#include <algorithm>

#include "emulation/Machine.h"
#include "foundation/NameTables.h"

// ---- Interface2 ---------------------------------------------------------------------

Interface2::Interface2(Machine* machine) : Peripheral(machine, PERIPHERAL_INTERFACE2)
{
    m_rom = RomImage{std::vector<uint8_t>(kCartridgeSize, 0), ROM_INTERFACE2, false};
    m_memoryMap.push_back(MemoryMapEntry{0x0000, kCartridgeSize, kCartridgeSize, 0, m_cartridge.data(), nullptr,
                                         ROM_INTERFACE2, kNoPageId});
}

void Interface2::SetCartridgeRom(const std::vector<uint8_t>& image)
{
    // Every image is taken, an empty one too: refusing all later images once the ROM
    // bytes are empty would drop the next cartridge a user loads.
    const size_t length = std::min(image.size(), kCartridgeSize);
    m_rom.bytes.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    std::copy_n(image.begin(), length, m_cartridge.begin());
    m_rom.custom = true;
}

// ---- CurrahSource -------------------------------------------------------------------

bool CurrahSource::Initialise()
{
    m_machine->FetchRom(ROM_CURRAH_USOURCE, m_rom);
    // The cache always hands out the catalogue length; the regions below read that
    // much, so make sure of it.
    m_rom.bytes.resize(kRomSize, 0xFF);
    const uint8_t* rom = m_rom.bytes.data();
    m_memoryMap = {
        MemoryMapEntry{0x0000, kRomSize, kRomSize, 0, rom, nullptr, m_rom.romId, kNoPageId},
        MemoryMapEntry{0x2000, kRomSize, kRomSize, 0, rom, nullptr, m_rom.romId, kNoPageId},
    };
    m_initialised = true;
    return true;
}

bool CurrahSource::Toggle(uint16_t address)
{
    if (address != kToggleAddress) return false;
    m_pagedIn = !m_pagedIn;
    m_machine->ApplyMemoryMaps();
    return true;
}
