// Interface 1: attaching with its drives, the ROM over the bottom 16 KB, the three ports,
// the motor chain, inserting cartridges, and the real ROM cataloguing a real cartridge.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulation/MachineFactory.h"
#include "emulation/Speccy48.h"
#include "emulation/SpeccyTestSupport.h" // the emulation tests' Spectrum helpers
#include "emulation/TestMachine.h"       // the emulation tests' minimal model
#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "peripherals/FactoryHost.h"
#include "peripherals/Interface1.h"
#include "peripherals/Microdrive.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::FactoryHost;
using lumo::test::RomsFolder;
using lumo::test::TestMachine;

using Notifications = std::vector<std::pair<int, int>>;

constexpr uint16_t kDataPort = 0xE7;
// Writes set the motor chain's data and clock lines and the serial enable bit; reads give the
// drive status.
constexpr uint16_t kControlPort = 0xEF;
constexpr uint16_t kSerialPort = 0xF7;
constexpr uint8_t kDataHigh = 0x01;  // comms data, active low for the motor
// The motors shift when this bit goes from 1 to 0, not while it stays at either level.
constexpr uint8_t kClockHigh = 0x02;

std::vector<uint8_t> RomPattern()
{
    std::vector<uint8_t> rom(Interface1::kRomSize);
    // The pattern starts at 0x5A and repeats every 256 bytes, so it tells apart the bytes within
    // such a block but not one block from another.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i ^ 0x5A);
    return rom;
}

// Builds a cartridge image of 543-byte sectors. Adding the sector number keeps the sectors from
// simply continuing the count: byte 543 becomes 1 + 543 = 544, stored as 0x20. The first sector
// starts with 0, 1, 2 and so on, which the head tests rely on. One trailing 0x01 after the sectors
// makes the cartridge write-protected.
std::vector<uint8_t> Cartridge(size_t sectors, std::vector<uint8_t> trailing = {})
{
    std::vector<uint8_t> file(sectors * 543, 0x00);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i / 543 + i);
    file.insert(file.end(), trailing.begin(), trailing.end());
    return file;
}

class Interface1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        roms.Write("if1-2.rom", RomPattern());
        machine.PowerOn();
        // 0xEE marks the machine's own ROM, so a read at address 0 tells it from the interface's,
        // which starts with 0x5A. The map is built again afterwards because the assignment can
        // move the ROM's bytes.
        machine.Rom().assign(0x4000, 0xEE);
        machine.BuildMemoryMap();
    }

    // Without a count the number of drives comes from the settings. The machine keeps the device,
    // and the pointer returned is for use only while the machine lives.
    Interface1* Attach(std::optional<uint32_t> drives = std::nullopt)
    {
        EXPECT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE1, drives));
        return static_cast<Interface1*>(machine.GetPeripheral(PERIPHERAL_INTERFACE1));
    }

    std::shared_ptr<DataSource> File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // An existing file of the same name is overwritten, which lets the loops below reuse one
        // name. The stream is a temporary, so the bytes are written and the file closed before the
        // DataSource is made.
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return std::make_shared<DataSource>(path.string());
    }

    uint8_t Read(Interface1& device, uint16_t port)
    {
        // For ports the device must claim; a refused read fails the test but still returns 0xFF.
        uint8_t value = 0xFF;
        EXPECT_TRUE(device.ReadPort(port, &value));
        return value;
    }

    // One pulse of the comms clock: the motors shift along and drive 1 starts when
    // `startDrive1` is set.
    void ClockMotors(Interface1& device, bool startDrive1)
    {
        // The data line is active low. A start writes 0x02 and then 0x00, any other pulse 0x03 and
        // then 0x01; the second write makes the falling edge that shifts the motors.
        const uint8_t data = startDrive1 ? 0 : kDataHigh;
        device.WritePort(kControlPort, static_cast<uint8_t>(data | kClockHigh));
        device.WritePort(kControlPort, data);
    }

    RomsFolder roms; // first: it restores the settings and the ROM cache last
    lumo::test::TempFolder folder;
    FactoryHost host;
    TestMachine machine{&host};
};

// ---- Attaching -----------------------------------------------------------------------

TEST_F(Interface1Test, TheDriveCountComesFromTheSnapshotOrTheSettings)
{
    // A count from the snapshot replaces the setting even when it cannot be used: 9 gives no
    // drives, not the 3 of the setting. A negative one arrives as a huge unsigned number and is
    // treated the same way.
    const struct {
        const char* name;
        std::optional<uint32_t> variant;
        int setting;
        int drives;
    } cases[] = {
        {"setting", std::nullopt, 3, 3},
        {"no drives by setting", std::nullopt, 0, 0},
        {"snapshot's count wins", 8u, 3, 8},
        {"above eight: none", 9u, 3, 0},
        {"negative from a snapshot: none", static_cast<uint32_t>(-1), 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactoryHost ownHost;
        TestMachine ownMachine(&ownHost);
        ownMachine.PowerOn();
        // The setting has to be turned into a machine configuration and applied before the
        // interface is attached, as the drives are made then.
        GetSettings().IF1Microdrives = c.setting;
        ownMachine.ApplyConfig(lumo::test::ConfigFromSettings());
        ASSERT_TRUE(ownMachine.AddPeripheral(PERIPHERAL_INTERFACE1, c.variant));
        auto* device = static_cast<Interface1*>(ownMachine.GetPeripheral(PERIPHERAL_INTERFACE1));
        EXPECT_EQ(device->GetMicrodriveCount(), c.drives);
        // Units count from 1, and asking for the one after the last gives null.
        for (int unit = 1; unit <= c.drives; ++unit) EXPECT_EQ(device->GetMicrodrive(unit)->GetUnit(), unit);
        EXPECT_EQ(device->GetMicrodrive(c.drives + 1), nullptr);
    }
}

TEST_F(Interface1Test, DescribesItsDrives)
{
    Interface1* device = Attach(2u);
    ASSERT_EQ(device->GetMicrodrive(2)->InsertCartridge(File("a.mdr", Cartridge(2)), false), LS_OK);
    std::vector<std::string> lines;
    device->DescribeState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ZX Interface 1",
                         "  Paged in: false",
                         "  Microdrives Present:",
                         "    Microdrive #1 - Has Power: false, Has Cart: false",
                         "    Microdrive #2 - Has Power: false, Has Cart: true",
                     }));
}

TEST_F(Interface1Test, ItsRomShowsTwiceOverTheBottom16KWhilePagedIn)
{
    Interface1* device = Attach();
    EXPECT_EQ(device->GetRom().romId, ROM_INTERFACE1);
    // Attaching alone does not show the interface's ROM; the machine's own is still there until
    // the device is paged in.
    EXPECT_EQ(machine.ReadByte(0x0000), 0xEE);

    device->SetPagedIn(true);
    const std::vector<uint8_t> rom = RomPattern();
    // The ROM is 8 KB long, so the second half of the area repeats the first: 0x3234 reads the
    // byte at 0x1234. Paging in takes effect at once, with no further call to apply the map.
    for (uint16_t address : {0x0000, 0x1234, 0x1FFF, 0x2000, 0x3234, 0x3FFF}) {
        EXPECT_EQ(machine.ReadByte(address), rom[address & 0x1FFF]) << address;
    }
    EXPECT_EQ(machine.GetPageRomId(0x2000 / kPageSize), ROM_INTERFACE1);
    machine.WriteByte(0x0000, 0x00);
    EXPECT_EQ(machine.ReadByte(0x0000), rom[0]) << "the ROM is not writable";

    device->Reset();
    EXPECT_FALSE(device->IsPagedIn());
}

TEST_F(Interface1Test, DriveCountsOutsideZeroToEightChangeNoDrive)
{
    Interface1* device = Attach(2u);
    ASSERT_EQ(device->GetMicrodrive(1)->InsertCartridge(File("a.mdr", Cartridge(2)), false), LS_OK);
    // A refused count must be rejected before any drive is touched, or the cartridge in drive 1
    // would be lost.
    for (int count : {-1, 9, -100}) {
        EXPECT_FALSE(device->SetMicrodriveCount(count)) << count;
        EXPECT_EQ(device->GetMicrodriveCount(), 2);
        EXPECT_TRUE(device->GetMicrodrive(1)->HasCartridge());
    }
    EXPECT_TRUE(device->SetMicrodriveCount(1));
    EXPECT_FALSE(device->GetMicrodrive(1)->HasCartridge()) << "every slot gets a new, empty drive";
}

// Only a cartridge the user put in goes back to its file; one that a script package put
// in, or a snapshot carried, keeps its changes in memory.
TEST_F(Interface1Test, ReplacedDrivesWriteBackOnlyTheUsersChangedCartridges)
{
    const struct {
        CartridgeOrigin origin;
        bool writtenBack;
    } cases[] = {
        {CartridgeOrigin::UserFile, true},
        {CartridgeOrigin::Untrusted, false},
        {CartridgeOrigin::Embedded, false},
    };
    Interface1* device = Attach(1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.origin));
        // The round before ended with no drives, so a new empty one is needed for each origin.
        ASSERT_TRUE(device->SetMicrodriveCount(1));
        const std::vector<uint8_t> original = Cartridge(2);
        std::shared_ptr<DataSource> source = File("keep.mdr", original);
        // Kept so that the file can be read again once the drive and its cartridge are gone.
        const std::wstring path = source->path;
        ASSERT_EQ(device->InsertCartridge(source, c.origin), LS_OK);
        // Writing needs a running motor. The ten zeros and two 0xFF bytes form the preamble and
        // are not stored, so 0x42 is the first byte to reach the image and lands at position 0,
        // where the original has 0x00.
        ClockMotors(*device, true);
        for (int i = 0; i < 10; ++i) device->WritePort(kDataPort, 0x00);
        device->WritePort(kDataPort, 0xFF);
        device->WritePort(kDataPort, 0xFF);
        device->WritePort(kDataPort, 0x42);
        EXPECT_TRUE(device->GetMicrodrive(1)->IsModified());
        ClockMotors(*device, false);

        // Removing the drive is what triggers the write-back, so the file is compared only after
        // this. For the other two origins it must still hold the original bytes.
        EXPECT_TRUE(device->SetMicrodriveCount(0));
        std::vector<uint8_t> expected = original;
        if (c.writtenBack) expected[0] = 0x42;
        std::vector<uint8_t> written;
        ASSERT_TRUE(utils::ReadFileBytes(path, written));
        EXPECT_EQ(written, expected);
    }
}

// ---- Ports ---------------------------------------------------------------------------

TEST_F(Interface1Test, ClaimsItsThreePortsByAddressBitsThreeAndFour)
{
    Interface1* device = Attach();
    // A port is claimed unless bits 3 and 4 are both 1. 0xE7 has both at 0, 0xEF only bit 3 set
    // and 0xF7 only bit 4, whereas 0xFF, 0xFE, 0x1F and 0xFD have both. The other bits are
    // ignored, so 0x0000 counts as well.
    const struct {
        uint16_t port;
        bool claimed;
    } cases[] = {
        {0x00E7, true}, {0xFFE7, true}, {0x00EF, true}, {0x00F7, true}, {0x0000, true},
        {0x00FF, false}, {0x00FE, false}, {0x001F, false}, {0x00FD, false},
    };
    for (const auto& c : cases) {
        uint8_t value = 0x12;
        EXPECT_EQ(device->ReadPort(c.port, &value), c.claimed) << c.port;
        if (!c.claimed) {
            EXPECT_EQ(value, 0x12) << c.port;
        }
        EXPECT_EQ(device->WritePort(c.port, 0xFF), c.claimed) << c.port;
    }
}

TEST_F(Interface1Test, TheMotorMovesAlongTheChainAndIsAnnounced)
{
    Interface1* device = Attach(2u);
    // Removes whatever attaching announced, so the lists below hold motor events alone. The second
    // number of each is the running drive, with 0 for none.
    host.m_notifications.clear();

    ClockMotors(*device, true);
    EXPECT_TRUE(device->GetMicrodrive(1)->IsMotorOn());
    EXPECT_TRUE(host.m_notifications.empty()) << "a start waits for the next status read";
    Read(*device, kControlPort);
    EXPECT_EQ(host.m_notifications, (Notifications{{0, 1}}));

    // With the data line high, drive 1 stops and its former state passes to drive 2.
    ClockMotors(*device, false);
    EXPECT_FALSE(device->GetMicrodrive(1)->IsMotorOn());
    EXPECT_TRUE(device->GetMicrodrive(2)->IsMotorOn());
    Read(*device, kControlPort);
    // The second status read must add nothing, as a running drive is announced once.
    Read(*device, kControlPort);
    EXPECT_EQ(host.m_notifications, (Notifications{{0, 1}, {0, 2}}));

    // The motor leaves the end of the two-drive chain, so none is running.
    ClockMotors(*device, false);
    EXPECT_FALSE(device->GetMicrodrive(2)->IsMotorOn());
    EXPECT_EQ(host.m_notifications, (Notifications{{0, 1}, {0, 2}, {0, 0}})) << "a stop is announced at once";
    EXPECT_EQ(device->GetRunningDrive(), 0);

    // Without a falling clock nothing moves.
    device->WritePort(kControlPort, 0x00);
    // The low data line asks for drive 1, but the clock bit was already 0 after the last pulse, so
    // there is no edge to act on.
    device->WritePort(kControlPort, 0x00);
    EXPECT_FALSE(device->GetMicrodrive(1)->IsMotorOn());
}

TEST_F(Interface1Test, StatusReadsShowTheGapSyncPatternAndWriteProtection)
{
    // Write protection clears bit 0 in both halves of the pattern: 0xFF becomes 0xFE and 0xF9
    // becomes 0xF8.
    const struct {
        const char* name;
        std::vector<uint8_t> trailing;
        uint8_t gap, sync;
    } cases[] = {
        {"writable", {}, 0xFF, 0xF9},
        {"write-protected", {0x01}, 0xFE, 0xF8},
    };
    Interface1* device = Attach(1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device->InsertCartridge(File("cart.mdr", Cartridge(3, c.trailing)), CartridgeOrigin::UserFile),
                  LS_OK);
        EXPECT_EQ(Read(*device, kControlPort), 0xFF) << "no motor, no signal";
        ClockMotors(*device, true);
        std::vector<uint8_t> reads;
        // One full round of the pattern is 15 gap reads followed by 16 sync reads, 31 in all.
        for (int i = 0; i < 31; ++i) reads.push_back(Read(*device, kControlPort));
        std::vector<uint8_t> expected(15, c.gap);
        expected.insert(expected.end(), 16, c.sync);
        EXPECT_EQ(reads, expected);
        // The motor has to stop before the next round, since inserting is refused as busy while a
        // drive runs.
        ClockMotors(*device, false);
    }
}

TEST_F(Interface1Test, DataReadsFollowTheHeadOfTheRunningDrive)
{
    Interface1* device = Attach(2u);
    const std::vector<uint8_t> image = Cartridge(2);
    ASSERT_EQ(device->GetMicrodrive(2)->InsertCartridge(File("two.mdr", image), false), LS_OK);
    ClockMotors(*device, true);
    ClockMotors(*device, false); // the motor moves on to drive 2
    // A sector's header is 15 bytes, here 0 to 14. Data reads advance through it and then repeat
    // the last byte until a status read moves the head to the next block, where byte 15 is the
    // first one.
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(Read(*device, kDataPort), image[i]) << i;
    EXPECT_EQ(Read(*device, kDataPort), image[14]) << "the head waits at the end of the header";
    Read(*device, kControlPort);
    EXPECT_EQ(Read(*device, kDataPort), image[15]) << "the status read moved on to the data block";
}

TEST_F(Interface1Test, ReadingDataWithNoDriveReadyWarnsOnce)
{
    Interface1* device = Attach();
    EXPECT_EQ(Read(*device, kDataPort), 0xFF);
    // The second read gives the same 0xFF but must not queue the message again, so a program
    // polling the port does not flood the user.
    EXPECT_EQ(Read(*device, kDataPort), 0xFF);
    ASSERT_EQ(host.m_messages.size(), 1u);
    EXPECT_EQ(host.m_messages[0].first,
              "Interface 1's Port $E7 has been read without any Microdrive units being ready and\n"
              "containing formatted cartridges. This would have frozen a real ZX Spectrum.");
    EXPECT_EQ(host.m_messages[0].second, 1);
}

TEST_F(Interface1Test, SerialReadsWithNothingConnected)
{
    Interface1* device = Attach();
    EXPECT_EQ(Read(*device, kSerialPort), 0xFF) << "idle line";
    // The clock bit stays high in this write, so enabling the serial line does not also shift the
    // motors.
    device->WritePort(kControlPort, 0x10 | kClockHigh | kDataHigh); // serial enable
    std::vector<uint8_t> reads;
    for (int i = 0; i < 5; ++i) reads.push_back(Read(*device, kSerialPort));
    // From the fourth enabled read on, no byte has arrived and the line reads 0.
    EXPECT_EQ(reads, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7E, 0x7E}));
}

// ---- Inserting cartridges --------------------------------------------------------------

TEST_F(Interface1Test, InsertingRespectsRunningMotorsAndCartridgesInOtherDrives)
{
    Interface1* device = Attach(2u);
    std::shared_ptr<DataSource> inDrive2 = File("Cart.mdr", Cartridge(2));
    ASSERT_EQ(device->GetMicrodrive(2)->InsertCartridge(inDrive2, false, CartridgeOrigin::UserFile), LS_OK);
    // The same name in other letter case counts as the same file, so it is refused while drive 2
    // holds it, and drive 1 stays empty.
    std::shared_ptr<DataSource> sameFile = std::make_shared<DataSource>((folder / "CART.MDR").string());
    EXPECT_EQ(device->InsertCartridge(sameFile, CartridgeOrigin::UserFile), LS_IN_USE);
    EXPECT_FALSE(device->GetMicrodrive(1)->HasCartridge());

    ClockMotors(*device, true);
    ClockMotors(*device, false); // drive 2 runs
    // Any running drive blocks the insertion, even though the cartridge would go into drive 1 and
    // that one is stopped.
    EXPECT_EQ(device->InsertCartridge(File("other.mdr", Cartridge(2)), CartridgeOrigin::UserFile), LS_DEVICE_BUSY);
    // Moves the motor off the end of the two-drive chain, which frees the interface for the
    // insertions that follow.
    ClockMotors(*device, false);

    EXPECT_EQ(device->InsertCartridge(File("other.mdr", Cartridge(2)), CartridgeOrigin::UserFile), LS_OK);
    EXPECT_TRUE(device->GetMicrodrive(1)->MayWriteBack()) << "a file the user chose";
    // 542 bytes is one short of a single sector. The failed insertion also leaves drive 1 without
    // the cartridge it had before, so callers cannot count on the old one remaining.
    EXPECT_EQ(device->InsertCartridge(File("bad.mdr", std::vector<uint8_t>(542)), CartridgeOrigin::UserFile),
              LS_BAD_SNAPSHOT);
    EXPECT_FALSE(device->GetMicrodrive(1)->HasCartridge());
    EXPECT_EQ(device->InsertCartridge(nullptr, CartridgeOrigin::UserFile), LS_BAD_PARAM);
}

TEST_F(Interface1Test, InsertingWithoutDrivesTouchesNothing)
{
    Interface1* device = Attach(0u);
    EXPECT_EQ(device->InsertCartridge(File("cart.mdr", Cartridge(2)), CartridgeOrigin::UserFile),
              LS_HARDWARE_NOT_PRESENT);
    // The refusal must not create a drive to hold the cartridge.
    EXPECT_EQ(device->GetMicrodriveCount(), 0);
}

// ---- The real ROM on a 48K ---------------------------------------------------------------

// Keys of the 48K matrix as {half-row, bit}.
struct Key {
    int row;
    // A mask, not a bit number: Press() ORs it into the half-row.
    uint8_t bit;
};
constexpr Key kCapsShift{0, 0x01};
constexpr Key kSymbolShift{7, 0x02};
constexpr Key kNine{4, 0x02};
constexpr Key kOne{3, 0x01};
constexpr Key kEnter{6, 0x01};

// Holds the keys down for a few frames, then lets go for a few, as fingers would.
void Press(Speccy48& machine, MachineInput& input, std::initializer_list<Key> keys)
{
    // All keys go down before a frame runs, so a combination such as both shifts reaches the ROM
    // as one press. The generation is raised after each change to the rows, on release as well as
    // on press.
    for (const Key& key : keys) input.keyRows[key.row] |= key.bit;
    ++input.generation;
    for (int frame = 0; frame < 5; ++frame) machine.RunFrame();
    for (uint8_t& row : input.keyRows) row = 0;
    ++input.generation;
    // The frames with no key down separate this press from the next one.
    for (int frame = 0; frame < 5; ++frame) machine.RunFrame();
}

TEST(Interface1RomTest, CatOneListsTheFilesOfARealCartridge)
{
    LUMO_REQUIRE_SHARED(rom48, "roms/48.rom");
    LUMO_REQUIRE_SHARED(romIf1, "roms/if1-2.rom");
    LUMO_REQUIRE_SHARED(cartridge, "testdata/media/spectrum/success.mdr");
    // Declared before the ROM choices below, so it is in place for the whole time they are in
    // force.
    lumo::test::SpeccySettingsGuard guard;
    lumo::test::SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, rom48);
    lumo::test::SpeccySettingsGuard::UseRomFile(ROM_INTERFACE1, romIf1);

    FactoryHost host;
    MachineInput input;
    auto machineOwner = ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host, lumo::test::ConfigFromSettings());
    Speccy48& machine = *machineOwner;
    machine.m_input = &input;
    ASSERT_EQ(machine.PowerOn(), LS_OK);
    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE1, 2u));
    auto* device = static_cast<Interface1*>(machine.GetPeripheral(PERIPHERAL_INTERFACE1));
    ASSERT_EQ(device->InsertCartridge(std::make_shared<DataSource>(cartridge.string()), CartridgeOrigin::UserFile),
              LS_OK);

    // Text on the screen is recognised by comparing it with text drawn from this ROM's own bytes.
    const std::vector<uint8_t>& romBytes = machine.GetRoms()[0].bytes;
    const SpeccyDisplayFrame& display = *machine.GetDisplay();
    // Waits for the start-up message before typing. A result above the limit means the text did
    // not appear within 250 frames.
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 250,
                                         [&] { return lumo::test::ShowsText(display, romBytes, "1982 Sinclair"); }),
              250);

    // CAT is Symbol Shift and 9 in extended mode; the keyword brings its own space.
    Press(machine, input, {kCapsShift, kSymbolShift});
    Press(machine, input, {kSymbolShift, kNine});
    Press(machine, input, {kOne});
    Press(machine, input, {kEnter});

    // The catalogue: the cartridge's name, its one file, then the free space in KB.
    const int frames = lumo::test::RunFramesUntil(machine, 1500, [&] {
        // Looks for seven characters at the start of row 2, where the file is listed. The
        // cartridge has the same name and shows it on row 0, so the row matters here.
        return lumo::test::ShowsTextAt(display, lumo::test::RenderText(romBytes, "Success"), 7, 2, 0);
    });
    ASSERT_LE(frames, 1500) << "no catalogue on the screen";
    EXPECT_TRUE(lumo::test::ShowsTextAt(display, lumo::test::RenderText(romBytes, "Success"), 7, 0, 0));
    EXPECT_TRUE(lumo::test::ShowsTextAt(display, lumo::test::RenderText(romBytes, "88"), 2, 4, 0));
    // Cataloguing reads the cartridge and must not mark it as changed, or it would be written back
    // to its file.
    EXPECT_FALSE(device->GetMicrodrive(1)->IsModified());
}

} // namespace
