#include "emulation/Peripheral.h"

#include "emulation/Machine.h"

void Peripheral::SetPagedIn(bool pagedIn)
{
    if (pagedIn == m_pagedIn) return;
    m_pagedIn = pagedIn;
    m_machine->ApplyMemoryMaps();
}

void Peripheral::DescribeState(std::vector<std::string>& lines)
{
    lines.push_back(GetName());
    if (MapsMemory()) lines.push_back(std::string("  Paged in: ") + (m_pagedIn ? "true" : "false"));
    Dump(lines);
}
