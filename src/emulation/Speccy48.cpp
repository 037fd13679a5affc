/*
 * Sets up a fixed memory map and keeps the captured picture in step with screen writes. RAM is one
 * 48 KB block starting at 0x4000, and kRamBanks gives its three banks page numbers so that paged
 * addresses can be resolved as well. PowerOn sets m_ramTop, which decides how many of those banks
 * BuildMemoryMap exposes. CaptureScreen copies the whole screen, and OnScreenWrite then patches
 * m_display ahead of the beam.
 */
#include "emulation/Speccy48.h"

#include <algorithm>

namespace {
// RAM page of each 16 KB bank from 0x4000 up, and its offset in m_ram.
struct RamBank {
    uint16_t address;
    uint8_t page;
};
constexpr RamBank kRamBanks[] = {{0x4000, 5}, {0x8000, 2}, {0xC000, 0}};

} // namespace

Speccy48::Speccy48(MachineType type, MachineHostServices* host, const MachineConfig& config)
    : Speccy(type, host, config)
{
    m_pageC000 = 0;
    m_ram.assign(kRamSize, 0);
}

LSError Speccy48::PowerOn()
{
    m_roms.assign(1, RomImage{});
    FetchRom(ROM_ZXSPECTRUM48, m_roms[0]);
    m_ramTop = m_machineType == MACHINE_ZXSPECTRUM16 ? 0x7FFF : 0xFFFF;
    SetupTimings();
    m_contendedBanks.fill(false);
    // Entries cover 8 KB each, so 2 and 3 are 0x4000 to 0x7FFF.
    m_contendedBanks[2] = m_contendedBanks[3] = true;
    ResetFrameState();
    Reset();
    FillRamFromSeed();
    return LS_OK;
}

void Speccy48::BuildMemoryMap()
{
    const RomImage& rom = m_roms[0];
    m_memoryMap.clear();
    m_memoryMap.push_back({0x0000, 0x4000, static_cast<uint16_t>(std::min<size_t>(rom.bytes.size(), 0x4000)), 0,
                           rom.bytes.data(), nullptr, rom.romId, kNoPageId});
    for (const RamBank& bank : kRamBanks) {
        // With m_ramTop at 0x7FFF the banks at 0x8000 and 0xC000 stay unmapped, though m_ram still
        // holds their bytes; with 0xFFFF all three are mapped.
        if (bank.address >= m_ramTop) continue;
        uint8_t* bytes = m_ram.data() + (bank.address - 0x4000);
        m_memoryMap.push_back({bank.address, 0x4000, 0x4000, 0x4000, bytes, bytes, kNoPageId, bank.page});
    }
    ApplyMemoryMaps();
}

uint8_t* Speccy48::GetRAMPagePointer(uint8_t page)
{
    for (const RamBank& bank : kRamBanks) {
        if (bank.page == page) return m_ram.data() + (bank.address - 0x4000);
    }
    return nullptr;
}

void Speccy48::LoadRAMImage(std::span<const uint8_t> image)
{
    // A longer image is cut to the size of RAM, and a shorter one leaves the rest as it was.
    std::copy_n(image.begin(), std::min(image.size(), m_ram.size()), m_ram.begin());
}

bool Speccy48::ReadPagedHook(PagedAddress& address, uint8_t& value)
{
    if (address.ramPage != kNoPageId && address.address >= 0x4000) {
        if (const uint8_t* page = GetRAMPagePointer(address.ramPage)) {
            // Only the offset within the page counts: page 2 with 0xC005 reads the byte that the
            // CPU sees at 0x8005.
            value = page[address.address & 0x3FFF];
            address.romId = kNoPageId;
            return true;
        }
    }
    if (address.romId != kNoPageId && address.address < 0x4000 && address.romId == m_roms[0].romId) {
        value = m_roms[0].bytes[address.address];
        address.ramPage = kNoPageId;
        return true;
    }
    return false;
}

void Speccy48::CaptureScreen()
{
    CopyScreen(m_display, GetScreenMemory());
    m_displayChanged = true;
}

void Speccy48::OnScreenWrite(uint16_t address, uint8_t value)
{
    // The line buffer takes the write only where the beam has not fetched the byte yet.
    const BeamPosition beam = BeamAt(m_cpu.m_tstates);
    const int32_t column = address & 31;
    if (address < 0x5800) {
        const int32_t y = ((address >> 8) & 7) | (((address >> 5) & 7) << 3) | (((address - 0x4000) >> 11) << 6);
        if (beam.line < y || (beam.line == y && column >= beam.column)) m_display.Line(y)[column] = value;
        return;
    }
    const int32_t firstLine = ((address - 0x5800) / 32) * 8;
    if (beam.line > firstLine + 8) return;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t y = firstLine + i;
        if (beam.line < y || (beam.line == y && column >= beam.column)) {
            m_display.Line(y)[SpeccyDisplayFrame::kAttributeOffset + column] = value;
        }
    }
}
