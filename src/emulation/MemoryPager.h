#pragma once
// The 64 pages of 1 KB through which a machine's CPU sees memory. The model and each
// paged-in add-on describe what they show as lists of regions (MemoryMapEntry); the pager
// lays the lists over the pages in the order given, a later region winning. Unmapped
// pages read a shared block of 0xFF bytes and write into a shared sink, so a CPU access
// is always two array lookups with no test.
//
// Beside the page tables it answers which ROM and RAM page each address shows, finds
// the add-on region that holds a named page, and keeps the lists of page ids a machine
// has in use (rebuilt when its add-ons change).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulation/MemoryMap.h"
#include "foundation/PagedAddress.h"

class Peripheral;

class MemoryPager {
public:
    MemoryPager();

    // Every page unmapped, no ROM current.
    void Clear();
    // Lays `regions` over the pages, each a whole number of pages from the one that holds
    // its start; a ROM region becomes the current ROM.
    void Apply(const std::vector<MemoryMapEntry>& regions);

    uint8_t Read(uint16_t address) const { return m_readPages[address / kPageSize][address % kPageSize]; }
    void Write(uint16_t address, uint8_t value) { m_writePages[address / kPageSize][address % kPageSize] = value; }

    // Where the page reads and writes (the shared blocks when unmapped or read-only).
    const uint8_t* ReadPage(uint32_t page) const { return m_readPages[page % kPageCount]; }
    uint8_t* WritePage(uint32_t page) const { return m_writePages[page % kPageCount]; }
    uint8_t PageRomId(uint32_t page) const { return m_pageRomIds[page % kPageCount]; }
    uint8_t PageRamPage(uint32_t page) const { return m_pageRamPages[page % kPageCount]; }
    // The ROM id of the last ROM region applied, kNoPageId with none.
    uint8_t CurrentRomId() const { return m_currentRomId; }
    // Whether a page reads real data rather than the shared 0xFF block, and whether it
    // keeps what is written rather than discarding it.
    bool IsPageReadable(uint32_t page) const;
    bool IsPageWritable(uint32_t page) const;
    // Whether the page mapped at `address` carries exactly the page ids of `page`.
    bool ShowsPage(const PagedAddress& page, uint16_t address) const
    {
        const uint32_t index = address / kPageSize;
        return page.romId == m_pageRomIds[index] && page.ramPage == m_pageRamPages[index];
    }
    // Sets the page ids of `address` to those of the page mapped at its address.
    void NameMappedPage(PagedAddress& address) const
    {
        const uint32_t index = address.address / kPageSize;
        address.romId = m_pageRomIds[index];
        address.ramPage = m_pageRamPages[index];
    }

    // The region of an add-on that holds the page `address` names, at its address; null
    // when none does.
    static const MemoryMapEntry* FindAddOnRegion(std::span<Peripheral* const> addOns, const PagedAddress& address);

    // The page ids in use: the model's own, then each one the add-ons' regions name, each
    // once and sorted. Rebuilt only when `generation` (the add-on rack's) moved on.
    bool PageListsCurrent(uint32_t generation) const { return m_pageListsGeneration == generation; }
    void RebuildPageLists(uint32_t generation, std::vector<uint8_t> romIds, std::vector<uint8_t> ramPages,
                          std::span<Peripheral* const> addOns);
    const std::vector<uint8_t>& RomIdsInUse() const { return m_romIdsInUse; }
    const std::vector<uint8_t>& RamPagesInUse() const { return m_ramPagesInUse; }

private:
    std::array<const uint8_t*, kPageCount> m_readPages{};
    std::array<uint8_t*, kPageCount> m_writePages{};
    std::array<uint8_t, kPageCount> m_pageRomIds{};
    std::array<uint8_t, kPageCount> m_pageRamPages{};
    uint8_t m_currentRomId = kNoPageId;
    std::vector<uint8_t> m_romIdsInUse;
    std::vector<uint8_t> m_ramPagesInUse;
    uint32_t m_pageListsGeneration = 0;
};
