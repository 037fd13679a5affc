/*
 * Checks how RomCache::GetRom fills a RomImage: from the user's replacement file when one is in
 * use and long enough, else from the stock file in the Roms folder, else with 0xFF bytes. The two
 * parameterised suites compare against real images in the shared folder, while the fixture tests
 * write patterned files of their own. A test prepares the files, starts a LogCapture where
 * warnings matter, makes the request, then checks the bytes, the id and the reported paths. What a
 * slot got on its first request is kept, so files must be in place before it, and a fresh read
 * within one test needs RomCache::Clear.
 */
#include "chips/RomCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/RomsFolder.h"
#include "support/SharedData.h"
#include "support/TestNames.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::RomsFolder;

// The outcome of the read is not passed on, so callers find a failed read only through their own
// comparison of size or contents.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    utils::ReadFileBytes(platform::FromFsPath(path), bytes);
    return bytes;
}

// Bytes that differ from every real ROM and from the blank fill.
std::vector<uint8_t> RomPattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The cast wraps the sum at 256: seed 0x42 gives 0x42, 0x49, 0x50 and so on. Two patterns with
    // different seeds differ at every position, so one matching byte is enough to tell which file
    // was read.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The complete log line for one unread file. Tests compare it as a whole string, so a change to
// the cache's wording or quoting has to be made here too.
std::string Warning(const std::wstring& path)
{
    return "[ROMC] Warning - unable to read ROM: \"" + utils::WideToUtf8(path) + "\"";
}

// Gives the path in the same wide form that GetRom puts in its unread list, since the tests
// compare the two strings exactly.
std::wstring RomsFile(const RomsFolder& roms, const std::string& name)
{
    return platform::FromFsPath(roms.RomsPath() / name);
}

// `file` is relative to the shared folder and also supplies the test's name.
struct SharedRomCase {
    RomId id;
    const char* file;
};

class RomCacheSharedRomsTest : public ::testing::TestWithParam<SharedRomCase> {};

// Every catalogue slot that has a real image in the shared folder gets it whole and
// unmarked, without a warning.
TEST_P(RomCacheSharedRomsTest, ReadsTheCatalogueFileFromTheRomsFolder)
{
    LUMO_REQUIRE_SHARED(folder, "roms");
    const SharedRomCase& c = GetParam();
    RomsFolder roms;
    roms.LinkTo(folder);
    LogCapture log;

    RomImage image;
    std::vector<std::wstring> unread;
    ASSERT_TRUE(RomCache::GetRom(c.id, RomSetting{}, image, &unread));

    const std::vector<uint8_t> file = ReadAll(folder / c.file);
    // Checked before the contents, so a shared image of the wrong length stops the test here with
    // its own message instead of showing up as a large byte mismatch.
    ASSERT_EQ(file.size(), kRomCatalogue[c.id].length) << "the shared file has the catalogue length";
    EXPECT_EQ(image.bytes, file);
    EXPECT_EQ(image.romId, c.id);
    EXPECT_FALSE(image.custom);
    EXPECT_TRUE(unread.empty());
    EXPECT_TRUE(log.Texts().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names, so a file name such as
// "48.rom" goes through TestName first.
INSTANTIATE_TEST_SUITE_P(AllImages, RomCacheSharedRomsTest,
                         ::testing::Values(SharedRomCase{ROM_ZXSPECTRUM48, "48.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUM128_0, "128-0.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUM128_1, "128-1.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS2_0, "plus2-0.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS2_1, "plus2-1.rom"},
                                           SharedRomCase{ROM_INTERFACE1, "if1-2.rom"},
                                           SharedRomCase{ROM_ZX80, "zx80.rom"},
                                           SharedRomCase{ROM_ZX81, "zx81.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS3_0, "plus3-40-0.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS3_1, "plus3-40-1.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS3_2, "plus3-40-2.rom"},
                                           SharedRomCase{ROM_ZXSPECTRUMPLUS3_3, "plus3-40-3.rom"},
                                           SharedRomCase{ROM_JUPITERACE, "ace.rom"}),
                         [](const auto& info) { return lumo::test::TestName(info.param.file); });

// The user's replacement file for the 48K slot, against the real 48K ROM in the Roms
// folder: which one the image comes from, and what is reported.
struct ReplacementCase {
    const char* name;
    bool useRom;
    int fileSize;     // bytes of the replacement file; -1: named but missing; 0: none named
    bool fromReplacement;
    bool warned;      // one warning naming the replacement, then the stock file serves
};

// Every case asks for the same 16384-byte slot, so the outcome depends only on the setting and the
// replacement's length: 20000 bytes are cut to the first 16384, while 10000 bytes are refused and
// 48.rom serves.
class RomCacheReplacementTest : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(RomCacheReplacementTest, PicksTheImageAndReportsFailures)
{
    LUMO_REQUIRE_SHARED(folder, "roms");
    const ReplacementCase& c = GetParam();
    RomsFolder roms;
    roms.LinkTo(folder);

    // The -1 and 0 markers both become an empty pattern; casting -1 straight to size_t would ask
    // for an enormous vector.
    const std::vector<uint8_t> replacement = RomPattern(c.fileSize > 0 ? static_cast<size_t>(c.fileSize) : 0, 0x42);
    RomSetting setting;
    setting.useRom = c.useRom;
    // The name is set even when useRom is false, so the "NotInUse" case shows that the flag
    // decides and not the presence of a name.
    if (c.fileSize > 0) setting.romFile = roms.WriteElsewhere("mine.rom", replacement);
    if (c.fileSize < 0) setting.romFile = platform::FromFsPath(roms.Base() / "absent.rom");
    LogCapture log;

    RomImage image;
    std::vector<std::wstring> unread;
    ASSERT_TRUE(RomCache::GetRom(ROM_ZXSPECTRUM48, setting, image, &unread));

    // Has to stop the test on a mismatch: std::equal below takes its length from the image and
    // reads as many bytes from the replacement, which holds 16384 or 20000 in the cases that get
    // there.
    ASSERT_EQ(image.bytes.size(), 16384u);
    if (c.fromReplacement) {
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), replacement.begin()));
    } else {
        EXPECT_EQ(image.bytes, ReadAll(folder / "48.rom"));
    }
    EXPECT_EQ(image.custom, c.fromReplacement);
    EXPECT_EQ(image.romId, ROM_ZXSPECTRUM48);
    if (c.warned) {
        // Comparing whole one-element lists also proves that the stock file, read next, added no
        // warning of its own.
        EXPECT_EQ(log.Texts(), std::vector<std::string>{Warning(setting.romFile)});
        EXPECT_EQ(unread, std::vector<std::wstring>{setting.romFile});
    } else {
        EXPECT_TRUE(log.Texts().empty());
        EXPECT_TRUE(unread.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RomCacheReplacementTest,
    ::testing::Values(ReplacementCase{"ExactLengthWins", true, 16384, true, false},
                      ReplacementCase{"LongerFileIsCut", true, 20000, true, false},
                      ReplacementCase{"NotInUse", false, 16384, false, false},
                      ReplacementCase{"NoneNamed", true, 0, false, false},
                      ReplacementCase{"TooShort", true, 10000, false, true},
                      ReplacementCase{"Missing", true, -1, false, true},
                      ReplacementCase{"OneByte", true, 1, false, true}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture object for each test, so each one gets its own RomsFolder.
class RomCacheTest : public ::testing::Test {
protected:
    RomsFolder m_roms;
};

// With no readable file the caller still gets an image of the catalogue length: 0xFF
// throughout and naming no ROM. Each file tried is reported once, on the first request.
TEST_F(RomCacheTest, MissingFilesGiveOneBlankImageAndWarnOnce)
{
    struct Case {
        const char* name;
        bool replacementNamed;
    };
    for (const Case& c : {Case{"stock file only", false}, Case{"replacement and stock file", true}}) {
        SCOPED_TRACE(c.name);
        // Without this the second pass would be served the blank image kept from the first, and
        // would see neither warnings nor unread paths.
        RomCache::Clear();
        RomSetting setting;
        setting.useRom = c.replacementNamed;
        setting.romFile = c.replacementNamed ? platform::FromFsPath(m_roms.Base() / "gone.rom") : L"";
        LogCapture log;

        RomImage first;
        std::vector<std::wstring> unread;
        ASSERT_TRUE(RomCache::GetRom(ROM_JUPITERACE, setting, first, &unread));
        EXPECT_EQ(first.bytes, std::vector<uint8_t>(8192, 0xFF));
        EXPECT_EQ(first.romId, ROM_NONE);
        EXPECT_FALSE(first.custom);

        // Order matters in both comparisons: the replacement is tried before the stock file.
        std::vector<std::wstring> tried;
        if (c.replacementNamed) tried.push_back(setting.romFile);
        tried.push_back(RomsFile(m_roms, "ace.rom"));
        EXPECT_EQ(unread, tried);
        std::vector<std::string> warnings;
        for (const std::wstring& path : tried) warnings.push_back(Warning(path));
        EXPECT_EQ(log.Texts(), warnings);

        // A file that turns up later is not read: the slot stays blank and silent.
        m_roms.Write("ace.rom", RomPattern(8192, 1));
        log.Clear();
        // The first request left its paths in here, which would hide whether the second added any.
        unread.clear();
        RomImage second;
        ASSERT_TRUE(RomCache::GetRom(ROM_JUPITERACE, setting, second, &unread));
        EXPECT_EQ(second.bytes, first.bytes);
        EXPECT_EQ(second.romId, ROM_NONE);
        EXPECT_TRUE(unread.empty());
        EXPECT_TRUE(log.Texts().empty());
        // Otherwise the next pass would find a full 8192-byte stock file and get that instead of a
        // blank image.
        std::filesystem::remove(m_roms.RomsPath() / "ace.rom");
    }
}

TEST_F(RomCacheTest, ShortStockFileGivesBlankImage)
{
    // One byte short of the slot's 4096: the file is refused outright, neither padded nor used in
    // part.
    m_roms.Write("zx80.rom", RomPattern(4095, 3));
    LogCapture log;
    RomImage image;
    ASSERT_TRUE(RomCache::GetRom(ROM_ZX80, RomSetting{}, image));
    EXPECT_EQ(image.bytes, std::vector<uint8_t>(4096, 0xFF));
    EXPECT_EQ(image.romId, ROM_NONE);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{Warning(RomsFile(m_roms, "zx80.rom"))});
}

// Each slot is read once per process; callers get copies of their own.
TEST_F(RomCacheTest, ReadsEachFileOnceAndHandsOutCopies)
{
    const std::vector<uint8_t> original = RomPattern(8192, 9);
    m_roms.Write("zx81.rom", original);

    RomImage first;
    ASSERT_TRUE(RomCache::GetRom(ROM_ZX81, RomSetting{}, first));
    m_roms.Write("zx81.rom", RomPattern(8192, 10));
    // Alters only the caller's copy. Together with the rewritten file this covers both ways the
    // second request could go wrong: storage shared with the first image, or another read from
    // disk.
    first.bytes[0] ^= 0xFF;

    RomImage second;
    ASSERT_TRUE(RomCache::GetRom(ROM_ZX81, RomSetting{}, second));
    EXPECT_EQ(second.bytes, original);
    EXPECT_EQ(second.romId, ROM_ZX81);
    EXPECT_NE(first.bytes, second.bytes);
}

// The same file serves two slots without mixing them up: each keeps its own id.
TEST_F(RomCacheTest, SlotsAreIndependent)
{
    // Neighbouring seeds make the two files differ in every byte, so a swap between the slots
    // shows in the contents as well as in the id.
    m_roms.Write("mf1.rom", RomPattern(8192, 20));
    m_roms.Write("mf128.rom", RomPattern(8192, 21));
    RomImage one;
    RomImage two;
    ASSERT_TRUE(RomCache::GetRom(ROM_MULTIFACE1, RomSetting{}, one));
    ASSERT_TRUE(RomCache::GetRom(ROM_MULTIFACE128, RomSetting{}, two));
    EXPECT_EQ(one.bytes, RomPattern(8192, 20));
    EXPECT_EQ(one.romId, ROM_MULTIFACE1);
    EXPECT_EQ(two.bytes, RomPattern(8192, 21));
    EXPECT_EQ(two.romId, ROM_MULTIFACE128);
}

// The slots without a file name would name the Roms folder itself, which is no file.
TEST_F(RomCacheTest, SlotsWithoutFileGiveBlankImages)
{
    for (RomId id : {ROM_INTERFACE2, ROM_SNAPSHOT_PLACEHOLDER}) {
        RomImage image;
        std::vector<std::wstring> unread;
        ASSERT_TRUE(RomCache::GetRom(id, RomSetting{}, image, &unread));
        EXPECT_EQ(image.bytes, std::vector<uint8_t>(16384, 0xFF));
        EXPECT_EQ(image.romId, ROM_NONE);
        // One path is reported even though the slot names no file; only the count is checked, not
        // the text.
        EXPECT_EQ(unread.size(), 1u);
    }
}

TEST_F(RomCacheTest, IdBeyondTheCatalogueIsRefused)
{
    // Filled in beforehand so that the checks prove the refusal empties the bytes and resets the
    // id. Unlike a missing file, which still returns true with a blank image, an id equal to
    // ROM_COUNT returns false and logs one message.
    RomImage image{{1, 2, 3}, ROM_ZX81, true};
    LogCapture log;
    EXPECT_FALSE(RomCache::GetRom(static_cast<RomId>(ROM_COUNT), RomSetting{}, image));
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(image.romId, ROM_NONE);
    EXPECT_EQ(log.Texts().size(), 1u);
}

} // namespace
