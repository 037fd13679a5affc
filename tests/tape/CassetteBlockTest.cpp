// The tape block record: the one-line description of every kind, the Spectrum header
// that prefixes it, and which kinds carry data bytes.
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tape/CassetteBlock.h"

namespace {

using Block = CassetteBlock;
using Bytes = std::vector<uint8_t>;

// A 19-byte header: flag 0, type, ten name bytes, length, two parameters, checksum.
Bytes Header(uint8_t type, const std::string& name, uint16_t parameter1)
{
    // The fields add up to the 19 bytes that make a block count as a header: 2 here, 10 for the
    // name, 7 in the last insert. Change a field's width and the cases below fall through to the
    // plain data texts.
    Bytes header{0x00, type};
    std::string padded = name;
    // Blanks fill a short name and a name over ten characters is cut, so the fields after it stay
    // at fixed positions: "ELITE" gets five blanks, and the length always starts at byte 12.
    padded.resize(10, ' ');
    header.insert(header.end(), padded.begin(), padded.end());
    header.insert(header.end(), {0x10, 0x00, static_cast<uint8_t>(parameter1), static_cast<uint8_t>(parameter1 >> 8),
                                 0x00, 0x80, 0x00});
    return header;
}

// Length and index default to 0 because few texts need them. The ELITE case passes no length and
// still gets its header text, so a header is recognised by the size of the payload's bytes and not
// by the block's length.
Block MakeBlock(CassetteBlockKind kind, std::any payload, uint64_t length = 0, int32_t index = 0)
{
    // The payload must hold the record type that belongs to the kind, since the two are passed
    // separately and std::any accepts whatever it is given.
    return Block(kind, 0, length, index, std::move(payload));
}

// One row of the table: a way to make a block and the text it must give.
struct DescribeCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // A function and not a finished block, so that the block is made inside the running test and
    // no two tests share one. That matters because a block keeps its description after the first
    // call.
    std::function<Block()> make;
    // The complete text, blanks included: a header's text ends in a blank even when nothing
    // follows it.
    const char* expected;
};

class Describe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, GivesTheKindsText)
{
    Block block = GetParam().make();
    // The whole string is compared, so the two blanks in "Delay =  1000ms" and the blank that
    // closes a header's text are part of what is checked.
    EXPECT_EQ(block.Describe(), GetParam().expected);
}

// Some texts are worked out from the payload. A program header shows its line below 32768, so 10
// and 1 appear while 32768 and 40000 do not. A jump adds its offset to the block's own index and
// counts from one: 4 - 2 + 1 = 3. PZX data is measured in bits: 13 bits are 13 / 8 = 1 byte and 5
// bits over, although two bytes are stored. A header's text comes before the kind's own text,
// except that a TAP block has nothing more to add.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Describe,
    ::testing::Values(
        // The Spectrum header in front of any block with 19 data bytes and flag 0.
        DescribeCase{"ProgramHeaderWithLine",
                     [] { return MakeBlock(CassetteBlockKind::StandardSpeedData,
                                           Block::TZXStandardSpeedDataBlock{1000, Header(0, "ELITE", 10)}); },
                     "Program \"ELITE\" (line 10) [Standard Speed Data Block. Delay =  1000ms]"},
        DescribeCase{"ProgramHeaderWithoutAutostart",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(0, "x", 32768)}, 19); },
                     "Program \"x\" "},
        DescribeCase{"CodeHeaderWithAddress",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(3, "screen", 16384)}, 19); },
                     "Bytes \"screen\" (addr 16384) "},
        DescribeCase{"NumberArrayHeader",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(1, "a", 5)}, 19); },
                     "Number array \"a\" "},
        DescribeCase{"CharacterArrayHeader",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(2, "b", 5)}, 19); },
                     "Character array \"b\" "},
        DescribeCase{"DataTypeHeader",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(255, "d", 5)}, 19); },
                     "Data \"d\" "},
        DescribeCase{"UnknownHeaderTypeAsNumber",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(7, "n", 5)}, 19); },
                     "7 \"n\" "},
        DescribeCase{"LeadingBlanksOfTheNameStay",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(0, "  ab", 40000)}, 19); },
                     "Program \"  ab\" "},
        DescribeCase{"ZX81ProgramThatLooksLikeAHeader",
                     [] { return MakeBlock(CassetteBlockKind::ZX81Program, Block::ZX81Block{Header(0, "z", 1), ""}); },
                     "Program \"z\" (line 1) [ZX81 Tape]"},
        DescribeCase{"TapDataBlock",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Bytes(6914, 0xFF)}, 6914); },
                     "[6914 bytes of data]"},
        DescribeCase{"TapBlockOfFlagAndChecksum",
                     [] { return MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Bytes{0xFF, 0xFF}}, 2); },
                     "[2 bytes of data]"},
        DescribeCase{"StandardSpeedWithoutPause",
                     [] { return MakeBlock(CassetteBlockKind::StandardSpeedData,
                                           Block::TZXStandardSpeedDataBlock{0, Bytes{0xFF, 1, 2}}); },
                     "[Standard Speed Data Block. Delay =  0ms]"},
        DescribeCase{"TurboWithPause",
                     [] { return MakeBlock(CassetteBlockKind::TurboSpeedData,
                                           Block::TZXTurboSpeedDataBlock{1, 2, 3, 4, 5, 6, 8, 250, Bytes(7)}); },
                     "[Turbo Speed Data Block. Length = 7. Pause 250ms]"},
        DescribeCase{"TurboWithoutPause",
                     [] { return MakeBlock(CassetteBlockKind::TurboSpeedData,
                                           Block::TZXTurboSpeedDataBlock{1, 2, 3, 4, 5, 6, 8, 0, Bytes(3)}); },
                     "[Turbo Speed Data Block. Length = 3]"},
        DescribeCase{"PureTone", [] { return MakeBlock(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{2168, 3223}); },
                     "[Pure Tone 3223 @ 2168ts]"},
        DescribeCase{"PulseSequence",
                     [] { return MakeBlock(CassetteBlockKind::PulseSequence, Block::TZXPulseSequenceBlock{{667, 735}}); },
                     "[Pulse Sequence x 2]"},
        DescribeCase{"PureDataWithUsedBitsAndPause",
                     [] { return MakeBlock(CassetteBlockKind::PureData, Block::TZXPureDataBlock{855, 1710, 6, 20, Bytes(4)}); },
                     "[Pure Data Block x 4 bytes. 6 bits in final. Pause 20ms]"},
        DescribeCase{"PureDataWholeBytes",
                     [] { return MakeBlock(CassetteBlockKind::PureData, Block::TZXPureDataBlock{855, 1710, 8, 0, Bytes(4)}); },
                     "[Pure Data Block x 4 bytes]"},
        DescribeCase{"DirectRecording",
                     [] { return MakeBlock(CassetteBlockKind::DirectRecording, Block::TZXDirectRecordingBlock{79, 0, 8, Bytes(5)}); },
                     "[Direct Recording: 5 sample bytes]"},
        DescribeCase{"CSW",
                     [] {
                         // The record is filled by name because one field is enough here; the
                         // others keep their defaults and do not show in the text.
                         Block::CSWBlock csw;
                         // The text gives the number of entries, 3, and not the sum of their
                         // values, 6.
                         csw.pulses = {1, 2, 3};
                         return MakeBlock(CassetteBlockKind::CSWRecording, csw);
                     },
                     "[CSW 3 pulses]"},
        DescribeCase{"GeneralisedData",
                     [] { return MakeBlock(CassetteBlockKind::GeneralisedData, Block::TZXGeneralisedDataBlock{}); },
                     "[Gen. Data Block]"},
        DescribeCase{"Pause", [] { return MakeBlock(CassetteBlockKind::Pause, Block::TZXPauseCommandBlock{0}); },
                     "[Pause for 0ms]"},
        DescribeCase{"GroupStart",
                     [] { return MakeBlock(CassetteBlockKind::GroupStart, Block::TZXGroupStartBlock{"Side A"}); },
                     "[Group Start: Side A]"},
        DescribeCase{"GroupEndNamesItsGroup",
                     [] { return MakeBlock(CassetteBlockKind::GroupEnd, Block::TZXGroupStartBlock{"Side A"}); },
                     "[Group End: Side A]"},
        DescribeCase{"JumpCountsBlocksFromOne",
                     [] { return MakeBlock(CassetteBlockKind::JumpToBlock, Block::TZXJumpToBlock{-2}, 0, 4); },
                     "[Jump To Block #3]"},
        DescribeCase{"LoopStart", [] { return MakeBlock(CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{3}); },
                     "[Loop Start x 3]"},
        DescribeCase{"LoopEnd", [] { return MakeBlock(CassetteBlockKind::LoopEnd, Block::DummyBlockData{}); },
                     "[Loop End]"},
        DescribeCase{"CallSequence", [] { return MakeBlock(CassetteBlockKind::CallSequence, Block::TZXCallSequence{{2}}); },
                     "[Call Sequence]"},
        DescribeCase{"Return",
                     [] { return MakeBlock(CassetteBlockKind::ReturnFromSequence, Block::TZXReturnFromSequence{}); },
                     "[Return From Sequence]"},
        DescribeCase{"Select",
                     [] { return MakeBlock(CassetteBlockKind::SelectBlock, Block::TZXSelectBlock{{{1, "a"}, {2, "b"}}}); },
                     "[Select Block 2 choices]"},
        DescribeCase{"StopIf48K", [] { return MakeBlock(CassetteBlockKind::StopTapeIf48K, Block::DummyBlockData{}); },
                     "[Stop Tape If 48K]"},
        DescribeCase{"Description",
                     [] { return MakeBlock(CassetteBlockKind::TextDescription, Block::TZXDescriptionBlock{"Hi"}); },
                     "[Description: Hi]"},
        DescribeCase{"MessageSecondsAsANumber",
                     [] { return MakeBlock(CassetteBlockKind::MessageBlock, Block::TZXMessageBlock{{"a"}, 65}); },
                     "[Message Block 65 Seconds]"},
        DescribeCase{"ArchiveInfo",
                     [] { return MakeBlock(CassetteBlockKind::ArchiveInfo, Block::TZXArchiveInfoBlock{{{0, "t"}}}); },
                     "[Archive Info 1 entries]"},
        DescribeCase{"HardwareType",
                     [] { return MakeBlock(CassetteBlockKind::HardwareType, Block::TZXHardwareTypeBlock{{{0, 1, 2}, {0, 2, 3}}}); },
                     "[Hardware Type 2 entries]"},
        DescribeCase{"CustomInfo",
                     [] { return MakeBlock(CassetteBlockKind::CustomInfo, Block::TZXCustomInfoBlock{"POKEs", {}}); },
                     "[Custom Info Block: POKEs]"},
        DescribeCase{"Glue", [] { return MakeBlock(CassetteBlockKind::GlueBlock, Block::TZXGlueBlock{}); },
                     "[GlueBlock]"},
        DescribeCase{"PZXHeader",
                     [] { return MakeBlock(CassetteBlockKind::PZXHeader, Block::PZXPZXTBlock{1, 0, "Game", {}}); },
                     "[PZXT Game]"},
        DescribeCase{"PZXBrowse", [] { return MakeBlock(CassetteBlockKind::PZXBrowse, Block::PZXBRWSBlock{"Level 2"}); },
                     "[BRWS Level 2]"},
        DescribeCase{"PZXPulses",
                     [] { return MakeBlock(CassetteBlockKind::PZXPulses, Block::PZXPULSBlock{{{1, 2}, {3, 4}, {5, 6}}}); },
                     "[PULS 3 entries]"},
        DescribeCase{"PZXDataOfThirteenBits",
                     [] { return MakeBlock(CassetteBlockKind::PZXData, Block::PZXDATABlock{{}, {}, Bytes(2), 13, 0, false}); },
                     "[DATA 1 bytes + 5 bits. First pulse: low]"},
        DescribeCase{"PZXDataWithTail",
                     [] { return MakeBlock(CassetteBlockKind::PZXData, Block::PZXDATABlock{{}, {}, Bytes(2), 16, 945, true}); },
                     "[DATA 2 bytes. Tail: 945ts. First pulse: high]"},
        DescribeCase{"PZXPause",
                     [] { return MakeBlock(CassetteBlockKind::PZXPause, Block::PZXPAUSBlock{3500000, true}); },
                     "[PAUS 3500000ts. First pulse: high]"},
        DescribeCase{"PZXStopOnlyIf48K", [] { return MakeBlock(CassetteBlockKind::PZXStop, Block::PZXSTOPBlock{1}); },
                     "[STOP only if 48K]"},
        DescribeCase{"PZXStop", [] { return MakeBlock(CassetteBlockKind::PZXStop, Block::PZXSTOPBlock{0}); }, "[STOP]"},
        DescribeCase{"WAV",
                     [] { return MakeBlock(CassetteBlockKind::WAVSamples, Block::WAVBlock{Bytes(10), 44100, 79}); },
                     "[WAV PCM 10 samples @ 44100 Hz]"},
        DescribeCase{"ZX80", [] { return MakeBlock(CassetteBlockKind::ZX80Program, Block::ZX80Block{Bytes(3)}); },
                     "[ZX80 Tape]"},
        DescribeCase{"ZX81WithName",
                     [] { return MakeBlock(CassetteBlockKind::ZX81Program, Block::ZX81Block{Bytes(3), "TETRIS"}); },
                     "[ZX81 Tape Filename: TETRIS]"},
        DescribeCase{"ZX81WithoutName",
                     [] { return MakeBlock(CassetteBlockKind::ZX81Program, Block::ZX81Block{Bytes(3), ""}); },
                     "[ZX81 Tape]"},
        DescribeCase{"UnknownKindInHex",
                     [] { return MakeBlock(static_cast<CassetteBlockKind>(0x16), Block::DummyBlockData{}); },
                     "[Uknown block type 0x16]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins down that the text is stored on the first call. Code that changes a block's payload after
// it has been described will go on seeing the old text.
TEST(CassetteBlockTest, DescriptionIsBuiltOnceAndKept)
{
    Block block = MakeBlock(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{100, 2});
    // This call is what fixes the text; without it the change below would show up in the next
    // description.
    EXPECT_EQ(block.Describe(), "[Pure Tone 2 @ 100ts]");
    // Written straight into the member, so nothing tells the block that its payload is new. A
    // fresh description would read "Pure Tone 5 @ 200ts".
    block.m_payload = Block::TZXPureToneBlock{200, 5};
    EXPECT_EQ(block.Describe(), "[Pure Tone 2 @ 100ts]");
}

// Covers two ways to be refused, a wrong flag byte and a kind without data bytes, and then a real
// header. The same info object is used throughout, to show what a call overwrites and what it
// leaves.
TEST(CassetteBlockTest, DecodeRefusesWhatIsNoHeader)
{
    SpectrumTapeHeaderInfo info;
    // A value no header here uses, so a later 42 proves that the field was not written.
    info.type = 42;
    // Set beforehand so that the check further down can tell a cleared line from one that was
    // never there.
    info.autostartLine = 1;
    // The right size with the wrong flag: 19 bytes, but the first is 0xFF and not 0.
    const Block data = MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Bytes(19, 0xFF)});
    EXPECT_FALSE(DecodeSpectrumTapeHeader(data, info));
    // A refusal still writes to the info: the name becomes a placeholder and the line is cleared,
    // while the type keeps its old value. Callers therefore have to go by the return value and not
    // by the type.
    EXPECT_EQ(info.name, "<data>");
    EXPECT_EQ(info.type, 42u);
    EXPECT_FALSE(info.autostartLine);

    // Here there are no data bytes to look at, and the answer is again false and no exception for
    // the unexpected payload.
    const Block tone = MakeBlock(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{});
    EXPECT_FALSE(DecodeSpectrumTapeHeader(tone, info));

    const Block header = MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{Header(3, "CODE", 0x8000)});
    // Stops the test on failure, as the fields below would then be left over from the calls
    // before.
    ASSERT_TRUE(DecodeSpectrumTapeHeader(header, info));
    EXPECT_EQ(info.type, 3u);
    // The decoded name keeps its padding to ten characters. The trailing blanks are dropped only
    // in the description, where the name "x" appears as "x" between the quotes.
    EXPECT_EQ(info.name, "CODE      ");
    // For type 3 the first parameter is an address. The same number in a program header would mean
    // that there is no line to start from.
    EXPECT_EQ(info.startAddress, 0x8000);
    EXPECT_FALSE(info.autostartLine);
}

// Checks that one lookup finds the bytes in seven differently shaped payloads, and that it gives
// null for kinds it does not serve.
TEST(CassetteBlockTest, DataBytesOfTheKindsThatCarryThem)
{
    const Bytes bytes{1, 2, 3};
    // Every record holds the same three bytes and neutral values elsewhere, so a failure points to
    // the kind and not to the data.
    const std::vector<Block> withData = {
        MakeBlock(CassetteBlockKind::StandardSpeedData, Block::TZXStandardSpeedDataBlock{0, bytes}),
        MakeBlock(CassetteBlockKind::TurboSpeedData, Block::TZXTurboSpeedDataBlock{0, 0, 0, 0, 0, 0, 8, 0, bytes}),
        MakeBlock(CassetteBlockKind::PureData, Block::TZXPureDataBlock{0, 0, 8, 0, bytes}),
        MakeBlock(CassetteBlockKind::GeneralisedData, Block::TZXGeneralisedDataBlock{0, 0, 0, 0, 0, 0, 0, 0, {}, {}, {}, bytes}),
        MakeBlock(CassetteBlockKind::TAPData, Block::TAPBlock{bytes}),
        MakeBlock(CassetteBlockKind::ZX80Program, Block::ZX80Block{bytes}),
        MakeBlock(CassetteBlockKind::ZX81Program, Block::ZX81Block{bytes, "n"}),
    };
    for (const Block& block : withData) {
        const Bytes* data = GetBlockDataBytes(block);
        // Guards the dereference on the next line; the kind's number is printed because the loop
        // would otherwise not show which block failed.
        ASSERT_NE(data, nullptr) << static_cast<int>(block.m_kind);
        EXPECT_EQ(*data, bytes);
    }
    // PZX data does hold bytes, 3 of them making 24 bits, yet this lookup leaves it out. The
    // deck's GetBlockBytes does return them, so the two functions are not interchangeable.
    EXPECT_EQ(GetBlockDataBytes(MakeBlock(CassetteBlockKind::PZXData, Block::PZXDATABlock{{}, {}, bytes, 24, 0, false})),
              nullptr);
    // A kind without bytes gives null and not an empty vector, so callers must test the pointer
    // first.
    EXPECT_EQ(GetBlockDataBytes(MakeBlock(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{})), nullptr);
}

} // namespace
