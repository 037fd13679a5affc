// Microdrive cartridges: the .mdr layout, loading into a drive (write protection by
// source, flag byte and file attribute), the head and gap model, writes at the head and
// the rules for writing a changed cartridge back to its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/ZipFixture.h"
#include "peripherals/FactoryHost.h"
#include "peripherals/Microdrive.h"
#include "peripherals/MicrodriveCartridge.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/MemorySource.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::FactoryHost;
using lumo::test::LogCapture;
using lumo::test::MemorySource;
using lumo::test::TempFolder;

// The cases below fix this at 543 bytes: a 15-byte header followed by a 528-byte data block. The
// bare 14, 15, 528, 542 and 543 in later tests all come from that split.
constexpr size_t kSector = MdrCartridge::kSectorSize;

// Sector k, byte i holds (k * 7 + i) & 0xFF, so every sector differs from its neighbours.
std::vector<uint8_t> MdrImage(size_t sectors, std::vector<uint8_t> trailing = {})
{
    // The formula wraps at 256, so byte 542 of sector 0 holds 30 and byte 0 of sector 1 holds 7.
    // Tests that expect a literal value in a sector rely on it; changing the formula means
    // changing them too.
    std::vector<uint8_t> file(sectors * kSector);
    for (size_t k = 0; k < sectors; ++k) {
        for (size_t i = 0; i < kSector; ++i) file[k * kSector + i] = static_cast<uint8_t>(k * 7 + i);
    }
    file.insert(file.end(), trailing.begin(), trailing.end());
    return file;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps bytes such as 0x0A from being translated on Windows. An existing file is
    // truncated, which lets a loop reuse one name for several cases. The stream closes when the
    // function returns, so the bytes are on disk before a drive opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces still pick the iterator-range constructor, because stream iterators do not
    // convert to bytes. A file that cannot be opened yields an empty vector, so a lost file shows
    // up as a failed comparison with the expected contents.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<DataSource> FileSource(const fs::path& path)
{
    return std::make_shared<DataSource>(path.string());
}

// ---- The .mdr layout ------------------------------------------------------------------

TEST(MdrCartridgeTest, AcceptsWholeSectorsWithAnOptionalFlagByte)
{
    // The sector count is the file size divided by 543 and the remainder is the trailing count.
    // The largest accepted file is 256 * 543 + 542 = 139550 bytes; one more byte would make
    // exactly 257 sectors. A refused file must report zero sectors and no flag.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        LSError status;
        size_t sectors, trailing;
        bool hasFlag, flagValue;
    } cases[] = {
        {"one byte short of a sector", std::vector<uint8_t>(kSector - 1), LS_BAD_SNAPSHOT, 0, 0, false, false},
        {"one sector", MdrImage(1), LS_OK, 1, 0, false, false},
        {"254 sectors, no flag", MdrImage(254), LS_OK, 254, 0, false, false},
        {"254 sectors, flag 0", MdrImage(254, {0x00}), LS_OK, 254, 1, true, false},
        {"254 sectors, flag 1", MdrImage(254, {0x01}), LS_OK, 254, 1, true, true},
        {"three stray bytes, the first is the flag", MdrImage(254, {0x00, 0x55, 0x55}), LS_OK, 254, 3, true, false},
        {"largest accepted", std::vector<uint8_t>(MdrCartridge::kMaxFileSize), LS_OK, 256, 542, true, false},
        {"one byte over the largest", std::vector<uint8_t>(MdrCartridge::kMaxFileSize + 1), LS_BAD_SNAPSHOT, 0, 0,
         false, false},
        {"empty", {}, LS_BAD_SNAPSHOT, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MdrCartridge cartridge;
        EXPECT_EQ(cartridge.Parse(ByteSpan(c.file)), c.status);
        EXPECT_EQ(cartridge.SectorCount(), c.sectors);
        EXPECT_EQ(cartridge.GetTrailingBytes(), c.trailing);
        EXPECT_EQ(cartridge.HasFlag(), c.hasFlag);
        EXPECT_EQ(cartridge.GetFlagValue(), c.flagValue);
    }
}

TEST(MdrCartridgeTest, SectorsKeepTheFileBytesAndCountAsFormatted)
{
    const std::vector<uint8_t> file = MdrImage(3);
    MdrCartridge cartridge;
    ASSERT_EQ(cartridge.Parse(ByteSpan(file)), LS_OK);
    for (size_t k = 0; k < 3; ++k) {
        const MdrCartridge::Sector& sector = cartridge.GetSector(k);
        // The comparison stops after kSector bytes because a record in memory is longer than a
        // sector in the file. The positions checked next lie past the file bytes and have no
        // counterpart in the image: both preamble marks must be set, as for a formatted sector,
        // and the last byte must be zero.
        EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + kSector, file.begin() + k * kSector)) << k;
        EXPECT_EQ(sector[MdrCartridge::kHeaderPreambleSeen], 1);
        EXPECT_EQ(sector[MdrCartridge::kDataPreambleSeen], 1);
        EXPECT_EQ(sector[MdrCartridge::kRecordSize - 1], 0);
    }
}

TEST(MdrCartridgeTest, SerialisesSectorsAndANormalisedFlag)
{
    // Serialising is not a plain copy of the input. Sector bytes come back as they were, but the
    // flag is reduced to 0 or 1 and whatever follows it is lost, so a file of 2 * 543 + 3 bytes
    // comes back as 2 * 543 + 1.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"no flag", MdrImage(2), MdrImage(2)},
        {"flag 0", MdrImage(2, {0x00}), MdrImage(2, {0x00})},
        {"non-zero flag becomes 1", MdrImage(2, {0x80}), MdrImage(2, {0x01})},
        {"stray bytes are dropped", MdrImage(2, {0x00, 0x12, 0x34}), MdrImage(2, {0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MdrCartridge cartridge;
        ASSERT_EQ(cartridge.Parse(ByteSpan(c.file)), LS_OK);
        EXPECT_EQ(cartridge.Serialise(), c.expected);
    }
}

TEST(MdrCartridgeTest, ReadsTheSharedSampleCartridges)
{
    LUMO_REQUIRE_SHARED(success, "testdata/media/spectrum/success.mdr");
    LUMO_REQUIRE_SHARED(protectedFile, "testdata/media/spectrum/writeprotected.mdr");
    MdrCartridge cartridge;
    ASSERT_EQ(cartridge.Parse(ByteSpan(ReadFile(success))), LS_OK);
    EXPECT_EQ(cartridge.SectorCount(), 179u);
    EXPECT_TRUE(cartridge.HasFlag());
    // The same object is parsed a second time on purpose: the count has to drop from 179 to 10, so
    // nothing of the first cartridge may linger.
    ASSERT_EQ(cartridge.Parse(ByteSpan(ReadFile(protectedFile))), LS_OK);
    EXPECT_EQ(cartridge.SectorCount(), 10u);
    EXPECT_TRUE(cartridge.GetFlagValue());
}

// ---- Loading into a drive ---------------------------------------------------------------

class MicrodriveTest : public lumo::test::SettingsFixture {
protected:
    // Creates the file inside the test's temporary folder and returns its full path, which
    // messages and log lines are expected to quote. A name with a subfolder needs that folder to
    // exist already.
    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path path = folder / name;
        WriteFile(path, bytes);
        return path;
    }

    FactoryHost host;
    TempFolder folder;
    LogCapture log;
};

TEST_F(MicrodriveTest, LoadsACartridgeAndTellsTheListeners)
{
    const fs::path path = Write("games.mdr", MdrImage(254, {0x00}));
    // Drive number 2 makes the notification check meaningful: the expected pair {1, 2} carries the
    // drive number second, and a drive that reported a fixed 1 would fail.
    Microdrive drive(&host, 2);
    ASSERT_EQ(drive.InsertCartridge(FileSource(path), false, CartridgeOrigin::UserFile), LS_OK);

    EXPECT_TRUE(drive.HasCartridge());
    EXPECT_FALSE(drive.IsWriteProtected());
    EXPECT_EQ(drive.GetSectors().SectorCount(), 254u);
    EXPECT_EQ(host.m_notifications, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_TRUE(host.m_messages.empty());
    const std::string name = path.string();
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "[MDRV] The .mdr cartridge " + name + " contains 254 sectors",
                               "[MDRV]   It also contains a trailing read-only flag byte, with value $00: read/write",
                           }));
}

TEST_F(MicrodriveTest, StrayBytesAfterTheSectorsGiveOneWarning)
{
    // The message counts the flag byte among the unexpected ones, hence 3 and not 2. A single
    // trailing byte is taken as the flag and raises no message, as the previous test checks.
    const fs::path path = Write("odd.mdr", MdrImage(254, {0x00, 0x00, 0x00}));
    Microdrive drive(&host, 1);
    ASSERT_EQ(drive.InsertCartridge(FileSource(path), false), LS_OK);
    ASSERT_EQ(host.m_messages.size(), 1u);
    EXPECT_EQ(host.m_messages[0].first, "The file length of the Microdrive cartridge image " + path.string() +
                                            " has 3 unexpected bytes on the end.\n\n"
                                            "The cartridge may not work as expected.");
    EXPECT_EQ(host.m_messages[0].second, 1);
}

TEST_F(MicrodriveTest, RefusedCartridgesLeaveTheDriveEmpty)
{
    const struct {
        const char* name;
        fs::path path;
        LSError status;
    } cases[] = {
        {"too short", Write("short.mdr", std::vector<uint8_t>(542)), LS_BAD_SNAPSHOT},
        {"too long", Write("long.mdr", std::vector<uint8_t>(MdrCartridge::kMaxFileSize + 1)), LS_BAD_SNAPSHOT},
        {"missing", folder / "absent.mdr", LS_ERROR_OPENING_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Microdrive drive(&host, 1);
        // A valid cartridge goes in first, so an empty drive afterwards proves that a refused
        // insert also removes what was there. With a fresh drive the two checks on emptiness would
        // pass without testing anything.
        ASSERT_EQ(drive.InsertCartridge(FileSource(Write("good.mdr", MdrImage(2))), false), LS_OK);
        EXPECT_EQ(drive.InsertCartridge(FileSource(c.path), false), c.status);
        EXPECT_FALSE(drive.HasCartridge());
        EXPECT_TRUE(drive.GetSectors().IsEmpty());
    }
}

TEST_F(MicrodriveTest, WriteProtectionComesFromTheCallerTheFlagTheAttributeOrAnArchive)
{
    const fs::path plain = Write("plain.mdr", MdrImage(4));
    const fs::path flagged = Write("flagged.mdr", MdrImage(4, {0x01}));
    const fs::path readOnly = Write("readonly.mdr", MdrImage(4));
    // Taking away the write permission for everyone leaves the file readable, so it loads normally
    // and the protection can come from the attribute alone; its image has no flag byte.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path zip = folder / "carts.zip";
    const std::vector<uint8_t> image = MdrImage(4);
    ASSERT_TRUE(lumo::test::WriteZip(zip, {{"cart.mdr", std::string(image.begin(), image.end())}}));

    const struct {
        const char* name;
        std::shared_ptr<DataSource> source;
        bool callerProtects;
        bool writeProtected;
    } cases[] = {
        {"plain file", FileSource(plain), false, false},
        {"caller protects", FileSource(plain), true, true},
        {"flag byte set", FileSource(flagged), false, true},
        {"read-only file", FileSource(readOnly), false, true},
        {"zip archive", FileSource(zip), false, true},
        {"zip member named", FileSource(folder / "carts.zip:cart.mdr"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Microdrive drive(&host, 1);
        ASSERT_EQ(drive.InsertCartridge(c.source, c.callerProtects, CartridgeOrigin::UserFile), LS_OK);
        EXPECT_EQ(drive.IsWriteProtected(), c.writeProtected);
        drive.SetMotor(true);
        // Starting with all bits high means a cleared bit 0 must come from the poll. Bit 0 is
        // active low: 0 reports a protected cartridge. The gap and sync values in the next test,
        // 0xFF and 0xF9, both have it set, so the head's phase does not disturb this check.
        uint8_t status = 0xFF;
        drive.PollStatus(status);
        EXPECT_EQ(status & 0x01, c.writeProtected ? 0 : 1);
    }
}

// ---- Head and gap model -----------------------------------------------------------------

TEST_F(MicrodriveTest, StatusPollsGiveFifteenGapsThenSixteenSyncs)
{
    Microdrive drive(&host, 1);
    ASSERT_EQ(drive.InsertCartridge(MemorySource(MdrImage(2), L"cart"), false), LS_OK);
    drive.SetMotor(true);
    std::string pattern;
    // 62 polls cover two full cycles of 15 + 16, so the test also catches a counter that fails to
    // restart after the first sync run.
    for (int poll = 0; poll < 62; ++poll) {
        uint8_t status = 0xFF;
        drive.PollStatus(status);
        // Any third value has to stop the test here, because the line below would record it as a
        // sync and hide it.
        ASSERT_TRUE(status == 0xFF || status == 0xF9) << poll;
        pattern += status == 0xFF ? 'g' : 's';
    }
    const std::string cycle = std::string(15, 'g') + std::string(16, 's');
    EXPECT_EQ(pattern, cycle + cycle);
}

TEST_F(MicrodriveTest, TheHeadRestsAtTheStartOfABlock)
{
    // Reads move the head through a block; a head update puts it at the next block start.
    const struct {
        const char* name;
        int reads;           // bytes read from the start of sector 0
        uint64_t now;        // T-states since the previous update
        int sector, index;   // where the head rests afterwards
    } cases[] = {
        {"at the header stays", 0, 100, 0, 0},
        {"inside the header goes to the data block", 5, 100, 0, 15},
        {"end of the header goes to the data block", 20, 100, 0, 15},
        {"a long pause passes on to the next sector", 0, 60'001, 1, 0},
        {"exactly the limit stays", 0, 60'000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Microdrive drive(&host, 1);
        ASSERT_EQ(drive.InsertCartridge(MemorySource(MdrImage(3), L"cart"), false), LS_OK);
        drive.SetMotor(true); // head update at time 0
        for (int i = 0; i < c.reads; ++i) drive.ReadByte();
        // The motor start set the previous update to time 0, so this argument equals the elapsed
        // time. The pause limit is exclusive: 60000 leaves the head in place and 60001 moves it
        // on. In the 20-read case the reads stall at the end of the 15-byte header, so the head
        // still goes to index 15.
        drive.UpdateHead(c.now);
        EXPECT_EQ(drive.GetSectorIndex(), c.sector);
        EXPECT_EQ(drive.GetByteIndex(), c.index);
    }
}

TEST_F(MicrodriveTest, ReadsStopAtTheLastByteOfEachBlockAndWrapAtTheLastSector)
{
    Microdrive drive(&host, 1);
    const std::vector<uint8_t> image = MdrImage(2);
    ASSERT_EQ(drive.InsertCartridge(MemorySource(image, L"cart"), false), LS_OK);
    drive.SetMotor(true);

    std::vector<uint8_t> header;
    // Seventeen reads are two more than the header holds. The head must stall at the end and
    // repeat byte 14 rather than run on into the data block, which needs a head update to be
    // reached.
    for (int i = 0; i < 17; ++i) header.push_back(drive.ReadByte());
    std::vector<uint8_t> expected(image.begin(), image.begin() + 15);
    expected.push_back(image[14]);
    expected.push_back(image[14]);
    EXPECT_EQ(header, expected);

    // The times in this test rise by 1 per update, far below the 60000 limit, so each move of the
    // head comes from the reads and not from a pause.
    drive.UpdateHead(1); // to the data block
    for (int i = 15; i < 542; ++i) ASSERT_EQ(drive.ReadByte(), image[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(drive.ReadByte(), image[542]);
    EXPECT_EQ(drive.ReadByte(), image[542]);
    drive.UpdateHead(2); // on to sector 1
    EXPECT_EQ(drive.GetSectorIndex(), 1);
    // The head already rests at the start of sector 1, so this update must leave it there. The
    // single read that follows takes it off the block start; without that read the next update
    // would not move to the data block.
    drive.UpdateHead(3);
    drive.ReadByte();
    drive.UpdateHead(4); // inside the header: to the data block
    // 600 reads exceed the 528 bytes of the data block, so the head is stalled at its end when the
    // last update comes. With two sectors, the one after sector 1 is sector 0.
    for (int i = 0; i < 600; ++i) drive.ReadByte();
    drive.UpdateHead(5); // past the data block of the last sector: back to sector 0
    EXPECT_EQ(drive.GetSectorIndex(), 0);
    EXPECT_EQ(drive.GetByteIndex(), 0);
}

// ---- Writes and write-back ----------------------------------------------------------------

// What the ROM sends before a block.
const std::vector<uint8_t> kPreamble = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::vector<uint8_t> NewHeader()
{
    std::vector<uint8_t> header(15);
    // Gives 0xA0 to 0xAE, which differs at every position from the 0 to 14 that MdrImage puts in
    // the header of sector 0. A byte that was not written therefore cannot pass for one that was.
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
    return header;
}

// Sends the bytes one at a time, starting at the current head position. The preamble is consumed
// on the way and takes up no room in the sector, so the first byte of the block lands at the
// block's start. Callers must have the motor on and the head at the right block.
void WriteBlock(Microdrive& drive, const std::vector<uint8_t>& preamble, const std::vector<uint8_t>& block)
{
    for (uint8_t b : preamble) drive.WriteByte(b);
    for (uint8_t b : block) drive.WriteByte(b);
}

TEST_F(MicrodriveTest, AHeaderWrittenAfterAPreambleLandsInTheSectorAndIsWrittenBackOnEject)
{
    const struct {
        const char* name;
        std::vector<uint8_t> trailing;
    } cases[] = {
        {"without flag byte", {}},
        {"with flag byte", {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write("cart.mdr", MdrImage(3, c.trailing));
        Microdrive drive(&host, 1);
        ASSERT_EQ(drive.InsertCartridge(FileSource(path), false, CartridgeOrigin::UserFile), LS_OK);
        drive.SetMotor(true);
        WriteBlock(drive, kPreamble, NewHeader());
        drive.WriteByte(0x77); // beyond the block: dropped
        EXPECT_TRUE(drive.IsModified());
        // The head stands just past the header and the extra byte has not advanced it. That 0x77
        // was not stored either is shown by the file comparison below, where byte 15 keeps its old
        // value.
        EXPECT_EQ(drive.GetByteIndex(), 15);

        drive.Eject();
        EXPECT_FALSE(drive.HasCartridge());
        // The expected file is the original with its first 15 bytes replaced, so the comparison
        // also proves that the other sectors survive and that a flag byte is neither added nor
        // lost.
        std::vector<uint8_t> expected = MdrImage(3, c.trailing);
        const std::vector<uint8_t> header = NewHeader();
        std::copy(header.begin(), header.end(), expected.begin());
        EXPECT_EQ(ReadFile(path), expected);
        // Saving must not leave its temporary file beside the cartridge.
        EXPECT_FALSE(fs::exists(path.string() + ".lumo-save.tmp"));
    }
}

TEST_F(MicrodriveTest, AFullDataBlockMovesTheHeadToTheNextSector)
{
    Microdrive drive(&host, 1);
    ASSERT_EQ(drive.InsertCartridge(MemorySource(MdrImage(2), L"cart"), false), LS_OK);
    drive.SetMotor(true);
    // A head update leaves a head at the start of a block where it is, so one byte is read first
    // to get it moving on to index 15.
    drive.ReadByte();
    drive.UpdateHead(1); // to the data block
    // 528 bytes fill the data block exactly, from index 15 to 542. The head then moves to the next
    // sector by itself, without the head update that reads need.
    WriteBlock(drive, kPreamble, std::vector<uint8_t>(528, 0x11));
    const MdrCartridge::Sector& sector = drive.GetSectors().GetSector(0);
    EXPECT_TRUE(std::all_of(sector.begin() + 15, sector.begin() + 543, [](uint8_t b) { return b == 0x11; }));
    EXPECT_EQ(sector[14], 14); // the header is untouched
    EXPECT_EQ(drive.GetSectorIndex(), 1);
    EXPECT_EQ(drive.GetByteIndex(), 0);
}

TEST_F(MicrodriveTest, AWriteProtectedCartridgeIgnoresWrites)
{
    const fs::path path = Write("locked.mdr", MdrImage(2, {0x01}));
    Microdrive drive(&host, 1);
    ASSERT_EQ(drive.InsertCartridge(FileSource(path), false, CartridgeOrigin::UserFile), LS_OK);
    drive.SetMotor(true);
    WriteBlock(drive, kPreamble, NewHeader());
    EXPECT_FALSE(drive.IsModified());
    // Byte 0 of the image is 0, whereas an accepted header would have put 0xA0 there.
    EXPECT_EQ(drive.GetSectors().GetSector(0)[0], 0);
    drive.Eject();
    EXPECT_EQ(ReadFile(path), MdrImage(2, {0x01}));
}

TEST_F(MicrodriveTest, OnlyAUserFileIsEverWrittenBack)
{
    const fs::path zip = folder / "carts.zip";
    const std::vector<uint8_t> image = MdrImage(2);
    ASSERT_TRUE(lumo::test::WriteZip(zip, {{"cart.mdr", std::string(image.begin(), image.end())}}));
    // The archive's bytes are kept from before the drive sees it, since a write-back must not
    // touch the container either.
    const std::vector<uint8_t> zipBytes = ReadFile(zip);

    // A snapshot's cartridge may carry the name of any file on the disk: the file it
    // names must stay as it is.
    const struct {
        const char* name;
        std::shared_ptr<DataSource> source;
        CartridgeOrigin origin;
        fs::path watched; // the file that must not change
        std::vector<uint8_t> contents;
    } cases[] = {
        {"embedded in a snapshot, named like a user file", FileSource(Write("victim.mdr", image)),
         CartridgeOrigin::Embedded, folder / "victim.mdr", image},
        {"memory source named like a user file", MemorySource(image, platform::FromFsPath(folder / "mem.mdr")),
         CartridgeOrigin::UserFile, Write("mem.mdr", image), image},
        {"zip member", FileSource(zip), CartridgeOrigin::UserFile, zip, zipBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Microdrive drive(&host, 1);
        ASSERT_EQ(drive.InsertCartridge(c.source, false, c.origin), LS_OK);
        EXPECT_FALSE(drive.MayWriteBack());
        // Asked for directly and before any change, the write-back is refused because of where the
        // cartridge came from. The eject further down then covers the automatic route with a
        // changed cartridge.
        EXPECT_EQ(drive.WriteBack(), LS_NOT_SUPPORTED);
        // Unless write-protected, the emulated cartridge still takes the change.
        drive.SetMotor(true);
        WriteBlock(drive, kPreamble, NewHeader());
        // The zip member is write-protected and stays unmodified; the other two do change in
        // memory, so for them the unchanged file on disk is due to the origin rule.
        EXPECT_EQ(drive.IsModified(), !drive.IsWriteProtected());
        // Cleared so that the check after the eject sees that step's messages alone: declining to
        // write back is normal and must not trouble the user.
        host.m_messages.clear();
        drive.Eject();
        EXPECT_EQ(ReadFile(c.watched), c.contents);
        EXPECT_TRUE(host.m_messages.empty());
    }
}

TEST_F(MicrodriveTest, AFailedWriteBackIsLoggedAndPutToTheUser)
{
    fs::create_directory(folder / "sub");
    const fs::path path = Write("sub/cart.mdr", MdrImage(2));
    Microdrive drive(&host, 1);
    ASSERT_EQ(drive.InsertCartridge(FileSource(path), false, CartridgeOrigin::UserFile), LS_OK);
    drive.SetMotor(true);
    WriteBlock(drive, kPreamble, NewHeader());
    // The folder goes after the change was made, so the save has nowhere to write. Removing just
    // the file might not be enough, since a save could create it again.
    fs::remove_all(folder / "sub");
    log.Clear();
    host.m_notifications.clear();

    drive.Eject();
    // The drive is emptied even though the changes could not be saved, and the listeners still get
    // their one notification for drive 1.
    EXPECT_FALSE(drive.HasCartridge());
    ASSERT_EQ(host.m_messages.size(), 1u);
    EXPECT_EQ(host.m_messages[0].second, 2);
    EXPECT_NE(host.m_messages[0].first.find(path.string()), std::string::npos);
    ASSERT_EQ(log.Texts().size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(log.Texts()[0].rfind("[MDRV] ", 0), 0u);
    EXPECT_EQ(host.m_notifications, (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(MicrodriveTest, WriteBackNeedsSectorsAndAPath)
{
    Microdrive drive(&host, 1);
    EXPECT_EQ(drive.SaveMdrCartridge(platform::FromFsPath(folder / "x.mdr")), LS_NOT_SUPPORTED);
    EXPECT_FALSE(fs::exists(folder / "x.mdr"));

    const fs::path path = Write("cart.mdr", MdrImage(2));
    ASSERT_EQ(drive.InsertCartridge(FileSource(path), false, CartridgeOrigin::UserFile), LS_OK);
    host.m_notifications.clear();
    // The cartridge has not been changed, yet an explicit write-back succeeds and notifies the
    // listeners once. The insert's own notification was cleared above to keep the count exact.
    EXPECT_EQ(drive.WriteBack(), LS_OK);
    EXPECT_EQ(host.m_notifications, (std::vector<std::pair<int, int>>{{1, 1}}));
}

} // namespace
