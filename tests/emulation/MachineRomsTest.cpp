// A machine fetches its ROM images from the ROM cache; every ROM file that cannot be
// read is put to the user once, so a machine built on a blank ROM does not fail
// silently.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"
#include "support/RomsFolder.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::RomsFolder;
using lumo::test::TestMachine;

using Messages = std::vector<std::pair<std::string, int>>;

std::string Message(const std::filesystem::path& path)
{
    return "Unable to read ROM file \"" + utils::WideToUtf8(platform::FromFsPath(path)) + "\"";
}

TEST(MachineRomsTest, MissingRomIsReportedOnceAsAnError)
{
    RomsFolder roms;
    FakeHost host;
    TestMachine machine(&host);

    RomImage image;
    ASSERT_TRUE(machine.FetchRom(ROM_JUPITERACE, image));
    EXPECT_EQ(image.bytes, std::vector<uint8_t>(8192, 0xFF));
    EXPECT_EQ(host.m_messages, (Messages{{Message(roms.RomsPath() / "ace.rom"), 2}}));

    // A second machine gets the same blank image without another message.
    FakeHost secondHost;
    TestMachine second(&secondHost);
    ASSERT_TRUE(second.FetchRom(ROM_JUPITERACE, image));
    EXPECT_TRUE(secondHost.m_messages.empty());
}

TEST(MachineRomsTest, FailedReplacementIsAWarningWhenTheStockRomServes)
{
    RomsFolder roms;
    roms.Write("zx81.rom", std::vector<uint8_t>(8192, 0x11));
    MachineConfig config;
    RomSetting& setting = config.romSettings[ROM_ZX81];
    setting.useRom = true;
    setting.romFile = roms.WriteElsewhere("short.rom", std::vector<uint8_t>(100, 0x22));
    FakeHost host;
    TestMachine machine(&host, MACHINE_ZXSPECTRUM48, config);

    RomImage image;
    ASSERT_TRUE(machine.FetchRom(ROM_ZX81, image));
    EXPECT_EQ(image.bytes, std::vector<uint8_t>(8192, 0x11));
    EXPECT_EQ(image.romId, ROM_ZX81);
    EXPECT_EQ(host.m_messages, (Messages{{Message(roms.Base() / "short.rom"), 1}}));
}

TEST(MachineRomsTest, ReadableRomQueuesNothing)
{
    RomsFolder roms;
    roms.Write("zx80.rom", std::vector<uint8_t>(4096, 0x33));
    FakeHost host;
    TestMachine machine(&host);
    RomImage image;
    ASSERT_TRUE(machine.FetchRom(ROM_ZX80, image));
    EXPECT_EQ(image.romId, ROM_ZX80);
    EXPECT_TRUE(host.m_messages.empty());
}

} // namespace
