// The .pzx reader through the deck: its refusals and warnings as a table of small
// images, and the records its blocks fill (header texts, pulse run encodings, data,
// pause levels).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"

namespace {

using Block = CassetteBlock;
using namespace lumo::test;

// Builds a well-formed block: the tag, the body's size as 32 bits low byte first, then the body.
// The size comes from the body itself, so cases that need a wrong or missing size join their bytes
// by hand.
Bytes PzxBlock(const std::string& tag, const Bytes& body)
{
    return Join({Text(tag), Le32(static_cast<uint32_t>(body.size())), body});
}

// A version 1.0 header without texts, 4 + 4 + 2 = 10 bytes. Images that test a later block start
// with it.
const Bytes kHeader = PzxBlock("PZXT", {1, 0});

struct PzxCase {
    const char* name;
    Bytes image;
    // What LoadTape must return; a warning still goes with LS_OK.
    LSError status;
    // The kinds of the blocks left in the deck, in file order, as plain numbers. The EveryKind
    // case pins them: PZXT 0x81, BRWS 0x82, PULS 0x83, DATA 0x84, PAUS 0x85, STOP 0x86.
    std::vector<uint32_t> kinds;
    // The complete list in order, so an extra or missing message fails the case as well.
    std::vector<std::string> messages;
};

class PzxReader : public ::testing::TestWithParam<PzxCase> {
protected:
    // GoogleTest builds a new fixture for each case, so messages and blocks of one image cannot
    // leak into the next.
    TapeTestHost m_host;
};

// Loads without auto-start and compares status, kinds and messages. All three are EXPECT checks,
// so one failing still lets the others show what the reader did.
TEST_P(PzxReader, ReadsOrRefusesTheImage)
{
    const PzxCase& c = GetParam();
    m_host.UseTestMachine();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.image, L"case.pzx"), false), c.status);
    std::vector<uint32_t> kinds;
    for (const CassetteBlock& block : m_host.Deck().GetBlocks()) kinds.push_back(static_cast<uint32_t>(block.m_kind));
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
}

const std::string kPzxVersion = "PZX version 1.0";
const std::string kPzxOneBlock = "The tape image contains 1 blocks";

// A malformed block inside the file refuses the whole image, and even the header read before it is
// gone from the deck. A block that claims more than the file holds (PULS says 10 bytes, 2 follow)
// only warns and is left out. The version message is absent where the header's two version bytes
// could not be read. In DataShorterThanItsPulsesAndBits the body has 4 + 2 + 2 + 2 + 2 + 1 = 13
// bytes, but 9 bits need two data bytes; EveryKind has the same fields with 8 bits, for which one
// byte is enough.
INSTANTIATE_TEST_SUITE_P(
    Images, PzxReader,
    ::testing::Values(
        PzxCase{"ThreeBytesAreTooFew", Text("PZX"), LS_BAD_SNAPSHOT, {},
                {"The .pzx file is too small to be a valid tape file"}},
        PzxCase{"WrongSignature", Join({Text("PZXX"), Le32(2), {1, 0}}), LS_BAD_SNAPSHOT, {},
                {"Incorrect .pzx file signature"}},
        PzxCase{"SignatureAloneHoldsNoBlock", Text("PZXT"), LS_BAD_SNAPSHOT, {},
                {"The tape image doesn't appear to contain any valid blocks"}},
        PzxCase{"TitleAndInformation", PzxBlock("PZXT", Join({{1, 0}, Text("T"), {0}, Text("K"), {0}, Text("V"), {0}})),
                LS_OK, {0x81}, {kPzxVersion, "  Title: T", "  K: V", kPzxOneBlock}},
        PzxCase{"LaterVersionWarns", PzxBlock("PZXT", {2, 1}), LS_OK, {0x81},
                {"PZX version 2.1", "Warning: Unsupported version of PZX file", kPzxOneBlock}},
        PzxCase{"BlockPastTheEndWarnsAndKeepsTheOthers", Join({kHeader, Text("PULS"), Le32(10), Le16(100)}), LS_OK,
                {0x81}, {kPzxVersion, "Warning - block goes off the end of the file", kPzxOneBlock}},
        PzxCase{"EmptyBlockAtTheVeryEndIsNotRead", Join({kHeader, Text("STOP"), Le32(0)}), LS_OK, {0x81},
                {kPzxVersion, kPzxOneBlock}},
        PzxCase{"UnknownTag", Join({kHeader, PzxBlock("XYZW", {1})}), LS_BAD_SNAPSHOT, {},
                {kPzxVersion, "Unrecognised PZX block name: XYZW"}},
        PzxCase{"PulseCountWithoutItsDuration", Join({kHeader, PzxBlock("PULS", Le16(0x8003))}), LS_BAD_SNAPSHOT, {},
                {kPzxVersion, "Insufficent bytes PULS. Duration > 0x8000"}},
        PzxCase{"LongDurationWithoutItsLowHalf", Join({kHeader, PzxBlock("PULS", Join({Le16(0x8003), Le16(0x8001)}))}),
                LS_BAD_SNAPSHOT, {}, {kPzxVersion, "Insufficent bytes PULS. Duration >= 0x8000"}},
        PzxCase{"HeaderOfOneByte", PzxBlock("PZXT", {1}), LS_BAD_SNAPSHOT, {},
                {"The PZX PZXT block is too short for its fields (1 bytes)"}},
        PzxCase{"DataShorterThanItsFields", Join({kHeader, PzxBlock("DATA", Bytes(7, 0))}), LS_BAD_SNAPSHOT, {},
                {kPzxVersion, "The PZX DATA block is too short for its fields (7 bytes)"}},
        PzxCase{"DataShorterThanItsPulsesAndBits",
                Join({kHeader, PzxBlock("DATA", Join({Le32(9), Le16(0), {1, 1}, Le16(855), Le16(1710), {0xFF}}))}),
                LS_BAD_SNAPSHOT, {}, {kPzxVersion, "The PZX DATA block is too short for its fields (13 bytes)"}},
        PzxCase{"PauseShorterThanItsDuration", Join({kHeader, PzxBlock("PAUS", {1, 2, 3})}), LS_BAD_SNAPSHOT, {},
                {kPzxVersion, "The PZX PAUS block is too short for its fields (3 bytes)"}},
        PzxCase{"StopShorterThanItsFlags", Join({kHeader, PzxBlock("STOP", {1})}), LS_BAD_SNAPSHOT, {},
                {kPzxVersion, "The PZX STOP block is too short for its fields (1 bytes)"}},
        PzxCase{"EveryKind",
                Join({kHeader, PzxBlock("BRWS", Text("side A")), PzxBlock("PULS", Le16(100)),
                      PzxBlock("DATA", Join({Le32(8), Le16(0), {1, 1}, Le16(855), Le16(1710), {0xFF}})),
                      PzxBlock("PAUS", Le32(3500)), PzxBlock("STOP", Le16(1))}),
                LS_OK, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86}, {kPzxVersion, "The tape image contains 6 blocks"}}),
    [](const auto& info) { return std::string(info.param.name); });

class PzxRecords : public ::testing::Test {
protected:
    // Returns the deck's own list, not a copy, so it is good only while m_host lives. The status
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value; callers
    // therefore assert the block count before they index.
    std::vector<CassetteBlock>& Load(const Bytes& image)
    {
        m_host.UseTestMachine();
        EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(image, L"records.pzx"), false), LS_OK);
        return m_host.Deck().GetBlocks();
    }

    TapeTestHost m_host;
};

struct HeaderCase {
    const char* name;
    // The bytes after the two version bytes, terminators included.
    Bytes texts;
    std::string title;
    std::vector<std::pair<std::string, std::string>> info;
};

// The parameter comes in through WithParamInterface because PzxRecords must stay a plain fixture:
// the TEST_F at the end uses it without one.
class PzxHeaderTexts : public PzxRecords, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PzxHeaderTexts, AreTheTitleThenKeysAndValues)
{
    std::vector<CassetteBlock>& blocks = Load(PzxBlock("PZXT", Join({{1, 0}, GetParam().texts})));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& header = blocks[0].Payload<Block::PZXPZXTBlock>();
    EXPECT_EQ(header.title, GetParam().title);
    EXPECT_EQ(header.info, GetParam().info);
}

// A zero byte ends a text; the first is the title, and the rest alternate between key and value.
// "Tit" has no zero byte and is dropped, while "V2" has none either but is kept, since K2 still
// waits for its value. A key with nothing after it gets an empty value.
INSTANTIATE_TEST_SUITE_P(
    Texts, PzxHeaderTexts,
    ::testing::Values(HeaderCase{"None", {}, "", {}},
                      HeaderCase{"UnfinishedTitleIsDropped", Text("Tit"), "", {}},
                      HeaderCase{"UnfinishedTextIsTheValueOfAWaitingKey",
                                 Join({Text("T"), {0}, Text("K1"), {0}, Text("V1"), {0}, Text("K2"), {0}, Text("V2")}), "T",
                                 {{"K1", "V1"}, {"K2", "V2"}}},
                      HeaderCase{"KeyWithoutValue", Join({Text("T"), {0}, Text("K"), {0}}), "T", {{"K", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PulseRunCase {
    const char* name;
    std::vector<uint16_t> words;
    std::vector<std::pair<uint16_t, uint32_t>> runs; // count, duration
};

class PzxPulseRuns : public PzxRecords, public ::testing::WithParamInterface<PulseRunCase> {};

// Writes the words low byte first into a single PULS block. Block 0 is the header, so the runs are
// in block 1.
TEST_P(PzxPulseRuns, DecodeTheirWords)
{
    Bytes body;
    for (uint16_t word : GetParam().words) body = Join({body, Le16(word)});
    std::vector<CassetteBlock>& blocks = Load(Join({kHeader, PzxBlock("PULS", body)}));
    ASSERT_EQ(blocks.size(), 2u);
    std::vector<std::pair<uint16_t, uint32_t>> runs;
    for (const Block::PZXPulseRun& run : blocks[1].Payload<Block::PZXPULSBlock>().pulses) {
        runs.emplace_back(run.repeatCount, run.duration);
    }
    EXPECT_EQ(runs, GetParam().runs);
}

// A word above 0x8000 is a repeat count in its low 15 bits, and the duration follows. A duration
// word with its top bit set holds the high part, and the next word the low 16 bits: 0x8003,
// 0x8001, 0x0002 is 3 pulses of 1 * 65536 + 2 = 0x10002. Exactly 0x8000 is no count but a long
// duration with high part 0, so 0x8000, 0x0005 is one pulse of 5.
INSTANTIATE_TEST_SUITE_P(
    Words, PzxPulseRuns,
    ::testing::Values(PulseRunCase{"Plain", {0x1234, 0x7FFF}, {{1, 0x1234}, {1, 0x7FFF}}},
                      PulseRunCase{"Counted", {0x8003, 0x1234}, {{3, 0x1234}}},
                      PulseRunCase{"CountedLong", {0x8003, 0x8001, 0x0002}, {{3, 0x10002}}},
                      PulseRunCase{"Word0x8000IsALongDuration", {0x8000, 0x0005}, {{1, 5}}},
                      PulseRunCase{"ZeroDuration", {0x0000}, {{1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PzxRecords, DataPauseAndStopHoldTheirFields)
{
    // The top bit of the first field is the starting level and the rest the bit count, 13, which
    // takes two data bytes. After the tail pulse, {2, 1} says how many pulses a zero bit and a one
    // bit have, and their lengths follow in that order. The two counts differ so that a mix-up of
    // the lists would show.
    const Bytes data = Join({Le32(0x80000000u | 13), Le16(945), {2, 1}, Le16(855), Le16(856), Le16(1710), {0xA5, 0xF8}});
    std::vector<CassetteBlock>& blocks = Load(Join({kHeader, PzxBlock("DATA", data),
                                                    PzxBlock("PAUS", Le32(0xC0000000u)), PzxBlock("STOP", Le16(1)),
                                                    PzxBlock("BRWS", Join({Text("a"), {0}, Text("b")}))}));
    ASSERT_EQ(blocks.size(), 5u);
    const auto& bits = blocks[1].Payload<Block::PZXDATABlock>();
    EXPECT_TRUE(bits.initialLevelHigh);
    EXPECT_EQ(bits.bitCount, 13u);
    EXPECT_EQ(bits.tailPulse, 945);
    EXPECT_EQ(bits.zeroBitPulses, (std::vector<uint16_t>{855, 856}));
    EXPECT_EQ(bits.oneBitPulses, (std::vector<uint16_t>{1710}));
    EXPECT_EQ(bits.data, (Bytes{0xA5, 0xF8}));
    // The offset points at the body, past the tag and size: 10 + 8 = 18. The length likewise
    // covers the body alone, 16 bytes here.
    EXPECT_EQ(blocks[1].m_fileOffset, kHeader.size() + 8);
    EXPECT_EQ(blocks[1].m_length, data.size());
    const auto& pause = blocks[2].Payload<Block::PZXPAUSBlock>();
    EXPECT_TRUE(pause.initialLevelHigh);
    // Only the top bit is the level. Bit 30 belongs to the duration, so 0xC0000000 leaves
    // 0x40000000 = 1073741824.
    EXPECT_EQ(pause.duration, 1073741824u);
    EXPECT_EQ(blocks[3].Payload<Block::PZXSTOPBlock>().flags, 1);
    // The explicit length 3 is needed because a string made from the bare literal would end at the
    // zero byte. The reader keeps that byte in a BRWS text, unlike in the header, where it
    // separates texts.
    EXPECT_EQ(blocks[4].Payload<Block::PZXBRWSBlock>().text, std::string("a\0b", 3));
}

} // namespace
