/*
 * Keeps a read pointer, a write pointer and the ROM and RAM ids shown for each 1 KB page. Clear
 * points the pages at shared filler blocks and Apply lays regions over whatever is there, so a
 * fresh map needs Clear first. The region search and the id lists work from the add-ons' own
 * descriptions, not from these tables.
 */
#include "emulation/MemoryPager.h"

#include <algorithm>

#include "emulation/Peripheral.h"

namespace {

// Every unmapped page reads this block, and every read-only or unmapped page writes
// into the sink. Shared by all machines.
struct SharedPages {
    std::array<uint8_t, kPageSize> unmapped;
    std::array<uint8_t, kPageSize> sink;
};

SharedPages& Shared()
{
    // Built on first use and never deleted, so page pointers into the blocks stay valid until the
    // process ends.
    static SharedPages* pages = [] {
        auto* created = new SharedPages;
        created->unmapped.fill(0xFF);
        created->sink.fill(0);
        return created;
    }();
    return *pages;
}

bool Covers(const MemoryMapEntry& entry, uint16_t address)
{
    // The sum is 32-bit: 0xC000 plus 0x4000 gives 0x10000, so 0xFFFF still lies inside.
    return entry.start <= address && address < uint32_t{entry.start} + entry.size;
}

void AddOnce(std::vector<uint8_t>& list, uint8_t id)
{
    if (id != kNoPageId && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

} // namespace

MemoryPager::MemoryPager()
{
    Clear();
}

void MemoryPager::Clear()
{
    SharedPages& shared = Shared();
    m_readPages.fill(shared.unmapped.data());
    m_writePages.fill(shared.sink.data());
    m_pageRomIds.fill(kNoPageId);
    m_pageRamPages.fill(kNoPageId);
    m_currentRomId = kNoPageId;
}

void MemoryPager::Apply(const std::vector<MemoryMapEntry>& regions)
{
    SharedPages& shared = Shared();
    for (const MemoryMapEntry& entry : regions) {
        const uint32_t firstPage = entry.start / kPageSize;
        for (uint32_t i = 0; i < entry.size / kPageSize; ++i) {
            // Start 0x2000 with size 0x2000 fills pages 8 to 15; the modulo turns page 64 into 0.
            const uint32_t page = (firstPage + i) % kPageCount;
            m_readPages[page] = entry.readData != nullptr ? entry.readData + i * kPageSize : shared.unmapped.data();
            m_writePages[page] = entry.writeData != nullptr ? entry.writeData + i * kPageSize : shared.sink.data();
            m_pageRomIds[page] = entry.romId;
            m_pageRamPages[page] = entry.ramPage;
            // A region without a ROM id leaves this alone, even when it covers the ROM's pages.
            if (entry.romId != kNoPageId) m_currentRomId = entry.romId;
        }
    }
}

bool MemoryPager::IsPageReadable(uint32_t page) const
{
    // Compares addresses, not contents: mapped memory full of 0xFF still counts as readable.
    return m_readPages[page % kPageCount] != Shared().unmapped.data();
}

bool MemoryPager::IsPageWritable(uint32_t page) const
{
    return m_writePages[page % kPageCount] != Shared().sink.data();
}

// Searches devices whether paged in or not; the first match wins. The result points into the
// device's own list, so it lasts only while that list is unchanged.
const MemoryMapEntry* MemoryPager::FindAddOnRegion(std::span<Peripheral* const> addOns, const PagedAddress& pa)
{
    for (const Peripheral* device : addOns) {
        for (const MemoryMapEntry& entry : device->GetMemoryMap()) {
            // A page byte of 0xFF names no page, so it never matches an entry's "no
            // page": a byte meant for a RAM page must not land in an add-on's region
            // that merely has no ROM id.
            const bool samePage = (pa.romId != kNoPageId && pa.romId == entry.romId) ||
                                  (pa.ramPage != kNoPageId && pa.ramPage == entry.ramPage);
            if (samePage && Covers(entry, pa.address)) return &entry;
        }
    }
    return nullptr;
}

void MemoryPager::RebuildPageLists(uint32_t generation, std::vector<uint8_t> romIds, std::vector<uint8_t> ramPages,
                                   std::span<Peripheral* const> addOns)
{
    m_pageListsGeneration = generation;
    // The model's ids are taken as given; only add-on ids are checked for duplicates and
    // kNoPageId.
    m_romIdsInUse = std::move(romIds);
    m_ramPagesInUse = std::move(ramPages);
    for (const Peripheral* device : addOns) {
        for (const MemoryMapEntry& entry : device->GetMemoryMap()) {
            AddOnce(m_romIdsInUse, entry.romId);
            AddOnce(m_ramPagesInUse, entry.ramPage);
        }
    }
    std::sort(m_romIdsInUse.begin(), m_romIdsInUse.end());
    std::sort(m_ramPagesInUse.begin(), m_ramPagesInUse.end());
}
