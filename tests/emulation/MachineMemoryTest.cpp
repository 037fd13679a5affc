/*
 * Checks how the machine builds its 64 one-kilobyte pages from the model's regions and those of
 * attached peripherals, and how reads and writes go through them. The fixture prepares an add-on's
 * ROM and RAM with known bytes, and its Attach helper plugs in a device with given regions. Plain
 * accesses see what is mapped at the moment; paged ones may name a page that is attached but not
 * mapped, and report the page they used. The remaining tests cover page digests, the power-on fill
 * of RAM, logging and the tables of system variables.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::LogCapture;
using lumo::test::TestMachine;
using lumo::test::TestPeripheral;

using PageList = std::vector<std::pair<uint8_t, std::string>>;

class MachineMemoryTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_machine.PowerOn();
        // Each kilobyte holds its own number, from 0xA0 to 0xAF, so a byte read back tells which
        // one is mapped.
        for (size_t i = 0; i < m_rom.size(); ++i) m_rom[i] = static_cast<uint8_t>(0xA0 + i / 1024);
        m_ram.fill(0x11);
    }

    // Attaches a device of `type` with `regions`, optionally paged in, and applies.
    TestPeripheral& Attach(PeripheralType type, std::vector<MemoryMapEntry> regions, bool pagedIn)
    {
        // The reference is taken before the device is moved to the host. Moving the unique_ptr
        // hands over ownership but leaves the object where it is, so the reference stays good.
        auto device = std::make_unique<TestPeripheral>(&m_machine, type, std::move(regions));
        TestPeripheral& ref = *device;
        // Has to come before AddPeripheral, which asks the host for a device of this type.
        m_host.AttachDevice(type, std::move(device));
        EXPECT_TRUE(m_machine.AddPeripheral(type));
        ref.SetPagedIn(pagedIn);
        m_machine.ApplyMemoryMaps();
        return ref;
    }

    FakeHost m_host;
    TestMachine m_machine{&m_host};
    std::array<uint8_t, 0x4000> m_rom{};   // an add-on's ROM
    std::array<uint8_t, 0x2000> m_ram{};   // an add-on's RAM
};

TEST_F(MachineMemoryTest, EmptyMapReadsFFAndDiscardsWrites)
{
    m_machine.SetMemoryMap({});
    // A step one short of a kilobyte visits all 64 pages, each at a different offset. The counter
    // is 32 bits wide because a 16-bit one would wrap before reaching 0x10000 and loop forever.
    for (uint32_t address = 0; address < 0x10000; address += 0x3FF) {
        m_machine.WriteByte(static_cast<uint16_t>(address), 0x42);
        EXPECT_EQ(m_machine.ReadByte(static_cast<uint16_t>(address)), 0xFF) << address;
    }
    for (uint32_t page = 0; page < kPageCount; ++page) {
        EXPECT_EQ(m_machine.GetPageRomId(page), kNoPageId);
        EXPECT_EQ(m_machine.GetPageRamPage(page), kNoPageId);
    }
    EXPECT_EQ(m_machine.GetCurrentRomId(), kNoPageId);
}

// Which pages one region maps: only whole kilobytes from the page holding `start`,
// wrapping past 0xFFFF.
struct RegionCase {
    const char* name;
    uint16_t start;
    uint16_t size;
    // In the order of the region, not of the addresses: entry i shows the region's kilobyte i.
    std::vector<uint32_t> pages;
};

class RegionPages : public MachineMemoryTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionPages, MapsWholePagesOnly)
{
    const RegionCase& c = GetParam();
    // Filled so that every byte holds the number of its kilobyte, 0 to 63, with no value used
    // twice.
    std::vector<uint8_t> data(0x10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 1024);
    // The RAM page id 3 is a marker: the pages that report it afterwards are the ones this region
    // was mapped to.
    m_machine.SetMemoryMap({{c.start, c.size, c.size, c.size, data.data(), data.data(), kNoPageId, 3}});

    std::vector<uint32_t> mapped;
    for (uint32_t page = 0; page < kPageCount; ++page) {
        if (m_machine.GetPageRamPage(page) == 3) mapped.push_back(page);
    }
    // Only the set of pages matters at this point, and a region that wraps lists its pages out of
    // address order. The loop further down checks the order.
    std::sort(mapped.begin(), mapped.end());
    std::vector<uint32_t> expected = c.pages;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mapped, expected);

    // Page i of the region shows the region's kilobyte i, for reads and writes.
    for (size_t i = 0; i < c.pages.size(); ++i) {
        // For a start inside a page this shows the rounding: with 0x2010 the region's first byte
        // appears at 0x2000, so offset 5 of the data is read at 0x2005.
        const auto address = static_cast<uint16_t>(c.pages[i] * kPageSize + 5);
        EXPECT_EQ(m_machine.ReadByte(address), i) << address;
        m_machine.WriteByte(address, 0xEE);
        EXPECT_EQ(data[i * kPageSize + 5], 0xEE);
    }
}

// Both ends are included: Range(48, 63) gives 16 pages.
std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> pages;
    for (uint32_t page = first; page <= last; ++page) pages.push_back(page);
    return pages;
}

// Takes the first list by value so it can be extended and returned, and keeps the order, on which
// the region's kilobyte numbers depend.
std::vector<uint32_t> Join(std::vector<uint32_t> first, const std::vector<uint32_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The page count is the size divided by 0x400 with the rest dropped: 0x0600 gives one page, 0x0300
// none. The last case maps 32 pages from 48; after page 63 it goes on at page 0, which shows the
// region's kilobyte 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionPages,
    ::testing::Values(RegionCase{"PartPageRemainderDropped", 0x2000, 0x0600, {8}},
                      RegionCase{"ThreeWholePages", 0x2000, 0x0C00, {8, 9, 10}},
                      RegionCase{"UnderOneKilobyte", 0x2000, 0x0300, {}},
                      RegionCase{"StartInsideAPage", 0x2010, 0x0800, {8, 9}},
                      RegionCase{"WrapsPastTheTop", 0xC000, 0x8000, Join(Range(48, 63), Range(0, 15))}),
    [](const auto& info) { return std::string(info.param.name); });

// The ROM byte is set through Rom(), past the map, and the write through the bus must leave it
// alone. RAM begins at 0x4000, so address 0x8000 is offset 0x4000 in it.
TEST_F(MachineMemoryTest, ModelMapReadOnlyRomAndRam)
{
    m_machine.Rom()[0x0123] = 0x5A;
    m_machine.WriteByte(0x0123, 0x99);
    EXPECT_EQ(m_machine.ReadByte(0x0123), 0x5A);
    m_machine.WriteByte(0x8000, 0x99);
    EXPECT_EQ(m_machine.ReadByte(0x8000), 0x99);
    EXPECT_EQ(m_machine.GetRam()[0x4000], 0x99);
    EXPECT_EQ(m_machine.GetCurrentRomId(), TestMachine::kRomId);
    EXPECT_EQ(m_machine.GetPageRamPage(63), TestMachine::kRamPage);
}

// The low byte comes from the lower address: 0x34 at 0xFFFF and 0x12 at 0x0000 make 0x1234. The
// second read crosses from one page to the next, so its two bytes cannot be fetched through a
// single page pointer.
TEST_F(MachineMemoryTest, ReadWordWrapsPastTheTop)
{
    m_machine.WriteByte(0xFFFF, 0x34);
    m_machine.Rom()[0] = 0x12;
    EXPECT_EQ(m_machine.ReadWord(0xFFFF), 0x1234);
    EXPECT_EQ(m_machine.ReadWord(0x7FFF), m_machine.ReadByte(0x7FFF) | (m_machine.ReadByte(0x8000) << 8));
}

TEST_F(MachineMemoryTest, PagedInPeripheralOverridesTheModelUntilPagedOut)
{
    TestPeripheral& device =
        Attach(PERIPHERAL_INTERFACE2, {{0x0000, 0x4000, 0x4000, 0, m_rom.data(), nullptr, ROM_INTERFACE2, kNoPageId}}, true);
    // Address 0x0400 is in the second kilobyte of the add-on's ROM, hence 0xA0 + 1.
    EXPECT_EQ(m_machine.ReadByte(0x0400), 0xA1);
    EXPECT_EQ(m_machine.GetCurrentRomId(), ROM_INTERFACE2);
    EXPECT_EQ(m_machine.GetPageRomId(15), ROM_INTERFACE2);

    // Paging out restores the model's pages by itself; no call to ApplyMemoryMaps is made here.
    device.SetPagedIn(false);
    EXPECT_EQ(m_machine.ReadByte(0x0400), m_machine.Rom()[0x0400]);
    EXPECT_EQ(m_machine.GetCurrentRomId(), TestMachine::kRomId);
}

// Regions are applied in rising order of type id, later ones covering earlier ones. Interface 1
// fills 0x0000 to 0x3FFF and the Multiface then takes 0x2000 upwards, whichever was attached
// first.
TEST_F(MachineMemoryTest, HigherPeripheralTypeWinsWhereRegionsOverlap)
{
    std::array<uint8_t, 0x4000> other{};
    other.fill(0x77);
    // Attached in the opposite order of their type ids.
    Attach(PERIPHERAL_MULTIFACE, {{0x2000, 0x2000, 0x2000, 0x2000, m_ram.data(), m_ram.data(), kNoPageId, kRamPageMultiface}}, true);
    Attach(PERIPHERAL_INTERFACE1, {{0x0000, 0x4000, 0x4000, 0x4000, other.data(), other.data(), ROM_INTERFACE1, kNoPageId}}, true);
    EXPECT_EQ(m_machine.ReadByte(0x1000), 0x77);
    EXPECT_EQ(m_machine.ReadByte(0x2000), 0x11);
    EXPECT_EQ(m_machine.GetPageRamPage(8), kRamPageMultiface);
    // The ROM id in force is the last ROM region applied, from the lower type.
    EXPECT_EQ(m_machine.GetCurrentRomId(), ROM_INTERFACE1);
    // The ids are kept sorted, not in order of attaching, and the unused places after them hold
    // PERIPHERAL_NONE.
    EXPECT_EQ(m_machine.GetAttachedIds()[0], static_cast<uint32_t>(PERIPHERAL_INTERFACE1));
    EXPECT_EQ(m_machine.GetAttachedIds()[1], static_cast<uint32_t>(PERIPHERAL_MULTIFACE));
    EXPECT_EQ(m_machine.GetAttachedIds()[2], static_cast<uint32_t>(PERIPHERAL_NONE));
}

// Paged reads: with no page given, of a page an add-on holds (paged in or not), and of
// a page nobody provides.
struct PagedReadCase {
    const char* name;
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
    uint8_t value;
    uint8_t reportedRamPage;
    uint8_t reportedRomId;
};

class PagedRead : public MachineMemoryTest, public ::testing::WithParamInterface<PagedReadCase> {};

// Four different bytes mark the four memories, so the value read identifies its source. Both
// add-ons are attached but paged out, which means a plain read would never reach them.
TEST_P(PagedRead, ReportsThePageUsed)
{
    const PagedReadCase& c = GetParam();
    m_machine.Rom()[0x0010] = 0x3C;
    m_rom[0x0010] = 0xC3;
    m_ram[0x0010] = 0x88;
    m_machine.GetRam()[0x0010] = 0x66;
    Attach(PERIPHERAL_INTERFACE1, {{0x0000, 0x4000, 0x4000, 0, m_rom.data(), nullptr, ROM_INTERFACE1, kNoPageId}}, false);
    Attach(PERIPHERAL_MULTIFACE, {{0x2000, 0x2000, 0x2000, 0x2000, m_ram.data(), m_ram.data(), kNoPageId, kRamPageMultiface}}, false);

    // Passed by reference: it carries the wanted page in and the page actually used out, so the
    // two ids may differ afterwards.
    PagedAddress pa{c.address, c.ramPage, c.romId};
    EXPECT_EQ(m_machine.ReadPagedByte(pa), c.value);
    EXPECT_EQ(pa.address, c.address);
    EXPECT_EQ(pa.ramPage, c.reportedRamPage);
    EXPECT_EQ(pa.romId, c.reportedRomId);
}

// A page that cannot be served falls back to the current map. At 0x4010 the Multiface page is
// asked for, but its region ends at 0x3FFF, so the model's RAM answers with 0x66 and its own page
// is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagedRead,
    ::testing::Values(
        PagedReadCase{"NoPageGiven", 0x0010, kNoPageId, kNoPageId, 0x3C, kNoPageId, TestMachine::kRomId},
        PagedReadCase{"AddOnRomNotPagedIn", 0x0010, kNoPageId, ROM_INTERFACE1, 0xC3, kNoPageId, ROM_INTERFACE1},
        PagedReadCase{"AddOnRamNotPagedIn", 0x2010, kRamPageMultiface, kNoPageId, 0x88, kRamPageMultiface, kNoPageId},
        PagedReadCase{"AddressOutsideTheRegion", 0x4010, kRamPageMultiface, kNoPageId, 0x66, TestMachine::kRamPage, kNoPageId},
        PagedReadCase{"RomNobodyProvides", 0x0010, kNoPageId, ROM_ZX81, 0x3C, kNoPageId, TestMachine::kRomId}),
    [](const auto& info) { return std::string(info.param.name); });

// Paged writes. A page byte of 0xFF names no page: a write for RAM page 5 must not land
// in an add-on region just because that region has no ROM id.
struct PagedWriteCase {
    const char* name;
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
    bool landsInAddOn;
    uint8_t reportedRamPage;
    uint8_t reportedRomId;
};

class PagedWrite : public MachineMemoryTest, public ::testing::WithParamInterface<PagedWriteCase> {};

TEST_P(PagedWrite, GoesToTheNamedPageOnly)
{
    const PagedWriteCase& c = GetParam();
    // Replaces the model's map so that its RAM carries page id 5, distinct from the add-on's page
    // at the same addresses.
    m_machine.SetMemoryMap({{0x0000, 0x4000, 0x4000, 0, m_machine.Rom().data(), nullptr, TestMachine::kRomId, kNoPageId},
                            {0x4000, 0xC000, 0xC000, 0xC000, m_machine.GetRam().data(), m_machine.GetRam().data(),
                             kNoPageId, 5}});
    Attach(PERIPHERAL_MULTIFACE, {{0x4000, 0x2000, 0x2000, 0x2000, m_ram.data(), m_ram.data(), kNoPageId, kRamPageMultiface}}, false);

    // The power-on fill is pseudo-random and could already hold 0x5D here, which would look like a
    // write that landed.
    m_machine.GetRam()[c.address - 0x4000] = 0;
    PagedAddress pa{c.address, c.ramPage, c.romId};
    m_machine.WritePagedByte(pa, 0x5D);
    EXPECT_EQ(m_ram[c.address - 0x4000] == 0x5D, c.landsInAddOn);
    EXPECT_EQ(m_machine.GetRam()[c.address - 0x4000] == 0x5D, !c.landsInAddOn);
    EXPECT_EQ(pa.ramPage, c.reportedRamPage);
    EXPECT_EQ(pa.romId, c.reportedRomId);
}

// A write with no page, or with a ROM id that no region has, goes to the current map and so to RAM
// page 5. Only the Multiface's own page id reaches the add-on while it is paged out.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagedWrite,
    ::testing::Values(PagedWriteCase{"RamPageOfTheModel", 0x4100, 5, kNoPageId, false, 5, kNoPageId},
                      PagedWriteCase{"RamPageOfTheAddOn", 0x4100, kRamPageMultiface, kNoPageId, true, kRamPageMultiface, kNoPageId},
                      PagedWriteCase{"NoPageGiven", 0x4100, kNoPageId, kNoPageId, false, 5, kNoPageId},
                      PagedWriteCase{"RomIdOnlyMatchesNoAddOn", 0x4100, kNoPageId, ROM_INTERFACE1, false, 5, kNoPageId}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineMemoryTest, PagedWriteToRomIsDiscarded)
{
    const uint8_t before = m_machine.ReadByte(0x0020);
    PagedAddress pa{0x0020};
    // Adding 1 makes the value differ from the stored byte, even at 0xFF, where the cast wraps it
    // to 0, so a write that got through would be seen.
    m_machine.WritePagedByte(pa, static_cast<uint8_t>(before + 1));
    EXPECT_EQ(m_machine.ReadByte(0x0020), before);
    EXPECT_EQ(pa.romId, TestMachine::kRomId);
}

// The lists name what is attached, not what is mapped: Interface 1 is paged out here, yet its ROM
// appears after the model's.
TEST_F(MachineMemoryTest, PageListsWithDigestsAreRebuiltOnlyAfterAnAttach)
{
    PageList roms;
    m_machine.GetROMPages(roms);
    ASSERT_EQ(roms.size(), 1u);
    EXPECT_EQ(roms[0], std::make_pair(TestMachine::kRomId, utils::SHA1Hex(ByteSpan(m_machine.Rom()))));

    Attach(PERIPHERAL_INTERFACE1, {{0x0000, 0x4000, 0x4000, 0, m_rom.data(), nullptr, ROM_INTERFACE1, kNoPageId},
                                   {0x4000, 0x2000, 0x2000, 0x2000, m_ram.data(), m_ram.data(), kNoPageId, kRamPageMultiface}},
           false);
    roms.clear();
    m_machine.GetROMPages(roms);
    EXPECT_EQ(roms, (PageList{{TestMachine::kRomId, utils::SHA1Hex(ByteSpan(m_machine.Rom()))},
                              {ROM_INTERFACE1, utils::SHA1Hex(ByteSpan(m_rom.data(), m_rom.size()))}}));
    EXPECT_EQ(m_machine.GetRomIdsInUse(), (std::vector<uint8_t>{TestMachine::kRomId, ROM_INTERFACE1}));

    PageList rams;
    m_machine.GetRAMPages(rams);
    // The base gives the whole of its RAM for any page id; the add-on's own entry follows.
    EXPECT_EQ(rams, (PageList{{0, utils::SHA1Hex(ByteSpan(m_machine.GetRam()))},
                              {kRamPageMultiface, utils::SHA1Hex(ByteSpan(m_machine.GetRam()))},
                              {kRamPageMultiface, utils::SHA1Hex(ByteSpan(m_ram.data(), m_ram.size()))}}));

    // A change of the model's own ROMs does not invalidate the lists.
    m_machine.GetRoms().push_back(RomImage{std::vector<uint8_t>(16, 1), ROM_ZX81, false});
    m_machine.UpdatePageLists();
    EXPECT_EQ(m_machine.GetRomIdsInUse(), (std::vector<uint8_t>{TestMachine::kRomId, ROM_INTERFACE1}));
}

TEST_F(MachineMemoryTest, PowerOnFillIsSeededByTheHost)
{
    // One step of the generator from the seed 12345, in 32-bit unsigned arithmetic: 2644521496.
    // Each step fills two bytes, from bits 16 to 23 and then 24 to 31, so RAM begins 0xA0, 0x9D.
    const uint32_t state = 12345u * 214013u + 2531011u;
    EXPECT_EQ(m_machine.GetRam()[0], static_cast<uint8_t>(state >> 16));
    EXPECT_EQ(m_machine.GetRam()[1], static_cast<uint8_t>(state >> 24));

    // The same seed must give the same RAM and leave the generator in the same state, so that a
    // run can be repeated exactly.
    FakeHost sameSeed;
    TestMachine twin(&sameSeed);
    twin.PowerOn();
    EXPECT_EQ(twin.GetRam(), m_machine.GetRam());
    EXPECT_EQ(twin.GetRandomSeed(), m_machine.GetRandomSeed());

    FakeHost otherSeed;
    otherSeed.m_random = 54321;
    TestMachine other(&otherSeed);
    other.PowerOn();
    EXPECT_NE(other.GetRam(), m_machine.GetRam());
}

TEST_F(MachineMemoryTest, ApplyingIsLoggedWhenHardwareLoggingIsOn)
{
    // Created after SetUp, so messages from power-on are not in it.
    LogCapture log;
    m_machine.ApplyMemoryMaps();
    EXPECT_TRUE(log.Texts().empty());
    GetSettings().HardwareLogLevel = 1;
    m_machine.ApplyMemoryMaps();
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[MACH] Applying memory maps"}));
}

// Default system-variable tables by model, with Interface 1 slotted in where attached.
TEST_F(MachineMemoryTest, SystemVariableTablesFollowTheModelAndInterface1)
{
    const SystemVariable* tables[3];
    m_machine.GetSystemVariableTables(tables);
    EXPECT_EQ(tables[0], kSpectrumSystemVariables);
    EXPECT_EQ(tables[1], nullptr);

    // No regions and not paged in: being attached is enough to bring the table in, right after the
    // model's own, with a null entry closing the list.
    Attach(PERIPHERAL_INTERFACE1, {}, false);
    m_machine.GetSystemVariableTables(tables);
    EXPECT_EQ(tables[1], kInterface1SystemVariables);
    EXPECT_EQ(tables[2], nullptr);

    // Every table ends with a null row and names each row; its rows follow each other
    // in memory, none reaching into the next.
    constexpr uint32_t kKindBytes[] = {1, 2, 2, 3, 4, 5};
    for (const SystemVariable* table : {kSpectrumSystemVariables, kInterface1SystemVariables, kSpectrum128SystemVariables,
                                        kZX80SystemVariables, kZX81SystemVariables, kJupiterSystemVariables}) {
        size_t rows = 0;
        while (table[rows].name != nullptr) {
            const SystemVariable& row = table[rows];
            EXPECT_NE(row.description, nullptr);
            // Must stop the test rather than just report, because the kind is used as an index
            // into kKindBytes on the next turn.
            ASSERT_LE(row.kind, SystemVariable::kFloat);
            if (rows > 0) {
                const SystemVariable& before = table[rows - 1];
                // A row ends at its address plus count times the bytes of its kind: three 2-byte
                // values take 6 bytes. Gaps between rows are allowed, overlaps are not.
                EXPECT_LE(before.address + before.count * kKindBytes[before.kind], row.address)
                    << before.name << " reaches into " << row.name;
            }
            ++rows;
        }
        // Catches a table that holds nothing but its null row, which the loop would pass without a
        // check.
        EXPECT_GT(rows, 0u);
    }
    EXPECT_STREQ(kSpectrumSystemVariables[0].name, "KSTATE");
    // Pins a row deep in the table, so a row lost or added before it shows up even when the
    // addresses still rise.
    EXPECT_EQ(kZX81SystemVariables[41].address, 0x407D);
}

} // namespace
