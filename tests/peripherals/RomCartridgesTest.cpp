// The ROM cartridges: the Interface 2 slot and the Currah MicroSource with its paging
// address.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "peripherals/FactoryHost.h"
#include "chips/RomCache.h"
#include "peripherals/RomCartridges.h"
#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Tests two ROM devices by what the machine reads at the addresses they cover. Both fixtures fill
// the machine's own ROM with 0xEE, so a read shows whether the device or the machine answered. The
// Interface 2 tests load images into an attached slot and page it in by hand. The MicroSource
// tests name a ROM file in the machine's config before they attach the unit, then page it through
// SetPagedIn or through accesses to 0x2BAE. SetPagedIn also rebuilds the machine's memory maps,
// while Reset leaves that to the machine.
std::vector<uint8_t> Filled(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

// ---- Interface 2 --------------------------------------------------------------------

class Interface2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine.PowerOn();
        // No cartridge image in these tests uses 0xEE, so reading it means the machine's ROM is
        // showing.
        machine.Rom().assign(0x4000, 0xEE);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use slot
        // without a null check.
        ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE2));
        slot = static_cast<Interface2*>(machine.GetPeripheral(PERIPHERAL_INTERFACE2));
    }

    FactoryHost host;
    // Declared after host, whose address it takes: members are built in this order and destroyed
    // in reverse, so the host outlives the machine.
    TestMachine machine{&host};
    // Borrowed from the machine, which hands it out in SetUp.
    Interface2* slot = nullptr;
};

TEST_F(Interface2Test, StartsAsAnEmptySlotOverTheBottom16K)
{
    EXPECT_EQ(slot->GetRom().bytes, Filled(0x4000, 0x00));
    EXPECT_EQ(slot->GetRom().romId, ROM_INTERFACE2);
    // Turns true once a cartridge image has been loaded.
    EXPECT_FALSE(slot->GetRom().custom);
    ASSERT_EQ(slot->GetMemoryMap().size(), 1u);
    const MemoryMapEntry& region = slot->GetMemoryMap()[0];
    EXPECT_EQ(region.start, 0x0000);
    EXPECT_EQ(region.size, 0x4000);
    EXPECT_EQ(region.readLength, 0x4000);
    // Even an empty slot has bytes to read, 16K of zeros, so paging it in needs no special case.
    EXPECT_NE(region.readData, nullptr);
    // Without write data the region is read-only.
    EXPECT_EQ(region.writeData, nullptr);
    EXPECT_EQ(region.romId, ROM_INTERFACE2);
    EXPECT_EQ(region.ramPage, kNoPageId);

    // No ports of its own.
    uint8_t value = 0x12;
    EXPECT_FALSE(slot->ReadPort(0x0000, &value));
    EXPECT_FALSE(slot->WritePort(0x00FE, 0x00));
    // A refused read must leave the caller's value as it was.
    EXPECT_EQ(value, 0x12);
    EXPECT_EQ(machine.ReadByte(0x0000), 0xEE); // not paged in at creation
}

TEST_F(Interface2Test, CartridgesOverwriteTheStartOfTheSlot)
{
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> images; // loaded one after the other
        // The length the ROM reports after the last load. It follows that image, while the mapped
        // region stays at 16K.
        size_t romLength;
        uint16_t splitAddress; // the last image below, the earlier contents from here
        uint8_t imageByte, restByte;
    } cases[] = {
        {"4 KB image over the empty slot", {Filled(0x1000, 0x22)}, 0x1000, 0x1000, 0x22, 0x00},
        {"short image over a full one", {Filled(0x4000, 0x11), Filled(0x1000, 0x22)}, 0x1000, 0x1000, 0x22, 0x11},
        {"long image is cut", {Filled(20000, 0x33)}, 0x4000, 0x4000, 0x33, 0x00},
        {"image after an empty one", {{}, Filled(0x0400, 0x44)}, 0x0400, 0x0400, 0x44, 0x00},
    };
    for (const auto& c : cases) {
        // These hide the fixture's host, machine and slot, so that no image from an earlier case
        // lies under the next one.
        FactoryHost host;
        TestMachine machine(&host);
        machine.PowerOn();
        ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE2));
        auto* slot = static_cast<Interface2*>(machine.GetPeripheral(PERIPHERAL_INTERFACE2));
        // An image replaces only the bytes it covers. With 0x4000 bytes of 0x11 and then 0x1000 of
        // 0x22, address 0x0FFF reads 0x22 and 0x1000 still reads 0x11. The 20000-byte image is
        // longer than the 16384-byte slot, so its last 3616 bytes are dropped.
        for (const std::vector<uint8_t>& image : c.images) slot->SetCartridgeRom(image);
        slot->SetPagedIn(true);

        EXPECT_EQ(slot->GetRom().bytes.size(), c.romLength) << c.name;
        EXPECT_TRUE(slot->GetRom().custom) << c.name;
        EXPECT_EQ(slot->GetMemoryMap()[0].size, 0x4000) << c.name;
        // The split addresses 0x0400 and 0x1000 are multiples of the step, so the first byte after
        // each split is among those read.
        for (uint32_t address = 0; address < 0x4000; address += 0x100) {
            const uint8_t expected = address < c.splitAddress ? c.imageByte : c.restByte;
            ASSERT_EQ(machine.ReadByte(static_cast<uint16_t>(address)), expected) << c.name << " at " << address;
        }
        // The first address past the region, to show that the slot ends at 16K.
        EXPECT_EQ(machine.ReadByte(0x4000), machine.GetRam()[0]) << c.name; // RAM above stays
    }
}

TEST_F(Interface2Test, PagedInCartridgeIsReadOnlyAndPagesOutToTheMachineRom)
{
    slot->SetCartridgeRom(Filled(0x4000, 0x5A));
    slot->SetPagedIn(true);
    EXPECT_EQ(machine.GetPageRomId(0), ROM_INTERFACE2);
    // The region has no write data, so this write must change nothing that can be read.
    machine.WriteByte(0x0010, 0x99);
    EXPECT_EQ(machine.ReadByte(0x0010), 0x5A);

    slot->SetPagedIn(false);
    // Seeing 0xEE and not 0x99 also shows that the write did not pass through to the machine's ROM
    // below.
    EXPECT_EQ(machine.ReadByte(0x0010), 0xEE);
    EXPECT_EQ(machine.GetPageRomId(0), TestMachine::kRomId);
}

// ---- Currah MicroSource -------------------------------------------------------------

class CurrahSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFolders();
        // The cache is reached through static calls and outlives a test, so it is emptied here and
        // in TearDown; an image loaded by one test cannot then serve another.
        RomCache::Clear();
        machine.PowerOn();
        machine.Rom().assign(0x4000, 0xEE);
    }
    void TearDown() override { RomCache::Clear(); }

    // Names `bytes`, written to a file, as the user's replacement for the unit's ROM.
    void UseRomFile(const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = folder / "source.rom";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path is handed on. Binary mode keeps the bytes from being changed
        // as line ends.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        UseRomPath(platform::FromFsPath(path));
    }
    // Names `path` as the user's replacement for the unit's ROM, as the host hands it on.
    void UseRomPath(const std::wstring& path)
    {
        // Works on a copy: one ROM entry is changed and the whole config is applied again, which
        // keeps the other settings. The tests do this before Attach, so that the unit finds the
        // file when it is created.
        MachineConfig config = machine.GetConfig();
        config.romSettings[ROM_CURRAH_USOURCE].romFile = path;
        config.romSettings[ROM_CURRAH_USOURCE].useRom = true;
        machine.ApplyConfig(config);
    }

    CurrahSource& Attach()
    {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(machine.AddPeripheral(PERIPHERAL_CURRAH_SOURCE));
        return *static_cast<CurrahSource*>(machine.GetPeripheral(PERIPHERAL_CURRAH_SOURCE));
    }

    static std::vector<uint8_t> Pattern()
    {
        std::vector<uint8_t> bytes(0x2000);
        // Because 7 is odd, the values in a run of 256 bytes all differ; then the pattern repeats.
        // Byte 0 is 1, and byte 0x0BAE is 174 * 7 + 1 = 1219, which is cut to 0xC3.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return bytes;
    }

    lumo::test::TempFolder folder;
    FactoryHost host;
    TestMachine machine{&host};
};

TEST_F(CurrahSourceTest, ShowsItsRomTwiceOverTheBottom16K)
{
    const std::vector<uint8_t> rom = Pattern();
    UseRomFile(rom);
    CurrahSource& source = Attach();

    EXPECT_EQ(source.GetRom().bytes, rom);
    EXPECT_EQ(source.GetRom().romId, ROM_CURRAH_USOURCE);
    ASSERT_EQ(source.GetMemoryMap().size(), 2u);
    for (const MemoryMapEntry& region : source.GetMemoryMap()) {
        EXPECT_EQ(region.size, 0x2000);
        EXPECT_EQ(region.readLength, 0x2000);
        // Both regions point at the same 8K, so the second is a mirror and not a copy.
        EXPECT_EQ(region.readData, source.GetRom().bytes.data());
        EXPECT_EQ(region.writeData, nullptr);
        EXPECT_EQ(region.romId, ROM_CURRAH_USOURCE);
        EXPECT_EQ(region.ramPage, kNoPageId);
    }
    EXPECT_EQ(source.GetMemoryMap()[0].start, 0x0000);
    EXPECT_EQ(source.GetMemoryMap()[1].start, 0x2000);

    source.SetPagedIn(true);
    // The step of 0x1FF shifts the low byte on each read. The first address in the upper half is
    // 17 * 0x1FF = 0x21EF, which must match rom[0x01EF].
    for (uint32_t address = 0; address < 0x4000; address += 0x1FF) {
        ASSERT_EQ(machine.ReadByte(static_cast<uint16_t>(address)), rom[address % 0x2000]) << address;
    }
    // A ROM file that was found gives the user no message.
    EXPECT_TRUE(host.m_messages.empty());
}

TEST_F(CurrahSourceTest, EveryAccessTo2BAEFlipsThePaging)
{
    const std::vector<uint8_t> rom = Pattern();
    UseRomFile(rom);
    CurrahSource& source = Attach();

    // The Spectrum's bus offers each memory read to the unit before it fetches the
    // byte, so the read that pages the ROM in already sees it.
    auto busRead = [&](uint16_t address) {
        uint8_t value = 0x77;
        const bool claimed = source.ReadPort(address, &value);
        EXPECT_EQ(value, 0x77) << "the unit leaves the bus value alone";
        return std::make_pair(claimed, machine.ReadByte(address));
    };
    // The access pages the ROM in before the fetch. 0x2BAE lies in the second copy, so the byte is
    // number 0x2BAE - 0x2000 = 0x0BAE.
    EXPECT_EQ(busRead(0x2BAE), std::make_pair(true, rom[0x0BAE]));
    EXPECT_TRUE(source.IsPagedIn());
    // The second access pages the ROM out first, so the machine's own byte is fetched.
    EXPECT_EQ(busRead(0x2BAE), std::make_pair(true, uint8_t{0xEE}));
    EXPECT_FALSE(source.IsPagedIn());

    EXPECT_TRUE(source.WritePort(0x2BAE, 0x00));
    EXPECT_TRUE(source.IsPagedIn());
    EXPECT_EQ(machine.ReadByte(0x0000), rom[0]);

    // Near misses of 0x2BAE: its neighbours, 0xABAE with bit 15 set, 0x2AAE with bit 8 clear, and
    // 0x0BAE, which shows the same ROM byte in the first copy but is not the paging address.
    const uint16_t others[] = {0x2BAF, 0x2BAD, 0xABAE, 0x2AAE, 0x0BAE, 0x00FE};
    for (uint16_t address : others) {
        uint8_t value = 0x77;
        EXPECT_FALSE(source.ReadPort(address, &value)) << address;
        EXPECT_FALSE(source.WritePort(address, 0x00)) << address;
        EXPECT_EQ(value, 0x77);
    }
    EXPECT_TRUE(source.IsPagedIn());
}

TEST_F(CurrahSourceTest, ResetPagesOutAndLeavesTheMapsToTheMachine)
{
    UseRomFile(Pattern());
    CurrahSource& source = Attach();
    source.SetPagedIn(true);

    // Reset clears the paged-in flag but does not apply the maps, so flag and maps disagree until
    // ApplyMemoryMaps runs.
    source.Reset();
    EXPECT_FALSE(source.IsPagedIn());
    EXPECT_EQ(machine.GetPageRomId(0), ROM_CURRAH_USOURCE); // until the machine rebuilds
    machine.ApplyMemoryMaps();
    EXPECT_EQ(machine.GetPageRomId(0), TestMachine::kRomId);
    EXPECT_EQ(machine.ReadByte(0x0000), 0xEE);
}

TEST_F(CurrahSourceTest, WithoutARomFileRunsOnABlankImageAndTellsTheUser)
{
    UseRomPath(platform::FromFsPath(folder / "missing.rom"));
    CurrahSource& source = Attach();

    // The blank image has the full 8K, so both regions still have bytes behind them.
    EXPECT_EQ(source.GetRom().bytes, Filled(0x2000, 0xFF));
    ASSERT_EQ(source.GetMemoryMap().size(), 2u);
    EXPECT_EQ(source.GetMemoryMap()[0].romId, source.GetRom().romId);
    source.SetPagedIn(true);
    // The last byte of the second copy. 0xFF tells the blank image from the machine's 0xEE.
    EXPECT_EQ(machine.ReadByte(0x3FFF), 0xFF);
    EXPECT_FALSE(host.m_messages.empty());
}

} // namespace
