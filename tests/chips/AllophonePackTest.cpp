/*
 * Checks how an allophone pack is read from memory and from disk, refused when damaged, logged,
 * and shared by the whole process. Most tests build pack bytes, hand them to Parse or to a file
 * for LoadFile, and compare count, rate, samples and message with what the builder put in. The
 * broken-pack cases damage one valid pack each and run through a single parameterized body. The
 * last group works on process-wide state, so its fixture resets the shared pack around each test.
 */
#include "chips/AllophonePack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AllophonePackBuilder.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::BuildAllophonePack;
using lumo::test::BuiltBlockingTime;
using lumo::test::LogCapture;
using lumo::test::PackEntryAt;
using lumo::test::PutU16;
using lumo::test::PutU32;
using lumo::test::RomsFolder;
using lumo::test::SettingsFixture;
using lumo::test::TwoSampleRecordings;

// The rate is 0x2B11, whose two bytes differ, so reading them in the wrong order would give a
// different number.
constexpr uint16_t kRate = 11025;

class AllophonePackTest : public SettingsFixture {};

TEST_F(AllophonePackTest, ReadsEveryAllophoneOfAFullTable)
{
    const std::vector<std::vector<uint8_t>> recordings = TwoSampleRecordings();
    AllophonePack pack;
    std::string error;
    ASSERT_TRUE(pack.Parse(BuildAllophonePack(kRate, recordings), error)) << error;

    EXPECT_TRUE(pack.IsLoaded());
    EXPECT_EQ(pack.SampleRate(), kRate);
    ASSERT_EQ(pack.Count(), 64u);
    // 64 allophones need 65 table entries, because the last one only closes the final recording.
    // The samples therefore begin at 12 + 8 * 65 = 532.
    uint32_t expectedOffset = static_cast<uint32_t>(PackEntryAt(65));
    for (uint32_t k = 0; k < 64; ++k) {
        const AllophoneEntry& entry = pack.Entries()[k];
        EXPECT_EQ(entry.offset, expectedOffset) << "allophone " << k;
        EXPECT_EQ(entry.length, 2u) << "allophone " << k;
        EXPECT_EQ(entry.blockingTime, BuiltBlockingTime(k)) << "allophone " << k;
        const std::span<const uint8_t> samples = pack.Samples(k);
        EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.end()), recordings[k]) << "allophone " << k;
        expectedOffset += 2;
    }
    // Entry 64 exists in the table as the end mark but is not an allophone, so asking for it
    // yields an empty span.
    EXPECT_TRUE(pack.Samples(64).empty());
}

// Allophones of different lengths end exactly where the next begins.
TEST_F(AllophonePackTest, EachAllophoneEndsAtTheNextOffset)
{
    std::vector<std::vector<uint8_t>> recordings = TwoSampleRecordings();
    recordings[0] = {9};
    // 300 samples push the following offsets up by more than one byte can count: recording 1
    // starts at 533 and recording 2 at 833.
    recordings[1] = std::vector<uint8_t>(300, 0x80);
    // The last allophone has no successor, so its five samples are bounded by the closing entry.
    recordings[63] = {1, 2, 3, 4, 5};
    AllophonePack pack;
    std::string error;
    ASSERT_TRUE(pack.Parse(BuildAllophonePack(kRate, recordings), error)) << error;
    for (uint32_t k : {0u, 1u, 2u, 63u}) {
        const std::span<const uint8_t> samples = pack.Samples(k);
        EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.end()), recordings[k]) << "allophone " << k;
    }
}

// One way to damage a valid pack, with the outcome expected from Parse. The message is compared in
// full, so rewording it in the parser means changing it here too.
struct BrokenPackCase {
    // Becomes the suffix of the generated test name, so it must be unique in the list and hold
    // only letters, digits and underscores.
    const char* name;
    // Edits the pack in place, and may shrink or empty it.
    std::function<void(std::vector<uint8_t>&)> breakPack;
    std::string error;
    uint16_t rateAfterwards; // the rate is kept once the header was read
};

class AllophonePackBrokenTest : public SettingsFixture, public ::testing::WithParamInterface<BrokenPackCase> {};

TEST_P(AllophonePackBrokenTest, RefusesThePackAndSaysWhy)
{
    const BrokenPackCase& c = GetParam();
    std::vector<uint8_t> bytes = BuildAllophonePack(kRate, TwoSampleRecordings());
    c.breakPack(bytes);

    AllophonePack pack;
    std::string error;
    EXPECT_FALSE(pack.Parse(bytes, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(pack.IsLoaded());
    // A refusal leaves nothing behind, even when the fault sits late in the table: with entry 64
    // bad, the 64 allophones before it are not kept either.
    EXPECT_EQ(pack.Count(), 0u);
    EXPECT_TRUE(pack.Samples(0).empty());
    EXPECT_EQ(pack.SampleRate(), c.rateAfterwards);
}

// Reads back what PutU32 stored, low byte first, so a case can place one offset relative to
// another. Each byte is widened to uint32_t before shifting, since a plain byte would be promoted
// to int and a shift by 24 could reach its sign bit.
uint32_t EntryOffset(const std::vector<uint8_t>& bytes, size_t k)
{
    const size_t at = PackEntryAt(k);
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The undamaged pack is 660 bytes long: samples start at 532 and allophone k at 532 + 2k. An end
// offset of 660 is valid, while 661, or a file cut to 659 bytes, is refused. Equal neighbouring
// offsets are refused as well, so a recording cannot be empty. NoneDeclared patches the header
// afterwards because the builder takes a declared count of 0 to mean the real count.
INSTANTIATE_TEST_SUITE_P(
    Faults, AllophonePackBrokenTest,
    ::testing::Values(
        BrokenPackCase{"Empty", [](auto& b) { b.clear(); }, "Invalid allophone pack header", 0},
        BrokenPackCase{"ShorterThanTheHeader", [](auto& b) { b.resize(11); }, "Invalid allophone pack header", 0},
        BrokenPackCase{"WrongMagic", [](auto& b) { b[3] = '1'; }, "Invalid allophone pack header", 0},
        BrokenPackCase{"SixtyThreeDeclared", [](auto& b) { PutU16(b, 4, 63); },
                       "Pack reports only 63 allphones present", kRate},
        BrokenPackCase{"NoneDeclared", [](auto& b) { PutU16(b, 4, 0); }, "Pack reports only 0 allphones present",
                       kRate},
        BrokenPackCase{"NoRoomForAnOffset", [](auto& b) { b.resize(PackEntryAt(0) + 3); },
                       "Allophone pack holds no allophones", kRate},
        BrokenPackCase{"NoRoomForAnEntry",
                       [](auto& b) {
                           // Leaves 27 bytes: entry 0 is whole, but entry 1, which would have to
                           // close it, lacks its last byte.
                           b.resize(PackEntryAt(2) - 1);
                           // The built offset of 532 would lie past the shortened end. Zero keeps
                           // it in range, so that the short table is the only fault left.
                           PutU32(b, PackEntryAt(0), 0);
                       },
                       "Allophone pack holds no allophones", kRate},
        BrokenPackCase{"FirstOffsetPastTheEnd",
                       [](auto& b) { PutU32(b, PackEntryAt(0), static_cast<uint32_t>(b.size() + 1)); },
                       "Allophone #0 offset exceeds pack length", kRate},
        BrokenPackCase{"HugeFirstOffset", [](auto& b) { PutU32(b, PackEntryAt(0), 0xFFFFFFFF); },
                       "Allophone #0 offset exceeds pack length", kRate},
        BrokenPackCase{"ThirdOffsetEqualsSecond", [](auto& b) { PutU32(b, PackEntryAt(2), EntryOffset(b, 1)); },
                       "Allophone #2 offset behind previous offset", kRate},
        BrokenPackCase{"OffsetGoesBack", [](auto& b) { PutU32(b, PackEntryAt(5), EntryOffset(b, 4) - 1); },
                       "Allophone #5 offset behind previous offset", kRate},
        BrokenPackCase{"MiddleOffsetPastTheEnd", [](auto& b) { PutU32(b, PackEntryAt(7), 0x7FFFFFFF); },
                       "Allophone #7 offset exceeds pack length", kRate},
        BrokenPackCase{"EndOffsetPastTheEnd",
                       [](auto& b) { PutU32(b, PackEntryAt(64), static_cast<uint32_t>(b.size() + 1)); },
                       "Allophone #64 offset exceeds pack length", kRate},
        BrokenPackCase{"LastRecordingCutOff", [](auto& b) { b.pop_back(); },
                       "Allophone #64 offset exceeds pack length", kRate}),
    [](const ::testing::TestParamInfo<BrokenPackCase>& info) { return std::string(info.param.name); });

// The table may end with the file before the declared count: what it holds loads.
// Here three entries fit, and their samples are the header's own bytes.
TEST_F(AllophonePackTest, ATableCutShortLoadsTheEntriesItHolds)
{
    // 44 bytes hold the header and four entries. The fourth only closes the third, which leaves
    // three allophones.
    std::vector<uint8_t> bytes(PackEntryAt(4), 0);
    bytes[0] = 'A';
    bytes[1] = 'P';
    bytes[2] = 'C';
    bytes[3] = '2';
    PutU16(bytes, 4, 64);
    PutU16(bytes, 6, kRate);
    // Offsets 0, 4, 8 and 12 rise steadily and stay inside the file, and nothing requires them to
    // point behind the table.
    for (uint32_t k = 0; k < 4; ++k) PutU32(bytes, PackEntryAt(k), 4 * k);

    AllophonePack pack;
    std::string error;
    ASSERT_TRUE(pack.Parse(bytes, error)) << error;
    ASSERT_EQ(pack.Count(), 3u);
    const std::span<const uint8_t> second = pack.Samples(1);
    // Allophone 1 covers bytes 4 to 7: the count 64 as 64, 0 and the rate 0x2B11 as 0x11, 0x2B.
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.end()), (std::vector<uint8_t>{64, 0, 0x11, 0x2B}));
    EXPECT_TRUE(pack.Samples(3).empty());
    EXPECT_TRUE(pack.Samples(63).empty());
}

// A table longer than the declared count is read only as far as the count.
TEST_F(AllophonePackTest, StopsAtTheDeclaredCount)
{
    AllophonePack pack;
    std::string error;
    ASSERT_TRUE(pack.Parse(BuildAllophonePack(kRate, TwoSampleRecordings(70), 64), error)) << error;
    EXPECT_EQ(pack.Count(), 64u);
}

TEST_F(AllophonePackTest, LogsEveryEntryAtAYLogLevelThree)
{
    LogCapture log;
    GetSettings().AYLogLevel = 3;
    AllophonePack pack;
    std::string error;
    // 65 allophones are one more than there are names, which shows that a pack may exceed 64 and
    // how the extra one is logged.
    ASSERT_TRUE(pack.Parse(BuildAllophonePack(kRate, TwoSampleRecordings(65)), error)) << error;

    const std::vector<std::string> lines = log.Texts();
    ASSERT_EQ(lines.size(), 65u);
    // 65 recordings take 66 entries, so samples start at 12 + 8 * 66 = 540 and allophone 5 lies
    // ten bytes further on, at 550.
    const uint32_t first = static_cast<uint32_t>(PackEntryAt(66));
    EXPECT_EQ(lines[0], "[AL2 ]   Allophone #0 [PA1]: Sample size 2, blocking time 1000, offset " +
                            std::to_string(first));
    EXPECT_EQ(lines[5], "[AL2 ]   Allophone #5 (OY): Sample size 2, blocking time 1005, offset " +
                            std::to_string(first + 10));
    EXPECT_TRUE(lines[63].starts_with("[AL2 ]   Allophone #63 (BB2): ")) << lines[63];
    EXPECT_TRUE(lines[64].starts_with("[AL2 ]   Allophone #64 (?): ")) << lines[64];

    log.Clear();
    // One level lower, a successful parse logs nothing at all.
    GetSettings().AYLogLevel = 2;
    ASSERT_TRUE(pack.Parse(BuildAllophonePack(kRate, TwoSampleRecordings()), error)) << error;
    EXPECT_TRUE(log.Texts().empty());
}

// Numbers count from 0. The pairs 4 and 5, and 63 and 64, pin the change of brackets and the end
// of the names; anything beyond gets the question mark, up to the largest uint32_t.
TEST_F(AllophonePackTest, NamesFollowTheChipsNumbering)
{
    struct NameCase {
        uint32_t number;
        const char* name;
    };
    for (const NameCase& c : {NameCase{0, "[PA1]"}, NameCase{4, "[PA5]"}, NameCase{5, "(OY)"},
                              NameCase{24, "(AA)"}, NameCase{55, "(SS)"}, NameCase{63, "(BB2)"},
                              NameCase{64, "(?)"}, NameCase{0xFFFFFFFF, "(?)"}}) {
        EXPECT_EQ(AllophoneName(c.number), c.name) << c.number;
    }
}

TEST_F(AllophonePackTest, LoadFileNamesAnUnreadablePath)
{
    lumo::test::TempFolder folder;
    const std::wstring path = platform::FromFsPath(folder / "absent.apac");
    AllophonePack pack;
    std::string error;
    EXPECT_FALSE(pack.LoadFile(path, error));
    EXPECT_EQ(error, "Unable to load " + utils::WideToUtf8(path));
}

TEST_F(AllophonePackTest, LoadFileRefusesAFileOverThirtyTwoMebibytes)
{
    lumo::test::TempFolder folder;
    std::vector<uint8_t> bytes = BuildAllophonePack(kRate, TwoSampleRecordings());
    const std::filesystem::path file = folder / "big.apac";
    // Pads the pack with zeros to the wanted size. The closing offset still ends the last
    // recording, so the padding belongs to no allophone. The stream is closed when the lambda
    // returns, so the whole file is written before LoadFile opens it.
    auto write = [&](size_t size) {
        bytes.resize(size, 0);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    AllophonePack pack;
    std::string error;

    // The limit itself is still accepted; one byte more is not.
    write(AllophonePack::kMaxFileSize);
    EXPECT_TRUE(pack.LoadFile(platform::FromFsPath(file), error)) << error;

    write(AllophonePack::kMaxFileSize + 1);
    EXPECT_FALSE(pack.LoadFile(platform::FromFsPath(file), error));
    EXPECT_EQ(error, "Unable to load " + utils::WideToUtf8(platform::FromFsPath(file)));
    // The same object held a loaded pack a moment ago, so a failed load also drops the earlier
    // contents.
    EXPECT_FALSE(pack.IsLoaded());
}

// The process-wide pack comes from the Roms folder, once.
class SharedAllophonePackTest : public ::testing::Test {
protected:
    // The shared pack outlives a single test. Without the reset, one loaded earlier would satisfy
    // EnsureAllophonePack and the file written by the test would never be read.
    void SetUp() override { ResetSharedAllophonePack(); }
    void TearDown() override { ResetSharedAllophonePack(); }

    RomsFolder m_roms;
    LogCapture m_log;
};

TEST_F(SharedAllophonePackTest, LoadsThePackFromTheRomsFolder)
{
    m_roms.Write("sp0256al2.apac", BuildAllophonePack(kRate, TwoSampleRecordings()));
    EXPECT_TRUE(EnsureAllophonePack());
    EXPECT_EQ(SharedAllophonePack().Count(), 64u);
    EXPECT_EQ(SharedAllophonePack().SampleRate(), kRate);
    EXPECT_TRUE(m_log.Texts().empty());

    // Loaded once: a later change to the file is not read.
    m_roms.Write("sp0256al2.apac", {1, 2, 3});
    // Three bytes are too short for a header, so a second read would fail and be logged.
    EXPECT_TRUE(EnsureAllophonePack());
    EXPECT_EQ(SharedAllophonePack().Count(), 64u);
    EXPECT_TRUE(m_log.Texts().empty());
}

TEST_F(SharedAllophonePackTest, AMissingPackIsLoggedWithItsPath)
{
    EXPECT_FALSE(EnsureAllophonePack());
    const std::string path = utils::WideToUtf8(platform::FromFsPath(m_roms.RomsPath() / "sp0256al2.apac"));
    // The text after the prefix is LoadFile's own error, path included.
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[AL2 ] Unable to load allophone pack: Unable to load " + path});
    EXPECT_FALSE(SharedAllophonePack().IsLoaded());
}

TEST_F(SharedAllophonePackTest, AFailedLoadIsTriedAgainByTheNextCall)
{
    m_roms.Write("sp0256al2.apac", BuildAllophonePack(kRate, TwoSampleRecordings(63)));
    EXPECT_FALSE(EnsureAllophonePack());
    EXPECT_EQ(m_log.Texts(),
              std::vector<std::string>{"[AL2 ] Unable to load allophone pack: Pack reports only 63 allphones present"});
    EXPECT_EQ(SharedAllophonePack().Count(), 0u);
    // The rate survives the refusal because the header was read before the count was rejected, so
    // a nonzero rate does not mean that a pack is loaded.
    EXPECT_EQ(SharedAllophonePack().SampleRate(), kRate);

    m_roms.Write("sp0256al2.apac", BuildAllophonePack(kRate, TwoSampleRecordings()));
    // Only success is remembered: with no reset in between, this call reads the replaced file.
    EXPECT_TRUE(EnsureAllophonePack());
    EXPECT_EQ(SharedAllophonePack().Count(), 64u);
}

} // namespace
