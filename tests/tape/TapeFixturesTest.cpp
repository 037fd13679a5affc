// The TZX, PZX and CSW files of the shared test data and the TZX files Debian's pasmo
// writes, read by the deck and listed by Debian's tzxlist (libspectrum): where both read
// a file they find the same blocks, and every file the deck refuses it refuses with its
// message. Where the two part ways by design, the table says why.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuseTapeTools.h"
#include "TapeTestHost.h"
#include "support/SharedData.h"

namespace {

using Block = CassetteBlock;

// What tzxlist lists: the type of each block, or nothing when it refuses the file.
std::optional<std::vector<uint64_t>> ListedBlockTypes(const std::filesystem::path& file)
{
    return lumo::test::TzxlistNumbers(file, "Block type 0x", 16);
}

// The libspectrum block a deck block corresponds to; none for a PZX header without a
// title or information, which libspectrum keeps no block for.
std::optional<uint64_t> ListedAs(const CassetteBlock& block)
{
    switch (block.m_kind) {
    case CassetteBlockKind::PZXHeader: {
        const auto& header = block.Payload<Block::PZXPZXTBlock>();
        if (header.title.empty() && header.info.empty()) return std::nullopt;
        return 0x32; // archive information
    }
    case CassetteBlockKind::PZXBrowse: return 0x30;     // text description
    case CassetteBlockKind::PZXPulses: return 0x101;    // pulse sequence
    case CassetteBlockKind::PZXData: return 0x102;      // data block
    case CassetteBlockKind::PZXPause: return 0x20;      // pause
    case CassetteBlockKind::CSWRecording: return 0x100; // RLE pulses
    default: return static_cast<uint64_t>(block.m_kind);
    }
}

struct FixtureCase {
    const char* name;
    const char* file;
    LSError status;
    const char* lastMessage; // the deck's last load message when it refuses the file
    const char* differs;     // why tzxlist reads the file otherwise; null where it agrees
};

class TapeFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(TapeFixture, IsReadAsTzxlistReadsIt)
{
    const FixtureCase& c = GetParam();
    LUMO_REQUIRE_SHARED(file, std::string("testdata/media/spectrum/") + c.file);
    LUMO_REQUIRE_TOOL("tzxlist");
    lumo::test::TapeTestHost host;
    host.UseTestMachine();
    ASSERT_EQ(host.Deck().LoadTape(std::make_shared<DataSource>(file.string()), false), c.status);
    const std::optional<std::vector<uint64_t>> listed = ListedBlockTypes(file);

    if (c.status != LS_OK) {
        ASSERT_FALSE(host.m_loadMessages.empty());
        EXPECT_EQ(host.m_loadMessages.back(), c.lastMessage);
        if (c.differs == nullptr) {
            EXPECT_FALSE(listed) << "tzxlist reads the file";
        }
        return;
    }
    ASSERT_TRUE(listed) << "tzxlist refuses the file";
    std::vector<uint64_t> ours;
    for (const CassetteBlock& block : host.Deck().GetBlocks()) {
        if (const std::optional<uint64_t> type = ListedAs(block)) ours.push_back(*type);
    }
    EXPECT_EQ(ours, *listed);
    // Every file the deck reads plays to its end.
    host.PlayToEnd();
    EXPECT_EQ(host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(host.Deck().GetCurrentBlock() + 1, host.Deck().GetBlockCount());
}

INSTANTIATE_TEST_SUITE_P(
    SharedFiles, TapeFixture,
    ::testing::Values(
        FixtureCase{"Jump", "jump.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"Loop", "loop.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"LoopAroundATone", "loop2.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"LoopEndAlone", "loopend.tzx", LS_BAD_SNAPSHOT, "End loop block found while outside of a loop",
                    "the deck refuses a loop end outside a loop; libspectrum lists it"},
        FixtureCase{"DirectRecording", "raw-data-block.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"EmptyDirectRecording", "empty-drb.tzx", LS_BAD_SNAPSHOT,
                    "TZX Invalid Direct Recording 'Used bits in last byte' value of 0",
                    "a direct recording uses 1 to 8 bits of its last byte; libspectrum lists one of 0 bytes and 0 bits"},
        FixtureCase{"TrailingPause", "trailing-pause-block.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"TurboWithoutPilot", "turbo-zeropilot.tzx", LS_OK, nullptr, nullptr},
        FixtureCase{"GeneralisedDataAfterASignalLevel", "no-pilot-gdb.tzx", LS_BAD_SNAPSHOT,
                    "Unsupported .tzx block type of 0x2b",
                    "the set signal level block 0x2B is not one the deck knows; libspectrum reads it"},
        FixtureCase{"ArchiveInfoCutShort", "invalid-archiveinfo.tzx", LS_BAD_SNAPSHOT,
                    "Archive info block is not large enough to be valid", nullptr},
        FixtureCase{"CustomInfoCutShort", "invalid-custominfo.tzx", LS_BAD_SNAPSHOT, "Insufficient bytes for Custom Info",
                    nullptr},
        // A generalised data block whose tables overrun it is refused without a message
        // of its own: the version line is the last.
        FixtureCase{"GeneralisedDataOverrun", "invalid-gdb.tzx", LS_BAD_SNAPSHOT, "TZX Version 1.20", nullptr},
        FixtureCase{"HardwareCutShort", "invalid-hardwareinfo.tzx", LS_BAD_SNAPSHOT,
                    "Insufficient bytes remaining in file for Hardware block", nullptr},
        FixtureCase{"UnknownBlock", "invalid.tzx", LS_BAD_SNAPSHOT, "Unsupported .tzx block type of 0xff", nullptr},
        FixtureCase{"PzxHeaderTags", "pzx-archive-info-tags.pzx", LS_OK, nullptr, nullptr},
        FixtureCase{"PzxDataWithoutTail", "zero-tail.pzx", LS_OK, nullptr, nullptr},
        FixtureCase{"EmptyDeflatedCsw", "empty.csw", LS_COMPRESSION_ERROR, "Unable to decompress the CSW payload",
                    "an empty stream is no zlib stream; libspectrum lists no block"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PasmoCase {
    const char* name;
    const char* option;
};

class PasmoTzx : public ::testing::TestWithParam<PasmoCase> {};

TEST_P(PasmoTzx, LoadsAndPlaysAsTzxlistListsIt)
{
    LUMO_REQUIRE_TOOL("pasmo");
    LUMO_REQUIRE_TOOL("tzxlist");
    lumo::test::TempFolder folder;
    const std::filesystem::path tzx = folder / "pattern.tzx";
    const std::filesystem::path source = lumo::test::FixturesDir() / "tape" / "screen_pattern.asm";
    ASSERT_TRUE(lumo::test::ToolOutput(std::string("pasmo ") + GetParam().option + " '" + source.string() + "' '" +
                                       tzx.string() + "'"));
    lumo::test::TapeTestHost host;
    host.UseTestMachine();
    ASSERT_EQ(host.Deck().LoadTape(std::make_shared<DataSource>(tzx.string()), false), LS_OK);
    std::vector<uint64_t> ours;
    for (const CassetteBlock& block : host.Deck().GetBlocks()) ours.push_back(static_cast<uint64_t>(block.m_kind));
    EXPECT_EQ(ours, ListedBlockTypes(tzx));
    host.PlayToEnd(4000);
    EXPECT_EQ(host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(host.Deck().GetCurrentBlock() + 1, host.Deck().GetBlockCount());
}

INSTANTIATE_TEST_SUITE_P(Options, PasmoTzx,
                         ::testing::Values(PasmoCase{"CodeAlone", "--tzx"}, PasmoCase{"WithBasicLoader", "--tzxbas"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
