/*
 * Shared behaviour of add-on devices: paging that triggers a remap, ROM replacement and state
 * lines.
 */
#include "emulation/Peripheral.h"

#include <algorithm>

#include "emulation/Machine.h"

void Peripheral::SetPagedIn(bool pagedIn)
{
    if (pagedIn == m_pagedIn) return;
    // Set before the remap, which lays the regions of paged-in devices.
    m_pagedIn = pagedIn;
    m_machine->ApplyMemoryMaps();
}

void Peripheral::ReplaceRomImage(const std::vector<uint8_t>& bytes)
{
    if (m_rom.bytes.empty()) return;
    // In place: the device's memory regions point into the image.
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_rom.bytes.size()), m_rom.bytes.begin());
    m_rom.custom = true;
}

void Peripheral::DescribeState(std::vector<std::string>& lines)
{
    lines.push_back(GetName());
    if (MapsMemory()) lines.push_back(std::string("  Paged in: ") + (m_pagedIn ? "true" : "false"));
    Dump(lines);
}
