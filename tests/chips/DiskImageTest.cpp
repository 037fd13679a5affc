/*
 * Builds DSK files in memory, or takes them from the fixtures folder, and checks what DiskImage
 * makes of them. LoadDsk turns a source into a list of tracks with their sectors, or refuses the
 * file, logs the reason and leaves the image empty. FormatTrack and FormatSector then change that
 * list in memory, and FindTrack looks a track up by cylinder and side. The damaged-file cases edit
 * single bytes of a good file, so their offsets follow the DSK layout: a 256-byte information
 * block, then tracks that each start with a Track-Info block.
 */
#include "chips/DiskImage.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "chips/FdcTestSupport.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::MakeExtendedDsk;
using lumo::test::MakePlainDsk;
using lumo::test::DiskSource;
using lumo::test::NineSectorTrack;
using lumo::test::Pattern;
using lumo::test::SectorSpec;
using lumo::test::TrackSpec;

std::shared_ptr<DataSource> FileSource(const std::filesystem::path& path)
{
    return std::make_shared<DataSource>(path.string());
}

// The state after Clear or a refused load. The source pointer is not null even then: it points to
// a source of kind DATASOURCE_NONE, and the ASSERT guards the dereference on the next line.
void ExpectEmpty(const DiskImage& disk)
{
    EXPECT_FALSE(disk.loaded);
    EXPECT_FALSE(disk.writeProtected);
    EXPECT_TRUE(disk.tracks.empty());
    EXPECT_EQ(disk.trackCount, 0);
    EXPECT_EQ(disk.sideCount, 0);
    EXPECT_TRUE(disk.creator.empty());
    ASSERT_TRUE(disk.source);
    EXPECT_EQ(disk.source->kind, DATASOURCE_NONE);
}

TEST(DiskImageTest, PlainDskLoadsEveryTrackWithTheFilesBytes)
{
    std::vector<TrackSpec> tracks;
    for (uint8_t c = 0; c < 40; ++c) tracks.push_back(NineSectorTrack(c, 0, 0xC1));
    // The track size of 0x1300 covers the 256-byte Track-Info block and nine sectors of 512 bytes:
    // 256 + 4608 = 4864.
    const std::vector<uint8_t> file = MakePlainDsk(tracks, 40, 1, 0x1300);

    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(DiskSource(file)), LS_OK);
    EXPECT_TRUE(disk.loaded);
    EXPECT_FALSE(disk.writeProtected);
    EXPECT_EQ(disk.creator, "TestMaker");
    EXPECT_EQ(disk.trackCount, 40);
    EXPECT_EQ(disk.sideCount, 1);
    EXPECT_EQ(disk.trackSize, 0x1300);
    ASSERT_EQ(disk.tracks.size(), 40u);
    for (uint8_t c = 0; c < 40; ++c) {
        const DiskTrack& track = disk.tracks[c];
        EXPECT_TRUE(track.formatted);
        EXPECT_EQ(track.cylinder, c);
        EXPECT_EQ(track.dataSize, 0x1300);
        EXPECT_EQ(track.sectorSize, 512);
        EXPECT_EQ(track.filler, 0xE5);
        ASSERT_EQ(track.sectors.size(), 9u);
        for (size_t s = 0; s < 9; ++s) {
            const DiskSector& sector = track.sectors[s];
            // The third argument of NineSectorTrack is the first sector number, so the IDs run
            // from 0xC1 to 0xC9.
            EXPECT_EQ(sector.id.r, 0xC1 + s);
            EXPECT_EQ(sector.copyCount, 1);
            EXPECT_EQ(sector.data, tracks[c].sectors[s].data) << "cylinder " << int(c) << " sector " << s;
        }
    }
}

TEST(DiskImageTest, ExtendedDskKeepsUnformattedTracksInPlace)
{
    std::vector<TrackSpec> tracks = {NineSectorTrack(0, 0), NineSectorTrack(0, 1), {}, NineSectorTrack(1, 1)};
    tracks[2].unformatted = true;
    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk(tracks, 2, 2))), LS_OK);
    ASSERT_EQ(disk.tracks.size(), 4u);
    EXPECT_EQ(disk.trackSize, 0);
    // An unformatted track has no header to name its place, so it comes from the slot: index 2 on
    // a two-sided disk is cylinder 1, side 0. Dropping the slot would shift the tracks after it.
    const DiskTrack& gap = disk.tracks[2];
    EXPECT_FALSE(gap.formatted);
    EXPECT_EQ(gap.cylinder, 1);
    EXPECT_EQ(gap.side, 0);
    EXPECT_TRUE(gap.sectors.empty());
    EXPECT_EQ(disk.tracks[3].cylinder, 1);
    EXPECT_EQ(disk.tracks[3].side, 1);
    EXPECT_EQ(disk.tracks[3].sectors[4].data, tracks[3].sectors[4].data);
}

// How the stored length of an Extended DSK sector becomes its data.
TEST(DiskImageTest, ExtendedSectorLengthsGiveCopiesOrPadding)
{
    struct Case {
        const char* name;
        uint8_t n;
        size_t stored;
        uint8_t copies;
        size_t size;
    };
    // The size code n stands for 128 << n bytes, with n capped at 8. Stored 1536 for a 512-byte
    // sector is an exact multiple, so all three copies are kept. 700 is not, so only the first 512
    // bytes stay. 512 stored for a 1024-byte sector leaves 512 bytes to pad.
    const Case cases[] = {
        {"weak sector with three copies", 2, 1536, 3, 1536},
        {"short sector padded with the filler", 3, 512, 1, 1024},
        {"longer but not a multiple: one copy", 2, 700, 1, 512},
        {"size code 9 counts as 8", 9, 0, 1, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec track{0, 0, c.n, 0xE5, {{0, 0, 1, c.n, 0, 0, Pattern(c.stored, 3)}}, false};
        DiskImage disk;
        ASSERT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk({track}, 1, 1))), LS_OK);
        const DiskSector& sector = disk.tracks[0].sectors[0];
        EXPECT_EQ(sector.copyCount, c.copies);
        ASSERT_EQ(sector.data.size(), c.size);
        // Bytes up to `kept` must come from the file and the rest must be filler. With nothing
        // stored, the sector is filler throughout.
        const size_t kept = std::min(c.stored, c.size);
        EXPECT_TRUE(std::equal(sector.data.begin(), sector.data.begin() + kept, track.sectors[0].data.begin()));
        EXPECT_TRUE(std::all_of(sector.data.begin() + kept, sector.data.end(), [](uint8_t b) { return b == 0xE5; }));
        EXPECT_EQ(disk.tracks[0].sectorSize, SectorSizeOfN(c.n));
    }
}

// Every way a file can be refused, with its status; the image is left empty each time.
TEST(DiskImageTest, DamagedFilesAreRefusedWithTheirStatus)
{
    // One valid file of each format. A case copies one of them and spoils a single property, so
    // the status it gets belongs to that property.
    const std::vector<uint8_t> good = MakeExtendedDsk({NineSectorTrack(0, 0)}, 1, 1);
    const std::vector<uint8_t> goodPlain = MakePlainDsk({NineSectorTrack(0, 0)}, 1, 1, 0x1300);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Edit edit;
        LSError status;
    };
    // Offset 48 holds the track count, 49 the side count, 50 and 51 the plain track size, and 52
    // onwards the extended size table in units of 256 bytes. 103 tracks of 2 sides need 206
    // entries, but only 204 fit before offset 256. Thirty sector entries end at 24 + 30 * 8 = 264,
    // past their 256-byte block. A stored length of 0x0400 for the ninth sector makes 8 * 512 +
    // 1024 = 5120 bytes, where the track holds 4608.
    const Case cases[] = {
        {"empty", {}, [](auto& f) { f.clear(); }, LS_NOT_FOUND},
        {"255 bytes", good, [](auto& f) { f.resize(255); }, LS_SNAPSHOT_BAD_SIZE},
        {"unknown signature", good, [](auto& f) { f[0] = 'X'; }, LS_NOT_SUPPORTED},
        {"track count 0", good, [](auto& f) { f[48] = 0; }, LS_BAD_SNAPSHOT},
        {"track count 205", goodPlain, [](auto& f) { f[48] = 205; }, LS_BAD_SNAPSHOT},
        {"side count 0", good, [](auto& f) { f[49] = 0; }, LS_BAD_SNAPSHOT},
        {"side count 3", good, [](auto& f) { f[49] = 3; }, LS_BAD_SNAPSHOT},
        {"size table past the information block", good, [](auto& f) { f[48] = 103; f[49] = 2; }, LS_BAD_SNAPSHOT},
        {"extended track past the end", good, [](auto& f) { f[52] = 0x20; }, LS_SNAPSHOT_BAD_SIZE},
        {"plain tracks past the end", goodPlain, [](auto& f) { f[48] = 2; }, LS_SNAPSHOT_BAD_SIZE},
        {"no Track-Info", good, [](auto& f) { f[256] = 't'; }, LS_BAD_SNAPSHOT},
        {"plain track smaller than its block", goodPlain, [](auto& f) { f[50] = 0x80; f[51] = 0; }, LS_BAD_SNAPSHOT},
        {"sector entries past the block", good, [](auto& f) { f[256 + 21] = 30; }, LS_BAD_SNAPSHOT},
        {"sector data past the track", good, [](auto& f) { f[256 + 24 + 8 * 8 + 7] = 0x04; }, LS_BAD_SNAPSHOT},
        {"plain sector larger than the track", goodPlain, [](auto& f) { f[256 + 24 + 3] = 6; }, LS_BAD_SNAPSHOT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = c.file;
        c.edit(file);
        lumo::test::LogCapture log;
        DiskImage disk;
        EXPECT_EQ(disk.LoadDsk(DiskSource(file)), c.status);
        ExpectEmpty(disk);
        ASSERT_FALSE(log.Texts().empty());
        // rfind with position 0 matches only at the start of the line, so the reason after the
        // colon is left open.
        EXPECT_EQ(log.Texts().back().rfind("[FDC ] Disk image \"test.dsk\" refused: ", 0), 0u) << log.Texts().back();
    }
}

TEST(DiskImageTest, SectorEntriesFillingTheBlockExactlyAreAccepted)
{
    TrackSpec track{0, 0, 0, 0xE5, {}, false};
    // 29 entries are the most a block can hold: 24 + 29 * 8 = 256. One more is refused in the
    // damaged-file cases.
    for (uint8_t r = 1; r <= 29; ++r) track.sectors.push_back({0, 0, r, 0, 0, 0, Pattern(128, r)});
    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk({track}, 1, 1))), LS_OK);
    EXPECT_EQ(disk.tracks[0].sectors.size(), 29u);
    EXPECT_EQ(disk.tracks[0].sectors[28].data, track.sectors[28].data);
}

TEST(DiskImageTest, PaddedSectorDataIsCapped)
{
    // Each sector stores nothing but claims 32 KB: 204 tracks of 29 would need 190 MB.
    TrackSpec track{0, 0, 8, 0xE5, {}, false};
    for (uint8_t r = 1; r <= 29; ++r) track.sectors.push_back({0, 0, r, 8, 0, 0, {}});
    // Padding lets a file of little more than 256 bytes a track ask for a huge amount of memory,
    // so the load has to stop at a limit on the total.
    std::vector<TrackSpec> tracks(204, track);
    DiskImage disk;
    EXPECT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk(tracks, 204, 1))), LS_BAD_SNAPSHOT);
    ExpectEmpty(disk);
}

TEST(DiskImageTest, TheRealCpmImageLoads)
{
    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(FileSource(lumo::test::FixturesDir() / "disk" / "plus3.dsk")), LS_OK);
    EXPECT_FALSE(disk.writeProtected);
    EXPECT_EQ(disk.trackCount, 40);
    EXPECT_EQ(disk.sideCount, 1);
    ASSERT_EQ(disk.tracks.size(), 40u);
    const DiskTrack* directory = disk.FindTrack(1, 0);
    ASSERT_NE(directory, nullptr);
    ASSERT_EQ(directory->sectors.size(), 9u);
    EXPECT_EQ(directory->sectors[0].id, (SectorId{1, 0, 1, 2, 0, 0}));
    // A CP/M directory entry starts with the user number. The name follows in bytes 1 to 8 and the
    // extension in bytes 9 to 11, padded with spaces.
    const std::string firstEntry(directory->sectors[0].data.begin() + 1, directory->sectors[0].data.begin() + 12);
    EXPECT_EQ(firstEntry, "HELLO   TXT");
}

TEST(DiskImageTest, WriteProtectionComesFromArchivesAndReadOnlyFiles)
{
    // The zip and the plain file lead to the same kind of image. What differs is where it came
    // from, so protection is decided by the source: an archive member, or a file without write
    // permission.
    const std::filesystem::path fixtures = lumo::test::FixturesDir() / "disk";
    DiskImage fromZip;
    ASSERT_EQ(fromZip.LoadDsk(FileSource(fixtures / "plus3.zip")), LS_OK);
    EXPECT_TRUE(fromZip.writeProtected);
    EXPECT_EQ(fromZip.source->kind, DATASOURCE_ARCHIVE_MEMBER);
    EXPECT_EQ(fromZip.source->member, L"plus3.dsk");

    lumo::test::TempFolder folder;
    const std::filesystem::path copy = folder / "locked.dsk";
    std::filesystem::copy_file(fixtures / "plus3.dsk", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    DiskImage locked;
    ASSERT_EQ(locked.LoadDsk(FileSource(copy)), LS_OK);
    EXPECT_TRUE(locked.writeProtected);

    DiskImage missing;
    EXPECT_EQ(missing.LoadDsk(FileSource(folder / "absent.dsk")), LS_NOT_FOUND);
    ExpectEmpty(missing);
}

TEST(DiskImageTest, FormattingKeepsTracksInCylinderAndSideOrder)
{
    std::vector<TrackSpec> tracks = {NineSectorTrack(0, 0), NineSectorTrack(0, 1), NineSectorTrack(2, 0),
                                     NineSectorTrack(2, 1)};
    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk(tracks, 2, 2))), LS_OK);
    // The file holds cylinders 0 and 2; cylinder 1 side 1 goes between them.
    disk.FormatTrack({4, 0x2A, 0xAA, 3}, 1, 1);
    // The new track asks for 4 sectors, gap 0x2A, filler 0xAA and size code 3. It is inserted by
    // cylinder and side, ahead of cylinder 2, and not appended.
    ASSERT_EQ(disk.tracks.size(), 5u);
    EXPECT_EQ(disk.tracks[1].cylinder, 0);
    EXPECT_EQ(disk.tracks[2].cylinder, 1);
    EXPECT_EQ(disk.tracks[2].side, 1);
    EXPECT_EQ(disk.tracks[3].cylinder, 2);
    EXPECT_EQ(disk.tracks[3].side, 0);
    // Refers into disk.tracks, so it is used only until the next new track goes in at cylinder 3,
    // which could move the elements. Re-formatting cylinder 0 adds none.
    const DiskTrack& formatted = disk.tracks[2];
    EXPECT_TRUE(formatted.formatted);
    EXPECT_EQ(formatted.sectorCount, 4);
    EXPECT_EQ(formatted.sectorSize, 1024);
    EXPECT_EQ(formatted.dataSize, 4096);
    EXPECT_EQ(formatted.gapLength, 0x2A);
    EXPECT_EQ(formatted.sectors.size(), 4u);
    // Keeps the cylinder count from the file's header, even though the list has grown to five
    // tracks.
    EXPECT_EQ(disk.trackCount, 2);

    // Re-formatting an existing track drops its sectors.
    disk.FormatTrack({2, 0x2A, 0x11, 1}, 0, 0);
    EXPECT_EQ(disk.tracks.size(), 5u);
    EXPECT_EQ(disk.tracks[0].sectors.size(), 2u);

    // Index 5 lies past the four sectors made by FormatTrack, so the list grows to six. The size
    // comes from the ID's own code 3, which is 1024 bytes, and the contents from the track's
    // filler.
    EXPECT_TRUE(disk.FormatSector({1, 1, 7, 3, 0, 0}, 1, 1, 5, 4242));
    ASSERT_EQ(formatted.sectors.size(), 6u);
    const DiskSector& sector = formatted.sectors[5];
    EXPECT_EQ(sector.id, (SectorId{1, 1, 7, 3, 0, 0}));
    EXPECT_EQ(sector.data, std::vector<uint8_t>(1024, 0xAA));
    EXPECT_TRUE(sector.written);
    EXPECT_EQ(sector.lastAccessTState, 4242u);
    EXPECT_TRUE(disk.modified);
    // There is no track at cylinder 9, so there is nothing to put a sector on.
    EXPECT_FALSE(disk.FormatSector({}, 9, 0, 0, 0));

    // The largest format a command can ask for: 255 sectors of the biggest size.
    disk.FormatTrack({255, 0x2A, 0xE5, 8}, 3, 0);
    const DiskTrack* largest = disk.FindTrack(3, 0);
    ASSERT_NE(largest, nullptr);
    // 255 * 32768 = 8355840 does not fit in 16 bits, so a narrow size field would fail here.
    EXPECT_EQ(largest->dataSize, 255u * 32768u);
}

TEST(DiskImageTest, CopiesShareTheFileAndClearDropsEverything)
{
    DiskImage disk;
    ASSERT_EQ(disk.LoadDsk(DiskSource(MakeExtendedDsk({NineSectorTrack(0, 0)}, 1, 1))), LS_OK);
    const DiskImage copy(disk);
    // Compares pointers: a copy shares the source object. Clear must therefore give the original a
    // new empty source and leave the shared one alone, or the copy would lose its file too.
    EXPECT_EQ(copy.source, disk.source);
    EXPECT_EQ(copy.tracks[0].sectors[3].data, disk.tracks[0].sectors[3].data);
    disk.Clear();
    ExpectEmpty(disk);
    EXPECT_TRUE(copy.loaded);
}

} // namespace
