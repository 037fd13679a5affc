// What a tape image may expand to: small hostile images that would unpack into far more
// than any real tape (a deflated CSW stream, CSW blocks that pass the limit only
// together, hundreds of thousands of tiny blocks, symbol tables repeated block after
// block, a long pulse list) are refused with a message and a log line, and leave the
// deck empty; a tape just under the limit loads.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpandingTapeImages.h"
#include "TapeTestHost.h"
#include "support/LogCapture.h"
#include "tape/TapeExpansionBudget.h"

namespace {

using namespace lumo::test;

const std::string kExpansionRefusal = "The tape image expands to more than 33554432 bytes of blocks and pulses";
constexpr uint32_t kPulsesAtTheLimit = TapeExpansionBudget::kLimitBytes / sizeof(uint32_t);
constexpr uint32_t kBlocksAtTheLimit = TapeExpansionBudget::kLimitBytes / TapeExpansionBudget::kBytesPerBlock;

struct ExpansionCase {
    const char* name;
    const wchar_t* fileName;
    Bytes (*image)();
};

class TapeExpansion : public ::testing::TestWithParam<ExpansionCase> {
protected:
    TapeTestHost m_host;
};

TEST_P(TapeExpansion, RefusesTheImage)
{
    LogCapture log;
    m_host.UseTestMachine();
    const Bytes image = GetParam().image();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(image, GetParam().fileName), false), LS_BAD_SNAPSHOT);
    EXPECT_EQ(m_host.Deck().GetBlockCount(), 0u);
    ASSERT_FALSE(m_host.m_loadMessages.empty());
    EXPECT_EQ(m_host.m_loadMessages.back(), kExpansionRefusal);
    EXPECT_EQ(log.Texts().back(), "[CASS] " + kExpansionRefusal);
}

INSTANTIATE_TEST_SUITE_P(
    HostileImages, TapeExpansion,
    ::testing::Values(
        ExpansionCase{"CswStreamInflatingPastTheLimit", L"bomb.csw", [] { return CswVersion2Deflated(20000000); }},
        ExpansionCase{"CswBlocksEachUnderTogetherOver", L"bomb.tzx", [] { return TzxOfCswBlocks(3, 3000000); }},
        ExpansionCase{"PauseBlocks", L"pauses.tzx", [] { return TzxOfPauses(kBlocksAtTheLimit + 1); }},
        // Each block unpacks 276 bytes into 256 symbol records of 32 bytes.
        ExpansionCase{"GeneralisedDataBlocks", L"symbols.tzx", [] { return TzxOfGeneralisedBlocks(4000); }},
        ExpansionCase{"TinyTapBlocks", L"tiny.tap", [] { return TapOfTinyBlocks(kBlocksAtTheLimit + 1); }},
        ExpansionCase{"PzxPulseList", L"pulses.pzx",
                      [] { return PzxOfALongPulseList(TapeExpansionBudget::kLimitBytes / 8 + 1); }}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) { return std::string(info.param.name); });

TEST(TapeExpansionLimit, CountsTheWholeTapeYetLoadsOneJustUnderIt)
{
    TapeTestHost host;
    host.UseTestMachine();
    // Two blocks of 3 M pulses load; a third (above) passes the limit.
    EXPECT_EQ(host.Deck().LoadTape(MemorySource(TzxOfCswBlocks(2, 3000000), L"two.tzx"), false), LS_OK);
    EXPECT_EQ(host.Deck().GetBlockCount(), 2u);
    // One block of as many pulses as the limit leaves room for, after the block itself.
    const uint32_t pulses = kPulsesAtTheLimit - TapeExpansionBudget::kBytesPerBlock / sizeof(uint32_t);
    EXPECT_EQ(host.Deck().LoadTape(MemorySource(CswVersion2Deflated(pulses), L"full.csw"), false), LS_OK);
    EXPECT_EQ(host.Deck().GetBlocks().at(0).Payload<CassetteBlock::CSWBlock>().pulses.size(), pulses);
}

} // namespace
