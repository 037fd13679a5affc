#pragma once
// An add-on with a list of regions of its own, for the paging tests. It may belong to
// no machine (null) when a test drives the memory pager alone.
#include <utility>
#include <vector>

#include "emulation/Peripheral.h"

namespace lumo::test {

class TestPeripheral final : public Peripheral {
public:
    TestPeripheral(Machine* machine, PeripheralType type, std::vector<MemoryMapEntry> regions)
        : Peripheral(machine, type)
    {
        m_memoryMap = std::move(regions);
    }
    bool MapsMemory() override { return !m_memoryMap.empty(); }
};

} // namespace lumo::test
