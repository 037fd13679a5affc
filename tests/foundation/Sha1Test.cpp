/*
 * Checks SHA-1 digests of bytes in memory and of files against known lower-case hex text. One
 * table of vectors feeds both routes, so hashing a file must give the same result as hashing its
 * bytes. A last test runs the file route over ROM images listed with their digests.
 */
#include "foundation/Sha1.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace {

struct DigestCase {
    std::string input;
    const char* sha1;
};

// FIPS 180 test vectors plus a multi-block input.
const DigestCase kVectors[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(SHA1Hex, MatchesTheStandardVectors)
{
    for (const DigestCase& c : kVectors) {
        // The label is cut to 20 characters because one input is a million long.
        EXPECT_EQ(utils::SHA1Hex(ByteSpan(c.input)), c.sha1) << c.input.substr(0, 20);
    }
}

TEST(FileSHA1, DigestsWholeFiles)
{
    lumo::test::TempFolder folder;
    for (const DigestCase& c : kVectors) {
        const auto path = folder / "data.bin";
        // The temporary stream closes at the end of this statement, so the data is on disk before
        // it is hashed.
        std::ofstream(path, std::ios::binary) << c.input;
        std::string hex;
        ASSERT_TRUE(utils::FileSHA1(platform::FromFsPath(path), hex));
        EXPECT_EQ(hex, c.sha1);
    }
}

TEST(FileSHA1, LeavesTheTextAloneWhenTheFileCannotBeRead)
{
    lumo::test::TempFolder folder;
    std::string hex = "unchanged";
    EXPECT_FALSE(utils::FileSHA1(platform::FromFsPath(folder / "missing.rom"), hex));
    // A folder exists but is no readable file, so it must fail too.
    EXPECT_FALSE(utils::FileSHA1(platform::FromFsPath(folder.Path()), hex));
    EXPECT_EQ(hex, "unchanged");
}

TEST(FileSHA1, AgreesWithTheListedDigestsOfTheRomImages)
{
    LUMO_REQUIRE_SHARED(sums, "roms/SHA1SUMS");
    std::ifstream list(sums);
    std::string expected;
    std::string name;
    int checked = 0;
    while (list >> expected >> name) {
        std::string hex;
        ASSERT_TRUE(utils::FileSHA1(platform::FromFsPath(sums.parent_path() / name), hex)) << name;
        EXPECT_EQ(hex, expected) << name;
        ++checked;
    }
    // An empty or unopened list would skip the loop and pass without this.
    EXPECT_GT(checked, 0);
}

} // namespace
