// The .tzx reader through the deck: the container and every block's checks as a table
// of small images (status, block kinds, the messages word for word), the records the
// blocks fill, the verbose block trace, and the nesting of groups and loops.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "support/SettingsFixture.h"

namespace {

using Block = CassetteBlock;
using namespace lumo::test;

// The version line is expected first in the cases whose header is accepted, including those
// refused at a later block.
const std::string kTzxVersion = "TZX Version 1.20";

Bytes Tone(uint16_t length, uint16_t count)
{
    // Five bytes with the id, which the offsets in the trace test below rely on.
    return Join({{0x12}, Le16(length), Le16(count)});
}

// A generalised data block: its header fields, then `tables` as they stand; the block
// length is `declared` when given, else what the header and tables take.
Bytes Generalised(uint32_t totp, uint8_t npp, uint8_t asp, uint32_t totd, uint8_t npd, uint8_t asd, const Bytes& tables,
                  std::optional<uint32_t> declared = std::nullopt)
{
    // These fields take 14 bytes: a pause of 0, two 32-bit symbol counts and four single bytes. A
    // declared length below 14 cannot hold them.
    const Bytes header = Join({Le16(0), Le32(totp), {npp, asp}, Le32(totd), {npd, asd}});
    // The length counts what follows the length field, so neither the id byte nor the four length
    // bytes are in it.
    const auto length = declared.value_or(static_cast<uint32_t>(header.size() + tables.size()));
    return Join({{0x19}, Le32(length), header, tables});
}

struct TzxCase {
    const char* name;
    Bytes image;
    LSError status;
    // The kinds are kept as numbers so that a case can give the same id bytes that its image
    // holds, such as 0x12.
    std::vector<uint32_t> kinds;
    // The complete list in the order told, so a missing, additional or reordered message fails the
    // case.
    std::vector<std::string> messages;
};

class TzxReader : public SettingsFixture, public ::testing::WithParamInterface<TzxCase> {
protected:
    TapeTestHost m_host;
};

TEST_P(TzxReader, ReadsOrRefusesTheImage)
{
    const TzxCase& c = GetParam();
    m_host.UseTestMachine();
    // An EXPECT lets the test go on after an unexpected status, so the messages that explain it
    // are compared and printed too.
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.image, L"case.tzx"), false), c.status);
    // A refused image leaves the deck empty; the kinds are what it held at the end.
    std::vector<uint32_t> kinds;
    // The status the case expects decides whether the blocks are read. For a refused image the
    // list stays empty, to match the case's empty `kinds`.
    if (c.status == LS_OK) {
        for (const CassetteBlock& block : m_host.Deck().GetBlocks()) kinds.push_back(static_cast<uint32_t>(block.m_kind));
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
}

std::string Contains(size_t blocks)
{
    // The reader does not adapt the noun to the number, so one block is also expected as "1
    // blocks".
    return "The tape image contains " + std::to_string(blocks) + " blocks";
}

// A header is ten bytes: seven letters, 0x1A and two version bytes. Failing the length or
// signature check comes before the version line; an image without blocks is refused after it. A
// minor version of 2 is padded with a space to "1. 2". An unsupported id refuses the whole image,
// even after a valid tone, and is printed as lower-case hex without padding, so id 0 reads 0x0.
INSTANTIATE_TEST_SUITE_P(
    Container, TzxReader,
    ::testing::Values(
        TzxCase{"NineBytesAreTooFew", Join({Text("ZXTape!"), {0x1A, 1}}), LS_BAD_SNAPSHOT, {},
                {"File is not large enough to be a valid .tzx file"}},
        TzxCase{"SignatureEndsIn0x1A", Join({Text("ZXTape!"), {0x1B, 1, 20}}), LS_BAD_SNAPSHOT, {},
                {"Incorrect .tzx file signature"}},
        TzxCase{"HeaderAloneHoldsNoBlock", Tzx({}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "The tape image doesn't appear to contain any valid blocks"}},
        TzxCase{"OneDigitMinorVersionIsPadded", Tzx({Tone(2168, 1)}, 2), LS_OK, {0x12},
                {"TZX Version 1. 2", Contains(1)}},
        TzxCase{"SetSignalLevelIsUnsupported", Tzx({Tone(2168, 1), {0x2B, 5, 0, 0, 0, 1}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Unsupported .tzx block type of 0x2b"}},
        TzxCase{"EmulationInfoIsUnsupported", Tzx({{0x34}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Unsupported .tzx block type of 0x34"}},
        TzxCase{"Id0x16IsUnsupported", Tzx({{0x16}}), LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Unsupported .tzx block type of 0x16"}},
        TzxCase{"Id0x4BIsUnsupported", Tzx({{0x4B}}), LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Unsupported .tzx block type of 0x4b"}},
        TzxCase{"Id0IsUnsupported", Tzx({{0x00}}), LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Unsupported .tzx block type of 0x0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several cases fix the order of checks: pure data reports its used bits although its length is
// also too great, while a direct recording reports its length first. A CSW length counts ten bytes
// of parameters, so 10 leaves no data and is reported as 14, with the length field added; 11
// leaves one byte. A differing pulse count only warns. In the table overrun case the tables take 7
// bytes but the declared length leaves 4; the 40 bytes behind it keep the file long enough, so the
// block's own limit refuses it.
INSTANTIATE_TEST_SUITE_P(
    SignalBlocks, TzxReader,
    ::testing::Values(
        TzxCase{"StandardSpeedOfNoBytes", Tzx({Join({{0x10}, Le16(1000), Le16(0)})}), LS_OK, {0x10},
                {kTzxVersion, Contains(1)}},
        TzxCase{"StandardSpeedPastTheEnd", Tzx({Join({{0x10}, Le16(1000), Le16(3), {0xFF, 0x00}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "StandardSpeedData is not large enough to be valid"}},
        TzxCase{"TurboWithNineUsedBits",
                Tzx({Join({{0x11}, Le16(2168), Le16(667), Le16(735), Le16(855), Le16(1710), Le16(100), {9}, Le16(0),
                           Le24(1), {0x55}})}),
                LS_OK, {0x11}, {kTzxVersion, Contains(1)}},
        TzxCase{"TurboHeaderCutShort", Tzx({Join({{0x11}, Le16(2168), Le16(667)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "TurboSpeedDataBlock block is not large enough for a valid .tzx file"}},
        TzxCase{"PureToneCutShort", Tzx({{0x12, 1, 2, 3}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Pure Tone block is not large enough to be valid"}},
        TzxCase{"PulseSequenceOfNone", Tzx({{0x13, 0}, Tone(100, 1)}), LS_OK, {0x13, 0x12}, {kTzxVersion, Contains(2)}},
        TzxCase{"PulseSequenceCutShort", Tzx({Join({{0x13, 2}, Le16(100)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Pulse Sequence block is not large enough to be valid"}},
        TzxCase{"PureDataUsedBitsAreCheckedBeforeItsLength",
                Tzx({Join({{0x14}, Le16(855), Le16(1710), {0}, Le16(0), Le24(100), {1}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "TZX Invalid Pure Data Block 'Used bits in last byte' value of 0"}},
        TzxCase{"PureDataCutShort", Tzx({Join({{0x14}, Le16(855), Le16(1710), {8}, Le16(0), Le24(2), {1}})}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "PureDataBlock block is not large enough for a valid .tzx file"}},
        TzxCase{"DirectRecordingLengthIsCheckedBeforeItsUsedBits",
                Tzx({Join({{0x15}, Le16(79), Le16(0), {9}, Le24(100), {1}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes for Direct Recording block"}},
        TzxCase{"DirectRecordingOfNoUsedBits", Tzx({Join({{0x15}, Le16(79), Le16(0), {0}, Le24(0)})}), LS_BAD_SNAPSHOT,
                {}, {kTzxVersion, "TZX Invalid Direct Recording 'Used bits in last byte' value of 0"}},
        TzxCase{"CswOfNoData", Tzx({Join({{0x18}, Le32(10), Le16(0), Le24(44100), {1}, Le32(0)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Invalid CSW block length of 14"}},
        TzxCase{"CswOfOneByte", Tzx({Join({{0x18}, Le32(11), Le16(0), Le24(44100), {1}, Le32(1), {5}})}), LS_OK, {0x18},
                {kTzxVersion, Contains(1)}},
        TzxCase{"CswPastTheEnd", Tzx({Join({{0x18}, Le32(20), Le16(0), Le24(44100), {1}, Le32(1), {5}})}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "CSW Recording block is not large enough to be valid"}},
        TzxCase{"CswParametersCutShort", Tzx({Join({{0x18}, Le32(11), Le16(0)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "CSW Recording block is not large enough to be valid"}},
        TzxCase{"CswOfUnknownCompression", Tzx({Join({{0x18}, Le32(11), Le16(0), Le24(44100), {3}, Le32(1), {5}})}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Unrecognised .csw compression type of 3"}},
        TzxCase{"CswCountDiffers", Tzx({Join({{0x18}, Le32(12), Le16(0), Le24(44100), {1}, Le32(6), {5, 6}})}), LS_OK,
                {0x18}, {kTzxVersion, "Expected 6 pulses after decompression, but got 2", Contains(1)}},
        TzxCase{"GeneralisedDataPastTheEnd", Tzx({Join({{0x19}, Le32(40), Le16(0)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for a Generalised Data Block"}},
        TzxCase{"GeneralisedDataTooShortForItsHeader", Tzx({Join({{0x19}, Le32(13), Bytes(13, 0)})}), LS_BAD_SNAPSHOT,
                {}, {kTzxVersion}},
        TzxCase{"GeneralisedDataTablesOverrunTheBlock",
                Tzx({Generalised(0, 0, 0, 1, 1, 2, Join({{0}, Le16(855), {0}, Le16(1710), {0x80}}), 14 + 4),
                     Bytes(40, 0x27)}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion}},
        TzxCase{"GeneralisedDataOfNoSymbols", Tzx({Generalised(0, 0, 0, 0, 0, 0, {})}), LS_OK, {0x19},
                {kTzxVersion, Contains(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several lengths here are exact. A select with one choice "A" takes 1 + 2 + 1 + 1 = 5 bytes, so a
// declared 6 is refused, as is a choice whose text passes the block's end even when the file goes
// on. A select offset is relative: -2 from block 1 gives -1. The stop block's length of 3 is taken
// as 0, so the three bytes after it are read as return blocks. Groups and loops may not nest, but
// one left open merely warns. Archive texts are reported line by line, and an empty text gives no
// line.
INSTANTIATE_TEST_SUITE_P(
    ControlAndInformationBlocks, TzxReader,
    ::testing::Values(
        TzxCase{"PauseCutShort", Tzx({{0x20, 1}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Pause block is not large enough for a valid .tzx file"}},
        TzxCase{"GroupStartCutShort", Tzx({Join({{0x21, 5}, Text("AB")})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Group Start block is not large enough to be valid"}},
        TzxCase{"GroupInsideAGroup", Tzx({Join({{0x21, 1}, Text("A")}), Join({{0x21, 1}, Text("B")})}), LS_BAD_SNAPSHOT,
                {}, {kTzxVersion, "Nested group found while in group: A"}},
        TzxCase{"GroupEndOutsideAGroup", Tzx({{0x22}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "End group block found while outside of a group"}},
        TzxCase{"GroupOpenAtTheEndWarns", Tzx({Join({{0x21, 1}, Text("A")}), Tone(100, 1)}), LS_OK, {0x21, 0x12},
                {kTzxVersion, "Warning - Group block open at end of snapshot", Contains(2)}},
        TzxCase{"JumpCutShort", Tzx({{0x23, 1}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for Jump-To block"}},
        TzxCase{"LoopOfNoRepetitionsWarnsWithItsIndex",
                Tzx({Tone(100, 1), Tone(100, 1), Tone(100, 1), Join({{0x24}, Le16(0)}), {0x25}}), LS_OK,
                {0x12, 0x12, 0x12, 0x24, 0x25},
                {kTzxVersion,
                 "The loop at block #3 contains 0 iterations and will probably prevent this tape from loading correctly",
                 Contains(5)}},
        TzxCase{"LoopInsideALoopWarnsThenFails", Tzx({Join({{0x24}, Le16(2)}), Join({{0x24}, Le16(0)})}),
                LS_BAD_SNAPSHOT, {},
                {kTzxVersion,
                 "The loop at block #1 contains 0 iterations and will probably prevent this tape from loading correctly",
                 "Nested loop found while in loop: block #0 [Loop Start x 2]"}},
        TzxCase{"LoopEndOutsideALoop", Tzx({{0x25}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "End loop block found while outside of a loop"}},
        TzxCase{"LoopOpenAtTheEndWarns", Tzx({Join({{0x24}, Le16(2)}), Tone(100, 1)}), LS_OK, {0x24, 0x12},
                {kTzxVersion, "Warning - Loop block open at end of snapshot", Contains(2)}},
        TzxCase{"CallSequenceOfNoCallsInTheMiddle", Tzx({Join({{0x26}, Le16(0)}), {0x27, 0x27}}), LS_OK,
                {0x26, 0x27, 0x27}, {kTzxVersion, Contains(3)}},
        TzxCase{"CallSequenceOfNoCallsAtTheEnd", Tzx({Join({{0x26}, Le16(0)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for a Call Sequence block"}},
        TzxCase{"CallSequenceCutShort", Tzx({Join({{0x26}, Le16(3), Le16(1)})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for a Call Sequence block"}},
        TzxCase{"SelectCutShort", Tzx({Join({{0x28}, Le16(10), {1}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes for Select block"}},
        TzxCase{"SelectOfNoChoices", Tzx({Join({{0x28}, Le16(1), {0}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "No selections for Select block"}},
        TzxCase{"SelectOfNoLength", Tzx({Join({{0x28}, Le16(0)}), {0x27}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Integrity error in Select block"}},
        TzxCase{"SelectLongerThanItsChoices", Tzx({Join({{0x28}, Le16(6), {1}, Le16(1), {1}, Text("A"), {0}})}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Integrity error in Select block"}},
        TzxCase{"SelectChoicePastTheBlock", Tzx({Join({{0x28}, Le16(5), {1}, Le16(1), {3}, Text("A")}), Bytes(4, 0x27)}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Integrity error in Select block"}},
        TzxCase{"SelectTargetBeforeTheTape",
                Tzx({Tone(100, 1), Join({{0x28}, Le16(5), {1}, Le16(static_cast<uint16_t>(-2)), {1}, Text("A")})}),
                LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Select block choice entry # 0 has invalid block #-1"}},
        TzxCase{"StopIf48KCutShort", Tzx({{0x2A, 0, 0}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Invalid StopTapeIf48K block length"}},
        TzxCase{"StopIf48KLengthIsReadAsBlocks", Tzx({Join({{0x2A}, Le32(3)}), {0x27, 0x27, 0x27}}), LS_OK,
                {0x2A, 0x27, 0x27, 0x27},
                {kTzxVersion, "Warning: StopTapeIf48K block length is not zero, but 3. It will be considered zero for compatibility.",
                 Contains(4)}},
        TzxCase{"DescriptionCutShort", Tzx({Join({{0x30, 4}, Text("abc")})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for a Text Description block"}},
        TzxCase{"MessageCutShort", Tzx({{0x31, 5}}), LS_BAD_SNAPSHOT, {}, {kTzxVersion, "Insufficient bytes for Message block"}},
        TzxCase{"ArchiveInfoReportsEveryLine",
                Tzx({Join({{0x32}, Le16(16), {3}, {0x00, 5}, Text("Ab\r\nC"), {0x09, 0}, {0xFF, 4}, Text("x\ny\n")})}), LS_OK,
                {0x32},
                {kTzxVersion, "Archive Information:", "  Title: Ab", "  Title: C", "  Comment: x", "  Comment: y",
                 Contains(1)}},
        TzxCase{"ArchiveInfoOfNoEntries", Tzx({Join({{0x32}, Le16(1), {0}})}), LS_OK, {0x32}, {kTzxVersion, Contains(1)}},
        TzxCase{"ArchiveInfoCutShort", Tzx({Join({{0x32}, Le16(9), {1}, {0, 4}})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Archive info block is not large enough to be valid"}},
        TzxCase{"ArchiveInfoEntryPastTheBlock", Tzx({Join({{0x32}, Le16(5), {1}, {0, 4}, Text("ab")}), Text("cd")}),
                LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Archive Information:", "Archive info block is not large enough to be valid"}},
        TzxCase{"HardwareReportsEveryEntry", Tzx({{0x33, 2, 0, 1, 0, 4, 4, 200}}), LS_OK, {0x33},
                {kTzxVersion, "Hardware type 0 (Computers), id 1 (ZX Spectrum 48k, Plus) runs on this machine",
                 "Hardware type 4 (Joysticks), id 4 (Fuller) <has unrecognised hardware information value of c8>",
                 Contains(1)}},
        TzxCase{"HardwareCutShort", Tzx({{0x33, 1}}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for Hardware block"}},
        TzxCase{"CustomInfoIdentificationOfSixteenLetters", Tzx({Join({{0x35}, Text("ABCDEFGHIJKLMNOP"), Le32(1), {7}})}),
                LS_OK, {0x35}, {kTzxVersion, "Custom Info present: ABCDEFGHIJKLMNOP", Contains(1)}},
        TzxCase{"CustomInfoCutShort", Tzx({Join({{0x35}, Text("POKEs"), Bytes(11, 0), Le32(2), {7}})}), LS_BAD_SNAPSHOT,
                {}, {kTzxVersion, "Insufficient bytes for Custom Info"}},
        TzxCase{"GlueCutShort", Tzx({Join({{0x5A}, Text("XTape!")})}), LS_BAD_SNAPSHOT, {},
                {kTzxVersion, "Insufficient bytes remaining in file for Glue block"}},
        TzxCase{"GlueOfTwoJoinedImages", Tzx({Tone(100, 1), Join({{0x5A}, Text("XTape!"), {0x1A, 1, 20}}), Tone(100, 1)}),
                LS_OK, {0x12, 0x5A, 0x12}, {kTzxVersion, Contains(3)}}),
    [](const auto& info) { return std::string(info.param.name); });

class TzxRecords : public SettingsFixture {
protected:
    // Loads the image and gives its blocks.
    std::vector<CassetteBlock>& Load(const Bytes& image)
    {
        m_host.UseTestMachine();
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one. The tests check the block count themselves before they index.
        EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(image, L"records.tzx"), false), LS_OK);
        // The reference points into the deck's own list, so it is good only while `m_host` keeps
        // that deck and its blocks.
        return m_host.Deck().GetBlocks();
    }

    TapeTestHost m_host;
};

TEST_F(TzxRecords, SignalBlocksHoldTheirFields)
{
    // The numbers within a block differ from one another, so two fields read in swapped order
    // would show up below.
    std::vector<CassetteBlock>& blocks = Load(Tzx({
        Join({{0x10}, Le16(1000), Le16(3), {0xFF, 0x01, 0xFE}}),
        Join({{0x11}, Le16(2000), Le16(600), Le16(700), Le16(800), Le16(1600), Le16(1500), {6}, Le16(5), Le24(1), {0xAA}}),
        Join({{0x13, 2}, Le16(300), Le16(400)}),
        Join({{0x14}, Le16(500), Le16(1000), {3}, Le16(7), Le24(2), {0x12, 0x34}}),
        Join({{0x15}, Le16(79), Le16(9), {4}, Le24(2), {0xF0, 0xA0}}),
    }));
    // Stops before the indexing below if a block is missing, which would otherwise read past the
    // end of the vector.
    ASSERT_EQ(blocks.size(), 5u);
    // The offset is that of the block's body: ten header bytes, then the id at 10, then the body
    // at 11.
    EXPECT_EQ(blocks[0].m_fileOffset, 11u);
    // The length covers the whole body and not just the data: 2 bytes of pause, 2 of data length
    // and 3 of data.
    EXPECT_EQ(blocks[0].m_length, 7u);
    EXPECT_EQ(blocks[0].Payload<Block::TZXStandardSpeedDataBlock>().data, (Bytes{0xFF, 0x01, 0xFE}));
    const auto& turbo = blocks[1].Payload<Block::TZXTurboSpeedDataBlock>();
    // The fields are widened to `int` so that one comparison covers them all and a failure prints
    // numbers.
    EXPECT_EQ(std::vector<int>({turbo.pilotPulse, turbo.sync1Pulse, turbo.sync2Pulse, turbo.zeroBitPulse, turbo.oneBitPulse,
                                turbo.pilotPulseCount, turbo.usedBitsInLastByte, turbo.pauseMs}),
              std::vector<int>({2000, 600, 700, 800, 1600, 1500, 6, 5}));
    // Six 16-bit timings and counts, one byte of used bits, two of pause and three of length make
    // 18; the single data byte makes 19.
    EXPECT_EQ(blocks[1].m_length, 19u);
    // The count byte of 2 is not part of the record's list; the vector's size carries it.
    EXPECT_EQ(blocks[2].Payload<Block::TZXPulseSequenceBlock>().pulseLengths, (std::vector<uint16_t>{300, 400}));
    const auto& pure = blocks[3].Payload<Block::TZXPureDataBlock>();
    EXPECT_EQ(std::vector<int>({pure.zeroBitPulse, pure.oneBitPulse, pure.usedBitsInLastByte, pure.pauseMs}),
              std::vector<int>({500, 1000, 3, 7}));
    const auto& direct = blocks[4].Payload<Block::TZXDirectRecordingBlock>();
    EXPECT_EQ(std::vector<int>({direct.tStatesPerSample, direct.pauseMs, direct.usedBitsInLastByte}),
              std::vector<int>({79, 9, 4}));
    // Both bytes are kept whole although four bits of the last one are in use; the used-bit count
    // is applied when the samples are played.
    EXPECT_EQ(direct.samples, (Bytes{0xF0, 0xA0}));
}

TEST_F(TzxRecords, ACswBlockIsDecodedWithTheBlocksParameters)
{
    // The declared 17 is ten bytes of parameters and seven of pulses. In the pulse bytes a 0
    // announces a 32-bit length, so 7, then 0 with 70000, then 9 are three pulses in seven bytes.
    std::vector<CassetteBlock>& blocks =
        Load(Tzx({Join({{0x18}, Le32(17), Le16(250), Le24(22050), {1}, Le32(3), {7, 0}, Le32(70000), {9}})}));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& csw = blocks[0].Payload<Block::CSWBlock>();
    // 70000 needs more than 16 bits, so the decoded pulses are 32-bit values.
    EXPECT_EQ(csw.pulses, (std::vector<uint32_t>{7, 70000, 9}));
    EXPECT_EQ(csw.sampleRate, 22050u);
    EXPECT_EQ(csw.pauseMs, 250);
    // Equal to the number of pulses decoded, so this image does not bring up the warning about a
    // differing count.
    EXPECT_EQ(csw.totalPulses, 3u);
    EXPECT_EQ(blocks[0].m_fileOffset, 11u);
    // For this block the length is the seven encoded pulse bytes, without the parameters, while
    // the offset above is still that of the body's start.
    EXPECT_EQ(blocks[0].m_length, 7u);
}

struct GeneralisedCase {
    const char* name;
    // The alphabet size as the image's byte holds it, where 0 stands for 256.
    uint8_t asd;
    uint32_t totd;
    uint8_t bitsPerSymbol;
    // The bytes the packed symbols take: `totd` times `bitsPerSymbol`, rounded up to whole bytes.
    size_t streamBytes;
};

// Takes `Load` and the host from `TzxRecords` and adds the parameter, so these cases need no
// loading code of their own.
class TzxGeneralisedData : public TzxRecords, public ::testing::WithParamInterface<GeneralisedCase> {};

TEST_P(TzxGeneralisedData, PacksItsSymbolsInTheBitsTheAlphabetNeeds)
{
    const GeneralisedCase& c = GetParam();
    // A byte cannot hold 256, so the table is built with the size that 0 means.
    const size_t symbols = c.asd == 0 ? 256 : c.asd;
    Bytes tables;
    // An entry is a flags byte and one 16-bit pulse, three bytes in all. The pulses run from 100
    // up to 355 in the largest alphabet.
    for (size_t i = 0; i < symbols; ++i) tables = Join({tables, {0}, Le16(static_cast<uint32_t>(100 + i))});
    // The stream follows the table directly. For an alphabet of one nothing is added, since a
    // symbol that can have only one value takes no bits.
    tables = Join({tables, Bytes(c.streamBytes, 0x5A)});
    // No pilot symbols are declared, so the data table starts right after the header fields.
    std::vector<CassetteBlock>& blocks = Load(Tzx({Generalised(0, 0, 0, c.totd, 1, c.asd, tables)}));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& block = blocks[0].Payload<Block::TZXGeneralisedDataBlock>();
    // The record holds the size after 0 has been turned into 256, not the byte from the image.
    EXPECT_EQ(block.dataAlphabetSize, symbols);
    EXPECT_EQ(block.bitsPerDataSymbol, c.bitsPerSymbol);
    // `Generalised` declares a length that ends exactly with the stream, so a reader that wanted
    // more bytes than this would run past the block.
    EXPECT_EQ(block.data.size(), c.streamBytes);
    EXPECT_EQ(block.dataSymbols.size(), symbols);
    EXPECT_TRUE(block.pilotSymbols.empty());
}

// Three symbols of 8 bits take 3 bytes; five of 0 bits take none; five of 2 bits are 10 bits and
// take 2 bytes; nine of 1 bit also take 2. An alphabet of three needs 2 bits although one of the
// four codes then names no symbol.
INSTANTIATE_TEST_SUITE_P(Alphabets, TzxGeneralisedData,
                         ::testing::Values(GeneralisedCase{"AlphabetOf256", 0, 3, 8, 3},
                                           GeneralisedCase{"AlphabetOfOne", 1, 5, 0, 0},
                                           GeneralisedCase{"AlphabetOfThree", 3, 5, 2, 2},
                                           GeneralisedCase{"AlphabetOfTwo", 2, 9, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TzxRecords, GeneralisedPilotTablesKeepTheirZerosAndOrder)
{
    // The order is fixed by the format: the pilot alphabet, the pilot stream, the data alphabet,
    // the data stream. An alphabet entry has room for the block's largest number of pulses, so a
    // shorter symbol is filled up with zeros, as 2168 is here.
    const Bytes tables = Join({{0}, Le16(2168), Le16(0), {1}, Le16(667), Le16(735),  // pilot alphabet
                               {0}, Le16(8063), {1}, Le16(1),                          // pilot stream
                               {3}, Le16(855), Le16(855), {0}, Le16(1710), Le16(1710), // data alphabet
                               {0xA5}});
    // Eight data symbols from an alphabet of two take one bit each and fill the single byte 0xA5.
    std::vector<CassetteBlock>& blocks = Load(Tzx({Generalised(2, 2, 2, 8, 2, 2, tables)}));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& block = blocks[0].Payload<Block::TZXGeneralisedDataBlock>();
    ASSERT_EQ(block.pilotSymbols.size(), 2u);
    // The filling zero stays in the record. It is the phase that plays the symbol which ends it
    // there, so the reader must not drop the zero.
    EXPECT_EQ(block.pilotSymbols[0].pulses, (std::vector<uint16_t>{2168, 0}));
    EXPECT_EQ(block.pilotSymbols[1].flags, 1);
    ASSERT_EQ(block.pilotStream.size(), 2u);
    // 8063 needs 16 bits. A stream entry is a one-byte symbol and a two-byte count, unlike the
    // entries of the alphabets around it.
    EXPECT_EQ(block.pilotStream[0].repeatCount, 8063);
    EXPECT_EQ(block.pilotStream[1].symbol, 1);
    EXPECT_EQ(block.dataSymbols[0].flags, 3);
    EXPECT_EQ(block.data, Bytes{0xA5});
}

TEST_F(TzxRecords, ControlBlocksHoldTheirFields)
{
    // The five tones put the select block at index 5, which makes an offset of -5 reach block 0.
    // Its length of 13 is the count byte and three choices of 4, 5 and 3 bytes.
    std::vector<CassetteBlock>& blocks = Load(Tzx({
        Tone(100, 1), Tone(100, 1), Tone(100, 1), Tone(100, 1), Tone(100, 1),
        Join({{0x28}, Le16(13), {3}, Le16(static_cast<uint16_t>(-5)), {1}, Text("A"), Le16(0), {2}, Text("BC"),
              Le16(2), {0}}),
        Join({{0x31, 9, 6}, Text("AB\r\rC\r")}),
        Join({{0x26}, Le16(2), Le16(2), Le16(static_cast<uint16_t>(-1))}),
        Join({{0x23}, Le16(static_cast<uint16_t>(-2))}),
        {0x27, 0x27},
        Join({{0x35}, Text("POKEs"), Bytes(11, 0), Le32(2), {1, 2}}),
    }));
    ASSERT_EQ(blocks.size(), 12u);
    const auto& select = blocks[5].Payload<Block::TZXSelectBlock>();
    ASSERT_EQ(select.choices.size(), 3u);
    // Select targets are stored as block indices: from block 5 the offsets -5, 0 and 2 become 0, 5
    // and 7. An offset of 0 points at the select block itself.
    EXPECT_EQ(select.choices[0].targetIndex, 0);
    EXPECT_EQ(select.choices[0].text, "A");
    EXPECT_EQ(select.choices[1].targetIndex, 5);
    EXPECT_EQ(select.choices[1].text, "BC");
    EXPECT_EQ(select.choices[2].targetIndex, 7);
    // A choice with no text is kept, so the choices stay in step with the image.
    EXPECT_EQ(select.choices[2].text, "");
    const auto& message = blocks[6].Payload<Block::TZXMessageBlock>();
    // The text is split at each carriage return. Two in a row give an empty line, and the one at
    // the end leaves a last empty line.
    EXPECT_EQ(message.lines, (std::vector<std::string>{"AB", "", "C", ""}));
    EXPECT_EQ(message.displaySeconds, 9);
    // Calls and jumps keep the signed offsets of the image, unlike the select targets above. Code
    // that follows them has to add the index of the block they stand in.
    EXPECT_EQ(blocks[7].Payload<Block::TZXCallSequence>().calls, (std::vector<int16_t>{2, -1}));
    EXPECT_EQ(blocks[8].Payload<Block::TZXJumpToBlock>().relativeJump, -2);
    // Returns have no body: each is its id byte alone.
    EXPECT_EQ(blocks[9].m_length, 0u);
    // With an empty body the next block's id comes at once, so consecutive body offsets differ by
    // that one id byte.
    EXPECT_EQ(blocks[10].m_fileOffset, blocks[9].m_fileOffset + 1);
    const auto& custom = blocks[11].Payload<Block::TZXCustomInfoBlock>();
    // The field is 16 bytes wide in the image; the eleven zeros that fill it are not part of the
    // string.
    EXPECT_EQ(custom.identification, "POKEs");
    EXPECT_EQ(custom.data, (Bytes{1, 2}));
}

TEST_F(TzxRecords, TwoReturnsAfterTheHeaderSitAtOffsets11And12)
{
    // The inner list is one run of two id bytes, which the reader takes as two blocks.
    std::vector<CassetteBlock>& blocks = Load(Tzx({{0x27, 0x27}}));
    ASSERT_EQ(blocks.size(), 2u);
    // The ids are at 10 and 11. A return has no body, so its body offset is that of the byte after
    // its id; for the second one that is 12, the end of the image.
    EXPECT_EQ(blocks[0].m_fileOffset, 11u);
    EXPECT_EQ(blocks[1].m_fileOffset, 12u);
    EXPECT_EQ(blocks[1].m_kind, CassetteBlockKind::ReturnFromSequence);
}

TEST_F(TzxRecords, InformationBlocksKeepTheirTextsWhole)
{
    // The archive block's 12 bytes are the count, the entry's type and length, and nine
    // characters, with the line break counted as two.
    std::vector<CassetteBlock>& blocks = Load(Tzx({
        Join({{0x32}, Le16(12), {1}, {0x00, 9}, Text("Ab\r\nCdefg")}),
        Join({{0x30, 3}, Text("x\ry")}),
        {0x33, 1, 3, 0, 2},
        Join({{0x21, 0}}),
        {0x22},
    }));
    ASSERT_EQ(blocks.size(), 5u);
    const auto& info = blocks[0].Payload<Block::TZXArchiveInfoBlock>();
    ASSERT_EQ(info.entries.size(), 1u);
    // Splitting into lines happens for the messages alone. The record keeps the carriage return
    // and line feed as they were.
    EXPECT_EQ(info.entries[0].text, "Ab\r\nCdefg");
    EXPECT_EQ(blocks[1].Payload<Block::TZXDescriptionBlock>().text, "x\ry");
    const auto& hardware = blocks[2].Payload<Block::TZXHardwareTypeBlock>();
    ASSERT_EQ(hardware.entries.size(), 1u);
    // The entry's bytes are type, id and info, here 3, 0 and 2, so the two values checked are its
    // first and last.
    EXPECT_EQ(hardware.entries[0].type, 3);
    EXPECT_EQ(hardware.entries[0].info, 2);
    // The group was opened with a name of no characters, so nothing stands between the colon and
    // the bracket.
    EXPECT_EQ(blocks[4].Describe(), "[Group End: ]");
}

TEST_F(TzxRecords, TheVerboseTraceNamesEveryBlock)
{
    // Has to be set before `Load`, as the trace lines are told while the image is read.
    GetSettings().VerboseInformation = true;
    Bytes image = Tzx({Tone(100, 1)});
    // With the tone these make twelve blocks, so the one added next is number 12 and shows a block
    // number of two digits.
    for (int i = 0; i < 11; ++i) image.push_back(0x27);
    // The 15 zero bytes fill the turbo block's fields up to its data length. Zero timings do not
    // keep the image from loading.
    image = Join({image, Join({{0x11}, Bytes(15, 0), Le24(1), {0xFF}})});
    Load(image);
    std::vector<std::string> traces;
    for (const std::string& line : m_host.m_loadMessages) {
        // The version and block count lines are in the same list and are left out here.
        if (line.starts_with("Parsing")) traces.push_back(line);
    }
    ASSERT_EQ(traces.size(), 13u);
    // The trace gives the offset of the id byte, 10, one less than the block's `m_fileOffset`. The
    // type is decimal, 18 for 0x12, and a number of one digit is padded to two places.
    EXPECT_EQ(traces[0], "Parsing TZX block # 0, type #18 at offset 10");
    // The tone takes bytes 10 to 14 and the first return byte 15, so block 2 is at 16.
    EXPECT_EQ(traces[2], "Parsing TZX block # 2, type #39 at offset 16");
    // Eleven returns fill bytes 15 to 25, which puts the turbo block's id at 26.
    EXPECT_EQ(traces[12], "Parsing TZX block #12, type #17 at offset 26");
}

TEST_F(TzxRecords, ATzxUnderAnotherExtensionIsReadAsTzx)
{
    m_host.UseTestMachine();
    // The content decides the reader: the name says .tap, but the image begins with the TZX
    // signature.
    ASSERT_EQ(m_host.Deck().LoadTape(MemorySource(Tzx({Tone(100, 1)}), L"game.tap"), false), LS_OK);
    // Three lines: the note on the extension, the version and the block count. The note has to
    // come first, before the reader says anything.
    ASSERT_EQ(m_host.m_loadMessages.size(), 3u);
    EXPECT_EQ(m_host.m_loadMessages[0],
              "This appears to be a .tzx file with an incorrect extension. It will be loaded as a .tzx file.");
    EXPECT_EQ(m_host.Deck().GetBlocks()[0].m_kind, CassetteBlockKind::PureTone);
}

} // namespace
