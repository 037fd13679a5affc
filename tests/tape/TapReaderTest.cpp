// The .tap reader through the deck: its edge cases as a table of files, the Jupiter ACE
// tape that the deck refuses beside Spectrum tapes of the same layout, and the TAP files
// of the shared test data, whose blocks must be the ones Debian's tzxlist lists.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FuseTapeTools.h"
#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "support/SharedData.h"

namespace {

using lumo::test::Bytes;
using lumo::test::MemorySource;

// A Jupiter ACE tape of two blocks: the 26-byte header of a 3-byte file whose header
// gives `dataLength` as the length, and the data block with its checksum.
Bytes AceTape(uint8_t dataLength)
{
    Bytes tape{26, 0, 0x20, 'p', 'i', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' ', dataLength, 0};
    tape.resize(2 + 26, 0x00);
    return lumo::test::Join({tape, {4, 0, 1, 2, 3, 0}});
}

struct TapCase {
    const char* name;
    Bytes file;
    LSError status;
    std::vector<uint64_t> blockLengths;
    std::vector<std::string> messages;
};

class TapReader : public ::testing::TestWithParam<TapCase> {
protected:
    lumo::test::TapeTestHost m_host;
};

TEST_P(TapReader, ReadsTheBlocksTheFileHolds)
{
    const TapCase& c = GetParam();
    m_host.UseTestMachine();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.file, L"case.tap"), false), c.status);
    std::vector<uint64_t> lengths;
    for (const CassetteBlock& block : m_host.Deck().GetBlocks()) {
        EXPECT_EQ(block.m_kind, CassetteBlockKind::TAPData);
        EXPECT_EQ(block.Payload<CassetteBlock::TAPBlock>().data.size(), block.m_length);
        lengths.push_back(block.m_length);
    }
    EXPECT_EQ(lengths, c.blockLengths);
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
    EXPECT_EQ(m_host.Deck().IsTapeLoaded(), c.status == LS_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TapReader,
    ::testing::Values(
        TapCase{"FourBytesAreTooFew", {3, 0, 1, 2}, LS_BAD_SNAPSHOT, {},
                {"The .tap file is too small (4 bytes) to be a valid tape file"}},
        TapCase{"FiveBytesHoldOneBlock", {3, 0, 0xFF, 7, 0xF8}, LS_OK, {3}, {"The tape image contains 1 blocks"}},
        TapCase{"OneStrayByteIsIgnored", {2, 0, 0xFF, 0xFF, 0x55}, LS_OK, {2}, {"The tape image contains 1 blocks"}},
        TapCase{"TwoStrayBytesAreIgnored", {2, 0, 0xFF, 0xFF, 2, 0, 0x00, 0x00, 9, 0}, LS_OK, {2, 2},
                {"The tape image contains 2 blocks"}},
        TapCase{"LastBlockOneByteShortIsDropped",
                {2, 0, 0xFF, 0xFF, 4, 0, 0xFF, 1, 2},
                LS_OK,
                {2},
                {"Ignoring tape block #2 as the reported length of 4 bytes would exceed the size of the .tap file",
                 "The tape image contains 1 blocks"}},
        TapCase{"LengthZeroHoldsNoBlock",
                {0, 0, 0xFF, 0xFF, 0xFF},
                LS_BAD_SNAPSHOT,
                {},
                {"Ignoring tape block #1 as the reported length of 0 bytes would exceed the size of the .tap file",
                 "The tape image doesn't appear to contain any valid blocks"}},
        TapCase{"LengthOneHoldsNoBlock",
                {2, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF},
                LS_OK,
                {2},
                {"Ignoring tape block #2 as the reported length of 1 bytes would exceed the size of the .tap file",
                 "The tape image contains 1 blocks"}},
        TapCase{"BlockOfAceHeaderSizeAloneIsNoAceTape", AceTape(7), LS_OK, {26, 4},
                {"The tape image contains 2 blocks"}}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr char kAceLine[] = "This appears to be a Jupiter ACE tape. A Spectrum cannot load it.";

// A tape of the .tap layout put in a deck that holds a tape, with a machine running:
// the bytes in memory, or a file of the shared test data when `sharedFile` is set.
struct LayoutCase {
    const char* name;
    Bytes file;
    const char* sharedFile;
    LSError status;
};

class TapLayoutFamily : public ::testing::TestWithParam<LayoutCase> {};

// No machine here loads a Jupiter ACE tape: it is refused before the deck lets go of its
// tape or a machine is made for the auto-start, so a script moves on to another file.
// A Spectrum tape of the same layout takes the deck's place and the auto-start's machine.
TEST_P(TapLayoutFamily, OnlyATapeNoMachineLoadsIsRefusedLeavingDeckAndMachine)
{
    const LayoutCase& c = GetParam();
    std::shared_ptr<DataSource> source = MemorySource(c.file, L"case.tap");
    if (c.sharedFile != nullptr) {
        LUMO_REQUIRE_SHARED(file, c.sharedFile);
        source = std::make_shared<DataSource>(file.string());
    }
    lumo::test::TapeTestHost host;
    host.UseTestMachine();
    ASSERT_EQ(host.Deck().LoadTape(MemorySource({3, 0, 0xFF, 7, 0xF8}, L"held.tap"), false), LS_OK);
    const uint32_t heldTape = host.Deck().GetTapeId();
    host.m_loadMessages.clear();
    host.m_events.clear();

    // As the host loads a file: auto-started, which would make a new machine.
    EXPECT_EQ(host.Deck().LoadTape(source, true), c.status);
    const bool refused = c.status != LS_OK;
    EXPECT_TRUE(host.Deck().IsTapeLoaded());
    EXPECT_EQ(host.Deck().GetTapeId() == heldTape, refused);
    EXPECT_EQ(host.m_createdModels.empty(), refused) << "a machine was made for the auto-start";
    if (refused) {
        EXPECT_EQ(host.m_loadMessages, std::vector<std::string>{kAceLine});
        EXPECT_EQ(host.Deck().GetBlockCount(), 1U);
        EXPECT_TRUE(host.m_events.empty()) << "the held tape was ejected";
    } else {
        EXPECT_EQ(std::count(host.m_loadMessages.begin(), host.m_loadMessages.end(), kAceLine), 0);
        ASSERT_FALSE(host.m_events.empty());
        EXPECT_EQ(host.m_events.front(), std::make_pair(int{kEventTapeEjected}, static_cast<int>(heldTape)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, TapLayoutFamily,
    ::testing::Values(LayoutCase{"AceTape", AceTape(3), nullptr, LS_UNSUPPORTED_HARDWARE},
                      LayoutCase{"AceSample", {}, "testdata/media/ace/test.tap", LS_UNSUPPORTED_HARDWARE},
                      LayoutCase{"SpectrumBlockOfAceHeaderSize", AceTape(7), nullptr, LS_OK},
                      LayoutCase{"SpectrumSample", {}, "testdata/media/spectrum/standard-tap.tap", LS_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TapFixtures, BlocksAreTheOnesTzxlistLists)
{
    LUMO_REQUIRE_SHARED(media, "testdata/media/spectrum");
    LUMO_REQUIRE_SHARED(z80test, "testdata/z80/z80test");
    LUMO_REQUIRE_TOOL("tzxlist");
    int files = 0;
    for (const std::filesystem::path& folder : {media, z80test}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() != ".tap") continue;
            SCOPED_TRACE(entry.path().string());
            ++files;
            lumo::test::TapeTestHost host;
            auto source = std::make_shared<DataSource>(entry.path().string());
            const LSError status = host.Deck().LoadTape(source, false);
            EXPECT_NE(status, LS_UNSUPPORTED_HARDWARE) << "a Spectrum tape taken for one no machine here loads";
            const std::optional<std::vector<uint64_t>> listed = lumo::test::TzxlistNumbers(entry.path(), "Block length: ");
            if (!listed) {
                EXPECT_NE(status, LS_OK) << "tzxlist refuses the file";
                continue;
            }
            ASSERT_EQ(status, LS_OK);
            std::vector<uint64_t> lengths;
            for (const CassetteBlock& block : host.Deck().GetBlocks()) lengths.push_back(block.m_length);
            EXPECT_EQ(lengths, *listed);
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace
