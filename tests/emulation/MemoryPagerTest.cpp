// The memory pager on its own: how lists of regions are laid over the 64 pages, what
// unmapped and read-only pages do, which page an address shows, the add-on region that
// holds a named page, and the lists of page ids in use.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "emulation/MemoryPager.h"
#include "emulation/PeripheralRack.h"
#include "TestPeripheral.h"

namespace {

using lumo::test::TestPeripheral;

constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

// ---- Laying regions over the pages -----------------------------------------------

// One region of a layout case. Its letter names it in the expected layout; kilobyte k of
// its data holds the byte k, so a page shows which kilobyte of the region it maps.
struct Region {
    char letter;
    uint16_t start;
    uint16_t size;
};

// Pages first to last (inclusive) show the region `letter`.
struct PageRun {
    uint32_t first;
    uint32_t last;
    char letter;
};

struct LayoutCase {
    const char* name;
    std::vector<Region> regions;   // in the order they are laid
    std::vector<PageRun> expected; // pages not listed stay unmapped
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class PagerLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override
    {
        for (size_t r = 0; r < m_data.size(); ++r) {
            m_data[r] = std::make_unique<std::array<uint8_t, 0x10000>>();
            for (size_t i = 0; i < m_data[r]->size(); ++i) (*m_data[r])[i] = static_cast<uint8_t>(i / kPageSize);
        }
    }

    // Region `letter` as a read-write entry over its own data; the letter is its RAM page.
    MemoryMapEntry Entry(const Region& region) const
    {
        uint8_t* data = m_data[static_cast<size_t>(region.letter - 'A')]->data();
        return {region.start, region.size, region.size, region.size,
                data,         data,        kNoPageId,   static_cast<uint8_t>(region.letter)};
    }

    // One letter per page: the region it shows, '.' for an unmapped page.
    static std::string Layout(const MemoryPager& pager)
    {
        std::string layout;
        for (uint32_t page = 0; page < kPageCount; ++page) {
            const uint8_t id = pager.PageRamPage(page);
            layout += id == kNoPageId ? '.' : static_cast<char>(id);
        }
        return layout;
    }

    static std::string Expected(const std::vector<PageRun>& runs)
    {
        std::string layout(kPageCount, '.');
        for (const PageRun& run : runs) {
            for (uint32_t page = run.first; page <= run.last; ++page) layout[page] = run.letter;
        }
        return layout;
    }

    // Every page shows the kilobyte of its region that lies there, for reads and writes;
    // a region that wrapped past 0xFFFF goes on at page 0.
    void ExpectKilobytesInPlace(MemoryPager& pager, const LayoutCase& c) const
    {
        for (uint32_t page = 0; page < kPageCount; ++page) {
            const uint8_t id = pager.PageRamPage(page);
            if (id == kNoPageId) continue;
            const Region* region = nullptr;
            for (const Region& candidate : c.regions) {
                if (candidate.letter == static_cast<char>(id)) region = &candidate;
            }
            ASSERT_NE(region, nullptr);
            const uint32_t kilobyte = (page - region->start / kPageSize) % kPageCount;
            const auto address = static_cast<uint16_t>(page * kPageSize + 7);
            EXPECT_EQ(pager.Read(address), kilobyte) << "page " << page;
            pager.Write(address, 0xEE);
            EXPECT_EQ((*m_data[static_cast<size_t>(region->letter - 'A')])[kilobyte * kPageSize + 7], 0xEE)
                << "page " << page;
        }
    }

    std::array<std::unique_ptr<std::array<uint8_t, 0x10000>>, 3> m_data;
};

// A later region wins page by page, whether the regions come in one list (the model's)
// or in lists applied one after the other (the model's, then each add-on's).
TEST_P(PagerLayout, LaterRegionsWinPageByPage)
{
    const LayoutCase& c = GetParam();
    std::vector<MemoryMapEntry> list;
    for (const Region& region : c.regions) list.push_back(Entry(region));

    MemoryPager together;
    together.Apply(list);
    EXPECT_EQ(Layout(together), Expected(c.expected));
    ExpectKilobytesInPlace(together, c);

    // Laid again, one list at a time, over a pager cleared of an earlier map.
    MemoryPager oneByOne;
    oneByOne.Apply(list);
    oneByOne.Clear();
    for (const MemoryMapEntry& entry : list) oneByOne.Apply({entry});
    EXPECT_EQ(Layout(oneByOne), Expected(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagerLayout,
    ::testing::Values(
        LayoutCase{"WholePagesFromTheStart", {{'A', 0x4000, 0x4000}}, {{16, 31, 'A'}}},
        LayoutCase{"StartInsideAPageMapsFromThatPage", {{'A', 0x2345, 0x0800}}, {{8, 9, 'A'}}},
        LayoutCase{"RemainderOfAPageMapsNothing", {{'A', 0x2000, 0x0BFF}}, {{8, 9, 'A'}}},
        LayoutCase{"UnderOnePageMapsNothing", {{'A', 0x2000, 0x03FF}}, {}},
        LayoutCase{"WrapsPastTheTopToPageZero", {{'A', 0xF000, 0x2000}}, {{60, 63, 'A'}, {0, 3, 'A'}}},
        LayoutCase{"LaterRegionCoversPartOfAnEarlier",
                   {{'A', 0x0000, 0x8000}, {'B', 0x2000, 0x0800}},
                   {{0, 7, 'A'}, {8, 9, 'B'}, {10, 31, 'A'}}},
        LayoutCase{"EarlierRegionIsCoveredWhole", {{'B', 0x2000, 0x0800}, {'A', 0x0000, 0x8000}}, {{0, 31, 'A'}}},
        LayoutCase{"WrappedRegionUnderALaterOne",
                   {{'A', 0xC000, 0x8000}, {'B', 0x0000, 0x1000}, {'C', 0xFC00, 0x0400}},
                   {{48, 62, 'A'}, {63, 63, 'C'}, {0, 3, 'B'}, {4, 15, 'A'}}}),
    kCaseName);

// ---- Unmapped, read-only and write-only pages -------------------------------------

TEST(MemoryPagerTest, UnmappedPagesReadFFAndSwallowWrites)
{
    MemoryPager pager;
    std::array<uint8_t, 0x4000> rom{};
    pager.Apply({{0x0000, 0x4000, 0x4000, 0, rom.data(), nullptr, 3, kNoPageId}});
    pager.Clear();

    for (uint32_t address = 0; address < 0x10000; address += 0x155) {
        pager.Write(static_cast<uint16_t>(address), 0x42);
        EXPECT_EQ(pager.Read(static_cast<uint16_t>(address)), 0xFF) << address;
    }
    for (uint32_t page = 0; page < kPageCount; ++page) {
        EXPECT_FALSE(pager.IsPageReadable(page)) << page;
        EXPECT_FALSE(pager.IsPageWritable(page)) << page;
        EXPECT_EQ(pager.PageRomId(page), kNoPageId) << page;
        EXPECT_EQ(pager.PageRamPage(page), kNoPageId) << page;
    }
    EXPECT_EQ(pager.CurrentRomId(), kNoPageId);
    EXPECT_EQ(rom, (std::array<uint8_t, 0x4000>{}));
}

struct AccessCase {
    const char* name;
    bool hasReadData;
    bool hasWriteData;
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class PagerAccess : public ::testing::TestWithParam<AccessCase> {};

// A region without read data reads 0xFF; one without write data keeps nothing written,
// and what it swallowed never shows through an unmapped page either.
TEST_P(PagerAccess, DataPointersDecideWhatReadsAndWritesReach)
{
    const AccessCase& c = GetParam();
    std::array<uint8_t, 0x0800> read{};
    std::array<uint8_t, 0x0800> written{};
    read.fill(0x5A);
    MemoryPager pager;
    pager.Apply({{0x8000, 0x0800, 0x0800, 0x0800, c.hasReadData ? read.data() : nullptr,
                  c.hasWriteData ? written.data() : nullptr, kNoPageId, 4}});

    pager.Write(0x8401, 0x77);
    EXPECT_EQ(pager.Read(0x8401), c.hasReadData ? 0x5A : 0xFF);
    EXPECT_EQ(written[0x0401], c.hasWriteData ? 0x77 : 0x00);
    EXPECT_EQ(read[0x0401], 0x5A);
    EXPECT_EQ(pager.IsPageReadable(33), c.hasReadData);
    EXPECT_EQ(pager.IsPageWritable(33), c.hasWriteData);
    EXPECT_EQ(pager.Read(0x0401), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Cases, PagerAccess,
                         ::testing::Values(AccessCase{"ReadWrite", true, true}, AccessCase{"ReadOnly", true, false},
                                           AccessCase{"WriteOnly", false, true}, AccessCase{"Neither", false, false}),
                         kCaseName);

// The current ROM is that of the last ROM region laid; RAM regions leave it alone.
TEST(MemoryPagerTest, CurrentRomIsTheLastRomRegionLaid)
{
    std::array<uint8_t, 0x4000> bytes{};
    const MemoryMapEntry modelRom{0x0000, 0x4000, 0x4000, 0, bytes.data(), nullptr, 3, kNoPageId};
    const MemoryMapEntry modelRam{0x4000, 0x4000, 0x4000, 0x4000, bytes.data(), bytes.data(), kNoPageId, 5};
    const MemoryMapEntry addOnRom{0x0000, 0x2000, 0x2000, 0, bytes.data(), nullptr, 9, kNoPageId};
    const MemoryMapEntry addOnRam{0x2000, 0x0400, 0x0400, 0x0400, bytes.data(), bytes.data(), kNoPageId, 8};

    MemoryPager pager;
    pager.Apply({modelRom, modelRam});
    EXPECT_EQ(pager.CurrentRomId(), 3);
    pager.Apply({addOnRom});
    EXPECT_EQ(pager.CurrentRomId(), 9);
    pager.Apply({addOnRam});
    EXPECT_EQ(pager.CurrentRomId(), 9);

    // Page 8 now shows the add-on's RAM; the model's ROM is left only above it.
    const std::vector<std::pair<uint8_t, uint8_t>> expected{
        {9, kNoPageId}, {kNoPageId, 8}, {3, kNoPageId}, {kNoPageId, 5}};
    const std::vector<std::pair<uint8_t, uint8_t>> shown{{pager.PageRomId(7), pager.PageRamPage(7)},
                                                         {pager.PageRomId(8), pager.PageRamPage(8)},
                                                         {pager.PageRomId(9), pager.PageRamPage(9)},
                                                         {pager.PageRomId(16), pager.PageRamPage(16)}};
    EXPECT_EQ(shown, expected);

    pager.Clear();
    EXPECT_EQ(pager.CurrentRomId(), kNoPageId);
}

// ---- Which page an address shows --------------------------------------------------

struct ShownPageCase {
    const char* name;
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
    bool shows;
};

void PrintTo(const ShownPageCase& c, std::ostream* out) { *out << c.name; }

class ShownPage : public ::testing::TestWithParam<ShownPageCase> {
protected:
    // Pages 0 to 15 show ROM 3 and 32 to 47 RAM page 2; the rest is unmapped.
    void SetUp() override
    {
        m_pager.Apply({{0x0000, 0x4000, 0x4000, 0, m_bytes.data(), nullptr, 3, kNoPageId},
                       {0x8000, 0x4000, 0x4000, 0x4000, m_bytes.data(), m_bytes.data(), kNoPageId, 2}});
    }

    std::array<uint8_t, 0x4000> m_bytes{};
    MemoryPager m_pager;
};

// Both page bytes must equal those of the mapped page, 0xFF matching only 0xFF. The
// page's own address does not count: the access's does.
TEST_P(ShownPage, BothPageBytesMustMatch)
{
    const ShownPageCase& c = GetParam();
    EXPECT_EQ(m_pager.ShowsPage(PagedAddress{0x4000, c.ramPage, c.romId}, c.address), c.shows);

    PagedAddress named{c.address, c.ramPage, c.romId};
    m_pager.NameMappedPage(named);
    EXPECT_EQ(named.address, c.address);
    EXPECT_EQ(named.romId, m_pager.PageRomId(c.address / kPageSize));
    EXPECT_EQ(named.ramPage, m_pager.PageRamPage(c.address / kPageSize));
    EXPECT_TRUE(m_pager.ShowsPage(named, c.address));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownPage,
                         ::testing::Values(ShownPageCase{"RomId", 0x0123, kNoPageId, 3, true},
                                           ShownPageCase{"OtherRomId", 0x0123, kNoPageId, 4, false},
                                           ShownPageCase{"RomIdWithARamPage", 0x0123, 2, 3, false},
                                           ShownPageCase{"RamPage", 0xBFFF, 2, kNoPageId, true},
                                           ShownPageCase{"OtherRamPage", 0xBFFF, 5, kNoPageId, false},
                                           ShownPageCase{"NoPageOnRam", 0x8000, kNoPageId, kNoPageId, false},
                                           ShownPageCase{"NoPageOnUnmapped", 0xC000, kNoPageId, kNoPageId, true},
                                           ShownPageCase{"RamPageOnUnmapped", 0x4000, 2, kNoPageId, false}),
                         kCaseName);

// ---- The add-on region that holds a named page -----------------------------------

struct AddOnRegionCase {
    const char* name;
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
    int device; // index of the add-on whose region is found, -1 none
    int entry;  // index of the region in its list
};

void PrintTo(const AddOnRegionCase& c, std::ostream* out) { *out << c.name; }

class AddOnRegion : public ::testing::TestWithParam<AddOnRegionCase> {
protected:
    // In ascending type order: an interface with ROM 20 and RAM page 8 at 0x2000, then a
    // board with more of RAM page 8 and ROM 21 in the top kilobyte.
    AddOnRegion()
        : m_first(nullptr, PERIPHERAL_INTERFACE1,
                  {{0x0000, 0x2000, 0x2000, 0, nullptr, nullptr, 20, kNoPageId},
                   {0x2000, 0x0800, 0x0800, 0x0800, nullptr, nullptr, kNoPageId, 8}}),
          m_second(nullptr, PERIPHERAL_MULTIFACE,
                   {{0x2000, 0x2000, 0x2000, 0x2000, nullptr, nullptr, kNoPageId, 8},
                    {0xFC00, 0x0400, 0x0400, 0, nullptr, nullptr, 21, kNoPageId}})
    {
    }

    TestPeripheral m_first;
    TestPeripheral m_second;
    std::array<Peripheral*, 2> m_addOns{&m_first, &m_second};
};

// The first region, in add-on order, that covers the address and carries the page. A
// page byte of 0xFF names no page, so it never matches a region's "no page": a byte
// meant for RAM page 5 must not land in an add-on's RAM just because neither has a ROM.
TEST_P(AddOnRegion, FindsTheRegionOfTheNamedPage)
{
    const AddOnRegionCase& c = GetParam();
    const MemoryMapEntry* found = MemoryPager::FindAddOnRegion(m_addOns, PagedAddress{c.address, c.ramPage, c.romId});
    const MemoryMapEntry* expected =
        c.device < 0 ? nullptr : &m_addOns[static_cast<size_t>(c.device)]->GetMemoryMap()[static_cast<size_t>(c.entry)];
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddOnRegion,
                         ::testing::Values(AddOnRegionCase{"RomIdInTheRegion", 0x1FFF, kNoPageId, 20, 0, 0},
                                           AddOnRegionCase{"RomIdPastTheRegion", 0x2000, kNoPageId, 20, -1, 0},
                                           AddOnRegionCase{"RamPageFirstAddOnWins", 0x2100, 8, kNoPageId, 0, 1},
                                           AddOnRegionCase{"RamPageOnlyTheSecondCovers", 0x3FFF, 8, kNoPageId, 1, 0},
                                           AddOnRegionCase{"RomIdInTheTopKilobyte", 0xFFFF, kNoPageId, 21, 1, 1},
                                           AddOnRegionCase{"NoPageGiven", 0x2100, kNoPageId, kNoPageId, -1, 0},
                                           AddOnRegionCase{"OtherRamPage", 0x2100, 5, kNoPageId, -1, 0},
                                           AddOnRegionCase{"OtherRomId", 0x0100, kNoPageId, 22, -1, 0},
                                           AddOnRegionCase{"RamPageMatchesNoRomRegion", 0x0100, 8, kNoPageId, -1, 0}),
                         kCaseName);

// ---- Page ids in use ---------------------------------------------------------------

// The model's ids, then those the add-ons' regions name (paged in or not), each once and
// sorted; "no page" is no id.
TEST(MemoryPagerTest, PageListsJoinTheModelAndTheAddOns)
{
    TestPeripheral first(nullptr, PERIPHERAL_INTERFACE1,
                         {{0x0000, 0x2000, 0x2000, 0, nullptr, nullptr, 20, kNoPageId},
                          {0x2000, 0x0800, 0x0800, 0x0800, nullptr, nullptr, kNoPageId, 9},
                          {0x4000, 0x0400, 0x0400, 0, nullptr, nullptr, 1, kNoPageId}});
    TestPeripheral second(nullptr, PERIPHERAL_MULTIFACE,
                          {{0x2000, 0x2000, 0x2000, 0x2000, nullptr, nullptr, kNoPageId, 8},
                           {0x0000, 0x2000, 0x2000, 0x2000, nullptr, nullptr, 2, 9}});
    const std::array<Peripheral*, 2> addOns{&first, &second};

    MemoryPager pager;
    pager.RebuildPageLists(7, {5, 1}, {2, 0, 1}, addOns);
    EXPECT_EQ(pager.RomIdsInUse(), (std::vector<uint8_t>{1, 2, 5, 20}));
    EXPECT_EQ(pager.RamPagesInUse(), (std::vector<uint8_t>{0, 1, 2, 8, 9}));

    // A rebuild replaces the lists rather than adding to them.
    pager.RebuildPageLists(8, {5}, {0}, {});
    EXPECT_EQ(pager.RomIdsInUse(), std::vector<uint8_t>{5});
    EXPECT_EQ(pager.RamPagesInUse(), std::vector<uint8_t>{0});
}

// The lists follow the add-on rack's generation: a new pager's lists are stale for the
// rack's first generation, current once built for it, and stale again after an attach.
TEST(MemoryPagerTest, PageListsAreCurrentUntilTheRackGenerationMoves)
{
    PeripheralRack rack;
    MemoryPager pager;
    EXPECT_FALSE(pager.PageListsCurrent(rack.Generation()));

    pager.RebuildPageLists(rack.Generation(), {3}, {0}, rack.Attached());
    EXPECT_TRUE(pager.PageListsCurrent(rack.Generation()));
    EXPECT_EQ(pager.RomIdsInUse(), std::vector<uint8_t>{3});

    rack.Insert(PERIPHERAL_INTERFACE2,
                std::make_unique<TestPeripheral>(
                    nullptr, PERIPHERAL_INTERFACE2,
                    std::vector<MemoryMapEntry>{{0x0000, 0x4000, 0x4000, 0, nullptr, nullptr, 12, kNoPageId}}));
    ASSERT_FALSE(pager.PageListsCurrent(rack.Generation()));
    pager.RebuildPageLists(rack.Generation(), {3}, {0}, rack.Attached());
    EXPECT_TRUE(pager.PageListsCurrent(rack.Generation()));
    EXPECT_EQ(pager.RomIdsInUse(), (std::vector<uint8_t>{3, 12}));
}

} // namespace
