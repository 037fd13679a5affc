// The controller's sector-level commands on disks built in the test and on a real
// CP/M disk image: reads, writes, formats, scans and READ ID with their status bytes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "chips/FdcTestSupport.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "foundation/Settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumo::test::FdcDriver;
using lumo::test::MakeExtendedDsk;
using lumo::test::MemorySource;
using lumo::test::NineSectorTrack;
using lumo::test::Pattern;
using lumo::test::SectorSpec;
using lumo::test::TrackSpec;

// Flag bits added to the five-bit command code: 0x40 | 0x06 is READ DATA in MFM. MT lets a command
// run on from side 0 to side 1, and SK is the skip flag for deleted sectors.
constexpr uint8_t kMf = 0x40;
constexpr uint8_t kMt = 0x80;
constexpr uint8_t kSk = 0x20;

// A nine-parameter data command: READ, WRITE or SCAN.
Bytes DataCommand(uint8_t command, uint8_t headUnit, SectorId id, uint8_t eot, uint8_t dtl = 0xFF)
{
    // After the ID come the last sector number (EOT), a fixed gap length of 0x2A and the data
    // length. The data length sets the transfer size when the size code is 0; for a scan the same
    // byte is the sector step.
    return {command, headUnit, id.c, id.h, id.r, id.n, eot, 0x2A, dtl};
}

// The data a read should return: whole sectors with R from fromR to toR, both included, in the
// order they lie on the track. Tracks are matched by their own position and not by the sector IDs,
// so a sector with an altered C is still found.
Bytes Concat(const std::vector<TrackSpec>& tracks, uint8_t cylinder, uint8_t side, uint8_t fromR, uint8_t toR)
{
    Bytes bytes;
    for (const TrackSpec& track : tracks) {
        if (track.cylinder != cylinder || track.side != side) continue;
        for (const SectorSpec& sector : track.sectors) {
            if (sector.r >= fromR && sector.r <= toR) bytes.insert(bytes.end(), sector.data.begin(), sector.data.end());
        }
    }
    return bytes;
}

Bytes ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FdcDataTest : public lumo::test::SettingsFixture {
protected:
    // Two sides of cylinder 0 and one side of cylinder 1, all with nine 512-byte sectors.
    const std::vector<TrackSpec> m_tracks = {NineSectorTrack(0, 0), NineSectorTrack(0, 1), NineSectorTrack(1, 0),
                                             NineSectorTrack(1, 1)};
    // Has to come after m_tracks: members are initialised in the order of declaration, and this
    // one is built from the other.
    const Bytes m_disk = MakeExtendedDsk(m_tracks, 2, 2);
};

TEST_F(FdcDataTest, ReadDataRunsToTheEndOfTheTrack)
{
    FdcDriver d;
    d.InsertAndRun(m_disk);
    d.Write(DataCommand(kMf | 0x06, 0x00, {0, 0, 1, 2}, 9));
    EXPECT_EQ(d.fdc.ReadMainStatus(), 0xF0) << "non-DMA execution with data waiting";
    const auto [data, result] = d.Transfer();
    EXPECT_EQ(data, Concat(m_tracks, 0, 0, 1, 9));
    // Result bytes are ST0, ST1, ST2, C, H, R, N. Nothing stops the transfer at sector 9, so the
    // controller runs past EOT and reports abnormal end (0x40) with end of cylinder (0x80). That
    // pair is the normal ending of a complete read in these tests.
    EXPECT_EQ(result, (Bytes{0x40, 0x80, 0x00, 0, 0, 9, 2}));
}

TEST_F(FdcDataTest, ReadDataOutcomes)
{
    std::vector<TrackSpec> tracks = {NineSectorTrack(0, 0), NineSectorTrack(0, 1)};
    // Each edit spoils one sector of side 0 and leaves the others usable. In ST2, 0x40 marks
    // deleted data. A wrong C gives 0x10, and a C of 0xFF adds 0x02 to that, which makes the 0x12
    // of the bad cylinder case.
    tracks[0].sectors[2].st2 = 0x40;                 // R=3 deleted
    tracks[0].sectors[4].st1 = 0x20;                 // R=5 data error stored in the image
    tracks[0].sectors[4].st2 = 0x20;
    tracks[0].sectors[6].c = 0xFF;                   // R=7 with a bad cylinder number
    tracks[0].sectors[7].c = 3;                      // R=8 on the wrong cylinder
    const Bytes disk = MakeExtendedDsk(tracks, 1, 2);
    struct Case {
        const char* name;
        Bytes command;
        Bytes data;
        Bytes result;
    };
    // Reading R=2 to EOT 9 stops after the deleted R=3 and counts as a normal end, with ST0 at 0.
    // READ DELETED DATA on the same sector raises no 0x40 in ST2. An error stored in the image
    // replaces the end-of-cylinder flag: ST1 is 0x20, not 0xA0. ST0 0x49 is abnormal end, not
    // ready and unit 1.
    const Case cases[] = {
        {"one sector, EOT equal to R", DataCommand(kMf | 0x06, 0, {0, 0, 2, 2}, 2), Concat(tracks, 0, 0, 2, 2),
         {0x40, 0x80, 0x00, 0, 0, 2, 2}},
        {"sector not on the track", DataCommand(kMf | 0x06, 0, {0, 0, 0x21, 2}, 0x21), {},
         {0x40, 0x04, 0x00, 0, 0, 0x21, 2}},
        {"FM cannot read MFM IDs", DataCommand(0x06, 0, {0, 0, 1, 2}, 9), {}, {0x40, 0x01, 0x00, 0, 0, 1, 2}},
        {"head side 1 with MT runs on to side 1", DataCommand(kMt | kMf | 0x06, 0, {0, 0, 9, 2}, 9),
         [&] {
             // After R=9 on side 0 the command goes on with R=1 on side 1, so ten sectors arrive
             // in all. The result names head 1, both in ST0 (0x44) and in H.
             Bytes b = Concat(tracks, 0, 0, 9, 9);
             Bytes side1 = Concat(tracks, 0, 1, 1, 9);
             b.insert(b.end(), side1.begin(), side1.end());
             return b;
         }(),
         {0x44, 0x80, 0x00, 0, 1, 9, 2}},
        {"deleted sector without SK ends after it", DataCommand(kMf | 0x06, 0, {0, 0, 2, 2}, 9),
         Concat(tracks, 0, 0, 2, 3), {0x00, 0x00, 0x40, 0, 0, 3, 2}},
        {"READ DELETED DATA of a deleted sector", DataCommand(kMf | 0x0C, 0, {0, 0, 3, 2}, 3), Concat(tracks, 0, 0, 3, 3),
         {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        {"image error bits are merged and end the cylinder flag", DataCommand(kMf | 0x06, 0, {0, 0, 5, 2}, 5),
         Concat(tracks, 0, 0, 5, 5), {0x40, 0x20, 0x20, 0, 0, 5, 2}},
        {"wrong cylinder", DataCommand(kMf | 0x06, 0, {0, 0, 8, 2}, 8), {}, {0x40, 0x04, 0x10, 0, 0, 8, 2}},
        {"bad cylinder", DataCommand(kMf | 0x06, 0, {0, 0, 7, 2}, 7), {}, {0x40, 0x04, 0x12, 0, 0, 7, 2}},
        {"a size code other than the ID's is not found", DataCommand(kMf | 0x06, 0, {0, 0, 1, 0}, 1, 0x20), {},
         {0x40, 0x04, 0x00, 0, 0, 1, 0}},
        {"unit without a disk", DataCommand(kMf | 0x06, 1, {0, 0, 1, 2}, 9), {}, {0x49, 0x00, 0x00, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        // Unit 1 is connected but gets no disk, so its case fails for the missing disk and not for
        // a missing drive.
        d.fdc.ConnectUnit(1);
        d.InsertAndRun(disk);
        d.Write(c.command);
        const auto [data, result] = d.Transfer();
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(FdcDataTest, ZeroSizeCodeCutsOrPadsToTheDataLength)
{
    TrackSpec track{0, 0, 0, 0xE5, {{0, 0, 1, 0, 0, 0, Pattern(128, 9)}, {0, 0, 2, 0, 0, 0, Pattern(128, 40)}}, false};
    FdcDriver d;
    d.InsertAndRun(MakeExtendedDsk({track}, 1, 1));
    // With size code 0 the data length of 0x20 decides how much is delivered: 32 bytes from each
    // of the two 128-byte sectors.
    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 0}, 2, 0x20));
    const auto [data, result] = d.Transfer();
    Bytes expected(track.sectors[0].data.begin(), track.sectors[0].data.begin() + 0x20);
    expected.insert(expected.end(), track.sectors[1].data.begin(), track.sectors[1].data.begin() + 0x20);
    EXPECT_EQ(data, expected);
    EXPECT_EQ(result, (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 0}));

    // A length of 0xC0 is more than the 128 bytes stored. The transfer still has 192 bytes, and
    // its last one is zero.
    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 0}, 1, 0xC0));
    const Bytes padded = d.Transfer().first;
    ASSERT_EQ(padded.size(), 0xC0u);
    EXPECT_TRUE(std::equal(padded.begin(), padded.begin() + 128, track.sectors[0].data.begin()));
    EXPECT_EQ(padded[0xBF], 0);

    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 0}, 1, 0));
    EXPECT_EQ(d.Transfer().second, (Bytes{0x40, 0x80, 0x00, 0, 0, 1, 0})) << "nothing to deliver";
}

TEST_F(FdcDataTest, WeakSectorCopiesComeInTurn)
{
    // Three different copies of one 512-byte sector stored back to back. The loader sees 1536
    // bytes for size code 2 and takes them as three copies, and each read delivers the next one,
    // starting over after the third.
    Bytes copies = Pattern(512, 1);
    const Bytes second = Pattern(512, 2), third = Pattern(512, 3);
    copies.insert(copies.end(), second.begin(), second.end());
    copies.insert(copies.end(), third.begin(), third.end());
    TrackSpec track{0, 0, 2, 0xE5, {{0, 0, 1, 2, 0x20, 0x20, copies}}, false};
    FdcDriver d;
    d.InsertAndRun(MakeExtendedDsk({track}, 1, 1));
    for (uint8_t expected : {1, 2, 3, 1}) {
        d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 2}, 1));
        EXPECT_EQ(d.Transfer().first, Pattern(512, expected));
    }
}

TEST_F(FdcDataTest, SlowReaderOverruns)
{
    FdcDriver d;
    d.InsertAndRun(m_disk);
    d.machine.now += 5000;
    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 2}, 9));
    // The first byte is due within 26 microseconds of the sector arriving.
    d.fdc.Update(d.machine.now + 92);
    EXPECT_EQ(d.fdc.GetPhase(), FdcPhase::Execution);
    d.fdc.ReadData();
    // 26 microseconds at 3,546,900 Hz are 92.2 T-states, so 92 is still in time and 93 is too
    // late. machine.now itself stays put, so both times count from the same moment. ST1 0x10
    // reports the overrun, with R still at the first sector.
    d.fdc.Update(d.machine.now + 93);
    EXPECT_EQ(d.Result(), (Bytes{0x40, 0x10, 0x00, 0, 0, 1, 2}));
}

TEST_F(FdcDataTest, WritesChangeOnlyTheImageInMemory)
{
    lumo::test::TempFolder folder;
    const std::filesystem::path path = folder / "work.dsk";
    {
        // The inner block closes the stream, so the bytes are on disk before the image is loaded
        // from the same path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_disk.data()), static_cast<std::streamsize>(m_disk.size()));
    }
    {
        // The driver is destroyed at the end of this block, before the file is compared, so
        // anything written back on shutdown would show as well.
        FdcDriver d;
        ASSERT_EQ(d.fdc.InsertDisk(0, std::make_shared<DataSource>(path.string())), LS_OK);
        d.MotorOn();
        // WRITE DELETED DATA to R=2, then WRITE DATA to R=4..5.
        d.Write(DataCommand(kMf | 0x09, 0, {0, 0, 2, 2}, 2));
        d.Write(Bytes(512, 0xD2));
        EXPECT_EQ(d.Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 2}));
        // Leaves only the notifications of the next command, which must send one for each sector
        // it writes.
        d.machine.notifications.clear();
        d.Write(DataCommand(kMf | 0x05, 0, {0, 0, 4, 2}, 5));
        // 0xB0 has the execution bit 0x20 but not 0x40, because the bytes go from the CPU to the
        // controller.
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0xB0) << "waiting for the CPU's bytes";
        d.Write(Bytes(512, 0xA4));
        d.Write(Bytes(512, 0xA5));
        EXPECT_EQ(d.Result(), (Bytes{0x40, 0x80, 0x00, 0, 0, 5, 2}));
        EXPECT_EQ(d.machine.notifications, (std::vector<std::pair<int, int>>{{22, 0}, {22, 0}}));

        const DiskImage& disk = d.fdc.GetUnit(0).disk;
        EXPECT_TRUE(disk.modified);
        // WRITE DELETED DATA leaves its mark in the sector's stored ST2, and WRITE DATA leaves it
        // clear. READ DELETED DATA below then returns R=2 without stopping on the mark.
        EXPECT_EQ(disk.tracks[0].sectors[1].id.st2, 0x40);
        EXPECT_EQ(disk.tracks[0].sectors[3].id.st2, 0x00);
        EXPECT_TRUE(disk.tracks[0].sectors[3].written);

        d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 4, 2}, 5));
        Bytes expected(512, 0xA4);
        expected.insert(expected.end(), 512, 0xA5);
        EXPECT_EQ(d.Transfer().first, expected);
        d.Write(DataCommand(kMf | 0x0C, 0, {0, 0, 2, 2}, 2));
        EXPECT_EQ(d.Transfer().first, Bytes(512, 0xD2));
    }
    EXPECT_EQ(ReadFileBytes(path), m_disk) << "the file is never written";
}

TEST_F(FdcDataTest, ProtectedDisksRefuseWritesAsNotWritable)
{
    struct Case {
        const char* name;
        Bytes command;
        Bytes result;
    };
    // The commands end straight after their parameters, with no data phase, and ST1 is 0x02 for
    // not writable. The last four result bytes repeat command bytes: the ID for a write, but size
    // code, sector count, gap and filler for a format.
    const Case cases[] = {
        {"WRITE DATA", DataCommand(kMf | 0x05, 0x04, {0, 1, 1, 2}, 1), {0x44, 0x02, 0x00, 0, 1, 1, 2}},
        {"WRITE DELETED DATA", DataCommand(kMf | 0x09, 0x00, {0, 0, 1, 2}, 1), {0x40, 0x02, 0x00, 0, 0, 1, 2}},
        {"FORMAT A TRACK", {kMf | 0x0D, 0x00, 2, 9, 0x52, 0xE5}, {0x40, 0x02, 0x00, 2, 9, 0x52, 0xE5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        ASSERT_EQ(d.fdc.InsertDisk(0, std::make_shared<DataSource>(
                                          (lumo::test::FixturesDir() / "disk" / "plus3.zip").string())),
                  LS_OK);
        d.MotorOn();
        d.Write(c.command);
        EXPECT_EQ(d.Result(), c.result);
        EXPECT_FALSE(d.fdc.GetUnit(0).disk.modified);
    }
}

TEST_F(FdcDataTest, FormatLaysDownTheGivenIds)
{
    FdcDriver d;
    d.InsertAndRun(m_disk);
    ASSERT_EQ(d.SeekTo(1), (Bytes{0x20, 1}));
    // Parameters are size code 2, nine sectors, gap 0x52 and filler 0x3C. The controller then asks
    // for four ID bytes for each sector, and the loop supplies them.
    d.Write({kMf | 0x0D, 0x00, 2, 9, 0x52, 0x3C});
    for (uint8_t r = 0x41; r <= 0x49; ++r) {
        EXPECT_EQ(d.fdc.ReadMainStatus(), 0xB0);
        d.Write({1, 0, r, 2});
    }
    // The ID bytes here are not the last ID written, which was 1, 0, 0x49, 2: C comes back as 10
    // and R as 9.
    EXPECT_EQ(d.Result(), (Bytes{0x00, 0x00, 0x00, 10, 0, 9, 2}));

    const DiskTrack* track = d.fdc.GetUnit(0).disk.FindTrack(1, 0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->sectors.size(), 9u);
    EXPECT_EQ(track->sectors[8].id, (SectorId{1, 0, 0x49, 2, 0, 0}));
    // The sector can be found by the new number 0x45 and holds only the filler, so the old sectors
    // of the track are gone.
    d.Write(DataCommand(kMf | 0x06, 0, {1, 0, 0x45, 2}, 0x45));
    EXPECT_EQ(d.Transfer().first, Bytes(512, 0x3C));
}

TEST_F(FdcDataTest, ReadIdGivesTheNextIdUnderTheHead)
{
    FdcDriver d;
    d.fdc.ConnectUnit(1);
    d.InsertAndRun(m_disk);
    // No machine time is added between the commands, yet each one moves on to the next ID. Bit
    // 0x04 selects head 1, which returns in ST0 and as H = 1.
    for (uint8_t r : {1, 2, 3}) {
        d.Write({kMf | 0x0A, 0x04});
        EXPECT_EQ(d.Result(), (Bytes{0x04, 0x00, 0x00, 0, 1, r, 2}));
    }
    d.Write({0x0A, 0x00});
    EXPECT_EQ(d.Result(), (Bytes{0x40, 0x01, 0x00, 0, 0, 0, 0})) << "FM finds no ID; the last command's ID";
    d.Write({kMf | 0x0A, 0x01});
    EXPECT_EQ(d.Result()[0], 0x49) << "no disk";
}

TEST_F(FdcDataTest, ReadTrackReadsSectorsInDiskOrder)
{
    std::vector<TrackSpec> tracks = {NineSectorTrack(0, 0, 0xC1)};
    tracks[0].sectors[1].st2 = 0x40; // R=C2 deleted
    struct Case {
        const char* name;
        Bytes command;
        Bytes data;
        Bytes result;
    };
    // EOT is a count of sectors here and is not compared with R: 3 reads three sectors although
    // they are numbered from 0xC1. ST2 has 0x40 in each case because the deleted 0xC2 is among
    // those read. An ID that does not match adds 0x04 to ST1 and does not stop the read. With SK
    // the deleted sector uses up two counts, so a count of 3 ends after two sectors.
    const Case cases[] = {
        {"from the index hole to EOT", DataCommand(kMf | 0x02, 0, {0, 0, 0xC1, 2}, 3), Concat(tracks, 0, 0, 0xC1, 0xC3),
         {0x40, 0x80, 0x40, 0, 0, 3, 2}},
        {"IDs other than the command's are read but flagged", DataCommand(kMf | 0x02, 0, {0, 0, 0x10, 2}, 2),
         Concat(tracks, 0, 0, 0xC1, 0xC2), {0x40, 0x84, 0x40, 0, 0, 2, 2}},
        {"SK counts a deleted sector twice", DataCommand(kMf | kSk | 0x02, 0, {0, 0, 0xC1, 2}, 3),
         Concat(tracks, 0, 0, 0xC1, 0xC2), {0x40, 0x80, 0x40, 0, 0, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        d.InsertAndRun(MakeExtendedDsk(tracks, 1, 1));
        d.Write(c.command);
        const auto [data, result] = d.Transfer();
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(FdcDataTest, ScansCompareTheCpuBytesWithTheDisk)
{
    std::vector<TrackSpec> tracks = {NineSectorTrack(0, 0)};
    tracks[0].sectors[4].data = Bytes(512, 0x77);
    struct Case {
        const char* name;
        uint8_t command;
        uint8_t firstR;
        Bytes cpu;
        Bytes result;
    };
    // In ST2, 0x08 means equal and 0x04 not satisfied. The second case keeps the 0x04 from sectors
    // 1 to 4 when sector 5 matches, which gives 0x0C and an abnormal end. With CPU bytes of 0x00
    // any disk byte is high or equal, but the scan still runs to EOT unsatisfied, because only
    // full equality ends it.
    const Case cases[] = {
        {"equal on the first sector", 0x11, 5, Bytes(512, 0x77), {0x00, 0x00, 0x08, 0, 0, 5, 2}},
        {"equal after four misses", 0x11, 1, Bytes(512, 0x77), {0x40, 0x00, 0x0C, 0, 0, 5, 2}},
        {"high or equal still needs equality", 0x1D, 1, Bytes(512, 0x00), {0x40, 0x80, 0x04, 0, 0, 9, 2}},
        {"low or equal still needs equality", 0x19, 1, Bytes(512, 0xFE), {0x40, 0x80, 0x04, 0, 0, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdcDriver d;
        d.InsertAndRun(MakeExtendedDsk(tracks, 1, 1));
        // The last argument is the step between sectors, so 1 compares them one after the other.
        // The loop then sends a sector's worth of bytes until the controller leaves the execution
        // phase.
        d.Write(DataCommand(kMf | c.command, 0, {0, 0, c.firstR, 2}, 9, 1));
        while (d.fdc.GetPhase() == FdcPhase::Execution) d.Write(c.cpu);
        EXPECT_EQ(d.Result(), c.result);
    }
}

TEST_F(FdcDataTest, CommandsWaitForMovingHeads)
{
    FdcDriver d;
    d.InsertAndRun(m_disk);
    d.Write({0x0F, 0x00, 9});
    // Time stands still after the SEEK, so the head is still moving. The command is not held back
    // until it arrives: it is answered at once with the single invalid-command byte.
    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 2}, 9));
    EXPECT_EQ(d.Result(), Bytes{0x80});
    d.Write({kMf | 0x0A, 0x00});
    EXPECT_EQ(d.Result(), Bytes{0x80});
}

TEST_F(FdcDataTest, SectorDumpAtHighLogLevels)
{
    GetSettings().FloppyLogLevel = 3;
    TrackSpec track{0, 0, 0, 0xE5, {{0, 0, 1, 0, 0, 0, Pattern(128, 0)}}, false};
    FdcDriver d;
    d.InsertAndRun(MakeExtendedDsk({track}, 1, 1));
    lumo::test::LogCapture log;
    d.Write(DataCommand(kMf | 0x06, 0, {0, 0, 1, 0}, 1, 0x80));
    const std::vector<std::string> lines = log.Texts();
    // The CPU has not taken a byte yet, so the dump is logged when the sector is found and the
    // count in its heading is still 0.
    const auto start = std::find(lines.begin(), lines.end(),
                                 "[FDC ] Sector read bytes below. Bytes read from disk: 0 (0x0)");
    ASSERT_NE(start, lines.end());
    // A heading, the ID line, 128 / 16 = 8 rows and the end line make 11, which the indexing below
    // relies on.
    ASSERT_GE(lines.end() - start, 11);
    EXPECT_EQ(start[1], "[FDC ]   CHRN: C: 0, H: 0, R: 1, N: 0");
    EXPECT_EQ(start[2], "[FDC ]    +    0  00070E151C232A31383F464D545B6269");
    // The pattern rises by 7 a byte: at offset 112 it is 112 * 7 = 784 = 0x310, so the row starts
    // with 10.
    EXPECT_EQ(start[9], "[FDC ]    +  112  10171E252C333A41484F565D646B7279");
    EXPECT_EQ(start[10], "[FDC ] == End of sector data ==");
}

// A real +3 disk made by libdsk and cpmtools: the directory is sector 1 of cylinder 1.
TEST_F(FdcDataTest, ReadsTheDirectoryOfARealCpmDisk)
{
    FdcDriver d;
    ASSERT_EQ(d.fdc.InsertDisk(0, std::make_shared<DataSource>(
                                      (lumo::test::FixturesDir() / "disk" / "plus3.dsk").string())),
              LS_OK);
    d.MotorOn();
    d.Write({0x03, 0xAF, 0x03});
    d.Write({0x07, 0x00});
    // Enough for a recalibration that starts on track 0, which needs only one step period of 21281
    // T-states.
    d.machine.now += 100000;
    d.fdc.Update(d.machine.now);
    ASSERT_EQ(d.SenseInterrupt(), (Bytes{0x20, 0}));
    ASSERT_EQ(d.SeekTo(1), (Bytes{0x20, 1}));

    // 0x66 is READ DATA (0x06) with both the MFM and the skip flag.
    d.Write(DataCommand(0x66, 0x00, {1, 0, 1, 2}, 1));
    const auto [sector, result] = d.Transfer();
    EXPECT_EQ(result, (Bytes{0x40, 0x80, 0x00, 1, 0, 1, 2}));
    ASSERT_EQ(sector.size(), 512u);
    // The length is given because the entry starts with a zero byte, the user number, at which a
    // plain C string would end. Entries are 32 bytes long, so the next ones start at 32 and 64.
    EXPECT_EQ(std::string(sector.begin(), sector.begin() + 12), std::string("\0HELLO   TXT", 12));
    EXPECT_EQ(std::string(sector.begin() + 32, sector.begin() + 44), std::string("\0PROG    BAS", 12));
    EXPECT_EQ(sector[64], 0xE5) << "unused directory entries";
}

} // namespace
