// The Interface 2 cartridge reader: the 16 KB image from files of any size, the
// interface attached and paged in, and a cartridge program that runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/Speccy.h"
#include "peripherals/RomCartridges.h"
#include "snapshot/SnapshotFactory.h"
#include "support/RomsFolder.h"
#include "SnapshotTestHost.h"

namespace {

using lumo::test::MemorySource;
using lumo::test::SnapshotTestHost;
using Bytes = std::vector<uint8_t>;

class SnapshotROMTest : public ::testing::Test {
protected:
    LSError Read(const Bytes& file)
    {
        auto source = std::make_shared<DataSource>();
        source->bytes = file;
        return CreateSnapshotReader(FILETYPE_ROM, &host, source)->Load();
    }

    lumo::test::RomsFolder roms; // no Spectrum ROM needed: the cartridge replaces it
    SnapshotTestHost host;
};

TEST_F(SnapshotROMTest, CartridgeHolds16KPaddedWithFF)
{
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {{"one byte", 1}, {"ten bytes", 10}, {"exactly 16K", 0x4000}, {"longer than 16K", 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(c.size);
        for (size_t i = 0; i < c.size; ++i) file[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_EQ(Read(file), LS_OK);
        Machine& machine = *host.GetMachine();
        EXPECT_EQ(machine.GetMachineType(), MACHINE_ZXSPECTRUM48);
        const Peripheral* cartridge = machine.GetPeripheral(PERIPHERAL_INTERFACE2);
        ASSERT_NE(cartridge, nullptr);
        EXPECT_TRUE(cartridge->IsPagedIn());
        EXPECT_TRUE(cartridge->GetRom().custom);
        for (uint32_t address = 0; address < 0x4000; ++address) {
            const uint8_t expected = address < c.size ? file[address] : 0xFF;
            ASSERT_EQ(machine.ReadByte(static_cast<uint16_t>(address)), expected) << address;
        }
        EXPECT_EQ(host.m_loadMessages,
                  (std::vector<std::string>{"Creating machine: ZX Spectrum 48k", "ZX Interface 2 is present"}));
        host.m_loadMessages.clear();
    }
}

TEST_F(SnapshotROMTest, CartridgeProgramRunsFromAddressZero)
{
    // DI; LD A,5; OUT ($FE),A; HALT
    ASSERT_EQ(Read({0xF3, 0x3E, 0x05, 0xD3, 0xFE, 0x76}), LS_OK);
    auto& speccy = dynamic_cast<Speccy&>(*host.GetMachine());
    ASSERT_TRUE(speccy.RunFrame());
    EXPECT_EQ(speccy.GetLastPortFE(), 0x05);
    EXPECT_EQ(speccy.GetZ80()->m_halted, 1);
}

// An empty file, one that was cut short or never written, is refused as by the other
// readers, before a machine is made.
TEST_F(SnapshotROMTest, EmptyFileIsABadSize)
{
    EXPECT_EQ(Read({}), LS_SNAPSHOT_BAD_SIZE);
    EXPECT_EQ(host.GetMachine(), nullptr);
    EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{"The cartridge file is empty"});
}

TEST_F(SnapshotROMTest, NoMachineFromTheHostIsUnsupportedHardware)
{
    host.m_refuseMachines = true;
    EXPECT_EQ(Read({0x00}), LS_UNSUPPORTED_HARDWARE);
}

} // namespace
