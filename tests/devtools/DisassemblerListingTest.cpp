// Whole runs of the disassembler engine: the listing file with its header, the forms
// of a line under each option, label mode, the range and its edges, the opcode map,
// the messages and the reference file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "DisassemblerTestSupport.h"
#include "FakePlatform.h"
#include "support/CrLfText.h"
#include "support/ScopedTimeZone.h"
#include "support/SharedData.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using zude80::DisassemblerContext;
using zude80::NumberBase;
namespace flags = zude80::disassembler_flags;

// Monday, 5 December 2022, 15:15 UTC.
constexpr int64_t kListingTime = 1670253300LL * 1000000;
// Counts the header of a run without an opcode map or script. A map adds two lines and a script
// one, so tests that set either must read the file themselves instead of calling Body.
constexpr size_t kHeaderLines = 8;

using lumo::test::SplitCrLf;

// Gives each test a full memory, a fixed clock and time zone, and a context that writes into a
// temporary folder. A test fills memory with Put, adjusts the context, calls Run and then reads
// the result with Body. Settings in the context persist between runs of the same test.
class DisassemblerListingTest : public ::testing::Test {
protected:
    DisassemblerListingTest()
    {
        m_clock.SetUtcMicroseconds(kListingTime);
        // The clock is installed globally and must be in place before a run, because the header
        // prints the current date and time.
        platform::SetClock(&m_clock);
        lumo::test::SetUpListing(m_context, m_memory);
        // Quiet by default, so that information messages and progress calls stay out of tests that
        // don't look at them. A test of those messages must clear this flag first.
        m_context.flags |= flags::kQuiet;
        m_context.sourceName = "Memory";
        m_context.outputPath = m_output.string();
    }
    // The destructor body runs before the members are destroyed, so the global clock pointer is
    // reset while m_clock still exists.
    ~DisassemblerListingTest() override { platform::SetClock(nullptr); }

    void Put(uint16_t address, const Bytes& bytes)
    {
        // The cast wraps the address at 64K: the third byte put at 0xFFFE lands at 0x0000 instead
        // of outside the vector.
        for (size_t i = 0; i < bytes.size(); ++i) m_memory[static_cast<uint16_t>(address + i)] = bytes[i];
    }

    // Both addresses are inclusive, so a two-byte instruction at 0x8000 needs the end 0x8001. They
    // may also be given in reverse order.
    zude80::DisassemblerResult Run(uint16_t start, uint16_t end)
    {
        m_context.startAddress = start;
        m_context.endAddress = end;
        return zude80::Disassemble(m_context);
    }

    // The listing's lines after the header.
    Lines Body()
    {
        Lines lines = SplitCrLf(lumo::test::ReadWholeFile(m_output));
        // A file too short to hold the header yields an empty list, which keeps the iterator below
        // within range and lets the caller's comparison fail normally.
        if (lines.size() < kHeaderLines) return {};
        return Lines(lines.begin() + kHeaderLines, lines.end());
    }

    // The header shows local time. Fixing the zone to UTC makes 15:15 print as 03:15 PM on any
    // machine.
    lumo::test::ScopedTimeZone m_zone{"UTC"};
    lumo::test::FakeClock m_clock;
    lumo::test::TempFolder m_folder;
    // Built from m_folder, which must therefore be declared first, since members are initialized
    // in declaration order.
    std::filesystem::path m_output = m_folder / "listing.asm";
    // Parentheses select a count and a value: 65536 zero bytes, one for each 16-bit address. Bytes
    // a test doesn't set disassemble as nop. Put changes this vector after the context was set up,
    // and the runs see those changes.
    Bytes m_memory = Bytes(0x10000, 0);
    DisassemblerContext m_context;
};

TEST_F(DisassemblerListingTest, FileHasTheHeaderThenTheLinesInCrLf)
{
    Put(0x8000, {0x3E, 0x2A});
    m_context.flags |= flags::kAddressColumn;
    ASSERT_EQ(Run(0x8000, 0x8001), zude80::DISASSEMBLER_DONE);
    // Compares the whole raw file instead of split lines, so that the line endings are checked
    // too, including the one after the last instruction.
    EXPECT_EQ(lumo::test::ReadWholeFile(m_output), "; Disassembly of the file \"Memory\"\r\n"
                                  "; \r\n"
                                  "; CPU Type: Z80\r\n"
                                  "; \r\n"
                                  "; Created with Qorv 2.01\r\n"
                                  "; \r\n"
                                  "; on Monday, 05 of December 2022 at 03:15 PM\r\n"
                                  "; \r\n"
                                  "8000 ld      a,$2a\r\n");
}

TEST_F(DisassemblerListingTest, HeaderNamesTheOpcodeMapAndScript)
{
    // The map holds one bit per address, and 65536 / 8 = 8192 bytes. Set bits mark code, which is
    // why the zero byte at 0x8000 is listed as nop and not as db. The temporary stream closes at
    // the end of this statement, so the file is complete before the run.
    std::ofstream(m_folder / "code.map", std::ios::binary) << std::string(8192, '\xFF');
    m_context.opcodeMapPath = (m_folder / "code.map").string();
    m_context.scriptPath = "rules.scr";
    m_context.cpuType = zude80::DisassemblerCpu::GameBoy;
    ASSERT_EQ(Run(0x8000, 0x8000), zude80::DISASSEMBLER_DONE);
    const Lines lines = SplitCrLf(lumo::test::ReadWholeFile(m_output));
    // The header has eleven lines here, eight plus two for the map and one for the script,
    // followed by the single instruction.
    EXPECT_EQ(lines, (Lines{"; Disassembly of the file \"Memory\"", "; ", "; CPU Type: Z80GB", "; ",
                            "; Using the opcode map file \"" + m_context.opcodeMapPath + "\"", "; ",
                            "; Created with Qorv 2.01", ";    using script \"rules.scr\"", "; ",
                            "; on Monday, 05 of December 2022 at 03:15 PM", "; ", "        nop     "}));
}

// One line under each option; the bytes go at `address` and are disassembled whole.
struct LineCase {
    const char* name;
    // Added to the fixture's flags and not put in their place, so these runs remain quiet.
    uint32_t flags;
    NumberBase base;
    // A prefix of "{" is not printed. It asks for a leading zero where a hexadecimal number would
    // start with a letter: FF becomes 0ffh, while 3E stays 3eh.
    const char* prefix;
    const char* suffix;
    uint16_t address;
    Bytes bytes;
    // The listing without its header. A blank line in it is an empty string.
    Lines expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineForms : public DisassemblerListingTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineForms, ComposeAsListed)
{
    const LineCase& c = GetParam();
    Put(c.address, c.bytes);
    m_context.flags |= c.flags;
    m_context.numberBase = c.base;
    m_context.numberPrefix = c.prefix;
    m_context.numberSuffix = c.suffix;
    // The end is the address of the last byte: two bytes at 0x8000 give 0x8001. A row must have at
    // least one byte, or the end would fall before the start.
    ASSERT_EQ(Run(c.address, static_cast<uint16_t>(c.address + c.bytes.size() - 1)), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(Body(), c.expected);
}

constexpr NumberBase kHex = NumberBase::Hexadecimal;
constexpr NumberBase kDecimal = NumberBase::Decimal;
constexpr NumberBase kOctal = NumberBase::Octal;
constexpr uint32_t kAddress = flags::kAddressColumn;

// The address column is as wide as the largest address in its base: four hexadecimal, five decimal
// or six octal digits, so decimal 16 gets three leading blanks. A comment starts at offset 40:
// five characters of address, 16 of "db      $ed, $77" and 19 blanks. The line with long prefixes
// and suffixes is already 53 characters, so its comment follows at once. Opcode bytes fill ten
// characters, and the four-byte instruction needs more and pushes its text right. Of the branches,
// ret and jp are followed by a blank line, but call is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineForms,
    ::testing::Values(
        LineCase{"HexAddressColumn", kAddress, kHex, "$", "", 0x8000, {0x3E, 0x2A}, {"8000 ld      a,$2a"}},
        LineCase{"DecimalAddressColumn", kAddress, kDecimal, "", "", 0x8000, {0x3E, 0x2A}, {"32768 ld      a,42"}},
        LineCase{"NarrowDecimalAddressIsPadded", kAddress, kDecimal, "", "", 0x0010, {0x3E, 0x2A}, {"   16 ld      a,42"}},
        LineCase{"OctalAddressColumn", kAddress, kOctal, "", "", 0x8000, {0x3E, 0x2A}, {"100000 ld      a,52"}},
        LineCase{"NoColumnsIndentEightBlanks", 0, kHex, "$", "", 0x8000, {0x3E, 0x2A}, {"        ld      a,$2a"}},
        LineCase{"UpperCaseKeepsTheAddressColumn", kAddress | flags::kUpperCase, kHex, "$", "", 0xC000, {0x3E, 0x2A},
                 {"c000 LD      A,$2A"}},
        LineCase{"UpperCaseKeepsTheComment", kAddress | flags::kUpperCase, kHex, "$", "", 0x8000, {0xED, 0x77},
                 {"8000 DB      $ED, $77                   ; Undocumented 8 T-State NOP"}},
        LineCase{"CommentAtColumnForty", kAddress, kHex, "$", "", 0x8000, {0xED, 0x77},
                 {"8000 db      $ed, $77                   ; Undocumented 8 T-State NOP"}},
        LineCase{"LongLineTakesTheCommentDirectly", kAddress, kHex, "$$$$$", "hhhhh", 0x8000, {0xDD, 0xDD, 0xDD},
                 {"8000 db      $$$$$ddhhhhh, $$$$$ddhhhhh, $$$$$ddhhhhh; Unknown opcode"}},
        LineCase{"OpcodeBytesFieldOverflows", kAddress | flags::kOpcodeBytes, kHex, "$", "", 0x8000,
                 {0xDD, 0x21, 0x00, 0x80}, {"8000 dd 21 00 80   ld      ix,$8000"}},
        LineCase{"OpcodeBytesFieldIsPadded", flags::kOpcodeBytes, kHex, "$", "", 0x8000, {0x3E, 0x2A},
                 {"3e 2a     ld      a,$2a"}},
        LineCase{"BraceAddsZeroBeforeALetter", 0, kHex, "{", "h", 0x8000, {0x3E, 0xFF, 0x3E, 0x3E},
                 {"        ld      a,0ffh", "        ld      a,3eh"}},
        LineCase{"RelativeCommentBackwards", flags::kRelativeComment, kHex, "$", "", 0x8000, {0x18, 0xFE},
                 {"        jr      $8000                   ; (-$02)"}},
        LineCase{"RelativeCommentZero", flags::kRelativeComment, kHex, "$", "", 0x8000, {0x18, 0x00},
                 {"        jr      $8002                   ; (+$00)"}},
        LineCase{"BlankLineAfterBranchesOnly", flags::kBlankAfterBranch, kHex, "$", "", 0x8000,
                 {0xC9, 0xCD, 0x00, 0x80, 0xC3, 0x00, 0x80}, {"        ret     ", "", "        call    $8000",
                                                              "        jp      $8000", ""}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// In label mode the first pass marks the targets, the second writes "lXXXX:" on their
// lines; the address column is left out even when asked for.
TEST_F(DisassemblerListingTest, LabelModeLabelsJumpAndCallTargets)
{
    // The jr at 8000 goes to 8002 + 1 = 8003, ahead of it, and the call at 8006 goes back to 8002.
    // The label for 8002 is thus known only after its line has been passed, which is what the
    // first pass is for.
    Put(0x8000, {0x18, 0x01, 0x00, 0x21, 0x00, 0x40, 0xCD, 0x02, 0x80});
    m_context.flags |= flags::kLabelMode | flags::kAddressColumn | flags::kOpcodeBytes;
    ASSERT_EQ(Run(0x8000, 0x8008), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(Body(), (Lines{"        jr      $8003", "l8002:  nop     ", "l8003:  ld      hl,$4000",
                             "        call    $8002"}));
    // The run clears both flags in the caller's context, so a later run without label mode would
    // have to set them again.
    EXPECT_EQ(m_context.flags & (flags::kAddressColumn | flags::kOpcodeBytes), 0u);

    // Label operands are a separate option: without it the lines above have labels, but the
    // operands stay numbers. The $4000 of ld hl stays a number in both runs.
    m_context.flags |= flags::kLabelOperands | flags::kUpperCase;
    ASSERT_EQ(Run(0x8000, 0x8008), zude80::DISASSEMBLER_DONE);
    // Labels keep their case, so that each operand names the label of its line.
    EXPECT_EQ(Body(), (Lines{"        JR      l8003", "l8002:  NOP     ", "l8003:  LD      HL,$4000",
                             "        CALL    l8002"}));
}

TEST_F(DisassemblerListingTest, ReversedRangeListsTheSame)
{
    Put(0x8000, {0x3E, 0x2A, 0xC9, 0x00});
    ASSERT_EQ(Run(0x8000, 0x8003), zude80::DISASSEMBLER_DONE);
    // Copied before the second run, which writes to the same output file.
    const Lines forwards = Body();
    ASSERT_EQ(Run(0x8003, 0x8000), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(Body(), forwards);
    // Guards against two empty bodies comparing equal: ld, ret and nop must give three lines.
    EXPECT_EQ(forwards.size(), 3u);
}

TEST_F(DisassemblerListingTest, LastInstructionIsCompletedPastTheEnd)
{
    // The range covers just the opcode at 0x8000. The operand bytes at 0x8001 and 0x8002 lie past
    // the end but are still read.
    Put(0x8000, {0x21, 0x34, 0x12});
    ASSERT_EQ(Run(0x8000, 0x8000), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(Body(), (Lines{"        ld      hl,$1234"}));
}

TEST_F(DisassemblerListingTest, ReadingWrapsPastTheTopOfMemoryAndStops)
{
    std::vector<uint16_t> reads;
    // Without a memory image the bytes come from readByte, which lets the test record each address
    // asked for.
    m_context.memoryImage = nullptr;
    m_context.readByte = [&](uint16_t address) {
        reads.push_back(address);
        return m_memory[address];
    };
    Put(0xFFFE, {0x21, 0x34, 0x12});
    m_context.flags |= flags::kAddressColumn;
    ASSERT_EQ(Run(0xFFFE, 0xFFFF), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(Body(), (Lines{"fffe ld      hl,$1234"}));
    // Each byte is read once and in order, with the third at 0x0000. After it the 16-bit address
    // is 0x0001, numerically below the end 0xFFFF, so a plain comparison of the two would keep the
    // run going.
    EXPECT_EQ(reads, (std::vector<uint16_t>{0xFFFE, 0xFFFF, 0x0000}));
}

TEST_F(DisassemblerListingTest, ShortOpcodeMapFileMarksOnlyItsAddressesAsData)
{
    // 100 bytes of eight bits cover addresses 0 to 799. Their clear bits mean data, and addresses
    // the file doesn't reach count as code.
    std::ofstream(m_folder / "short.map", std::ios::binary) << std::string(100, '\0');
    m_context.opcodeMapPath = (m_folder / "short.map").string();
    std::vector<std::string> infos;
    m_context.onInfo = [&](const std::string& message) { infos.push_back(message); };
    // Places the same two bytes on both sides of that border: 798 and 799 become db 62 and db 42,
    // and 800 is decoded as ld a,42.
    Put(798, {0x3E, 0x2A, 0x3E, 0x2A});
    m_context.flags |= kAddress;
    m_context.numberBase = NumberBase::Decimal;
    m_context.numberPrefix.clear();
    ASSERT_EQ(Run(798, 801), zude80::DISASSEMBLER_DONE);
    const Lines lines = SplitCrLf(lumo::test::ReadWholeFile(m_output));
    // Takes the last three lines because the map lengthens the header to ten lines, which Body
    // doesn't allow for.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{"  798 db      62", "  799 db      42", "  800 ld      a,42"}));
    // The warning goes out although the run is quiet.
    EXPECT_EQ(infos, (std::vector<std::string>{"Warning: Couldn't read the entire opcode map file"}));
}

TEST_F(DisassemblerListingTest, FailuresReturnTheirResultAndMessage)
{
    std::vector<std::string> errors;
    m_context.onError = [&](const std::string& message) { errors.push_back(message); };

    m_context.opcodeMapPath = (m_folder / "missing.map").string();
    EXPECT_EQ(Run(0, 1), zude80::DISASSEMBLER_OPCODE_MAP_NOT_OPENED);
    // The missing map has to be removed from the context, or the next run would fail on it again
    // before reaching the output file.
    m_context.opcodeMapPath.clear();
    m_context.outputPath = (m_folder / "no-such-folder" / "out.asm").string();
    EXPECT_EQ(Run(0, 1), zude80::DISASSEMBLER_OUTPUT_NOT_CREATED);
    // Must come before outputPath is changed below, as the expected text is built from it. The
    // output message ends in a newline and the map message doesn't.
    EXPECT_EQ(errors, (std::vector<std::string>{"Couldn't open the opcode map file \"" + (m_folder / "missing.map").string() + "\"",
                                                "Couldn't create the output file " + m_context.outputPath + "\n"}));

    // With readByte also unset, there is nowhere to read bytes from.
    m_context.memoryImage = nullptr;
    m_context.outputPath = m_output.string();
    EXPECT_EQ(Run(0, 1), zude80::DISASSEMBLER_NO_SOURCE);
    EXPECT_FALSE(std::filesystem::exists(m_output));
    // The folder must be empty after the three failed runs: neither a listing nor any temporary
    // file may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), std::filesystem::directory_iterator()), 0);
}

TEST_F(DisassemblerListingTest, EmptyOutputPathPrintsTheLinesWithoutHeader)
{
    Put(0x8000, {0x3E, 0x2A, 0xC9});
    m_context.outputPath.clear();
    // The result is kept in a variable and checked after the capture ends. GoogleTest reports
    // failures on standard output, so a failed check during the capture would mix its message into
    // the compared text.
    testing::internal::CaptureStdout();
    const zude80::DisassemblerResult result = Run(0x8000, 0x8002);
    // Console lines end in a plain newline, unlike the CR LF of the file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "        ld      a,$2a\n        ret     \n");
    EXPECT_EQ(result, zude80::DISASSEMBLER_DONE);
}

TEST_F(DisassemblerListingTest, MessagesFollowTheRunUnlessQuiet)
{
    Put(0x8000, {0x3E, 0x2A});
    std::vector<std::string> infos;
    int progressCalls = 0;
    m_context.onInfo = [&](const std::string& message) { infos.push_back(message); };
    m_context.onProgress = [&](DisassemblerContext& context) {
        ++progressCalls;
        // Label mode handles the two-byte range twice, so the total for progress is 2 * 2 = 4.
        EXPECT_EQ(context.bytesToProcess, 4u);
    };
    m_context.flags = (m_context.flags & ~flags::kQuiet) | flags::kLabelMode;
    ASSERT_EQ(Run(0x8001, 0x8000), zude80::DISASSEMBLER_DONE);
    // The range is reported in ascending order although Run received it reversed, and the one
    // instruction counts once despite the two passes.
    EXPECT_EQ(infos, (std::vector<std::string>{"       Input file: Memory", "      Output file: " + m_output.string(),
                                               "Disassembly range: $8000 - $8001", "", "Pass 1 of 2", "Pass 2 of 2",
                                               "\nDisassembled 1 instructions."}));
    EXPECT_EQ(progressCalls, 3);

    // The messages are cleared but progressCalls is not. That it still equals 3 afterwards shows
    // the quiet run made no progress calls.
    infos.clear();
    m_context.flags |= flags::kQuiet;
    ASSERT_EQ(Run(0x8000, 0x8001), zude80::DISASSEMBLER_DONE);
    EXPECT_TRUE(infos.empty());
    EXPECT_EQ(progressCalls, 3);
}

// The ports and addresses used, by kind and value, each site with its instruction.
TEST_F(DisassemblerListingTest, ReferenceFileListsEverySite)
{
    Put(0x8000, {0xDB, 0xFE,              // in a,($fe)
                 0xD3, 0xFE,              // out ($fe),a
                 0xDB, 0x1F,              // in a,($1f)
                 0xDB, 0xFE,              // in a,($fe)
                 0x21, 0x00, 0x40,        // ld hl,$4000
                 0x32, 0x3A, 0x5C,        // ld ($5c3a),a
                 0x2A, 0x00, 0x80});      // ld hl,($8000): inside the range
    m_context.referencePath = (m_folder / "refs.txt").string();
    // The last instruction refers to 0x8000, inside the range 0x8000 to 0x8010, so the skip flag
    // drops it and the indirect section has one entry.
    m_context.flags |= flags::kAllReferences | flags::kSkipReferencesInRange;
    ASSERT_EQ(Run(0x8000, 0x8010), zude80::DISASSEMBLER_DONE);
    // Values are sorted, so port 1f comes before fe although fe is used first, and the sites under
    // a value follow in address order. The count in a section title is of sites, not of distinct
    // values: one for 1f and two for fe make three entries.
    EXPECT_EQ(SplitCrLf(lumo::test::ReadWholeFile(m_folder / "refs.txt")),
              (Lines{"Qorv 2.01 Reference file from the disassembly of \"Memory\".", "",
                     "Input Port Reference (3 entries)", "--------------------------------", "",
                     "Input Port $001f. 1 references:", "-------------------------------", "",
                     "   $8004: in      a,($1f)", "",
                     "Input Port $00fe. 2 references:", "-------------------------------", "",
                     "   $8000: in      a,($fe)", "   $8006: in      a,($fe)", "", "",
                     "Output Port Reference (1 entries)", "---------------------------------", "",
                     "Output Port $00fe. 1 references:", "--------------------------------", "",
                     "   $8002: out     ($fe),a", "", "",
                     "Direct address Reference (1 entries)", "------------------------------------", "",
                     "Direct address $4000. 1 references:", "-----------------------------------", "",
                     "   $8008: ld      hl,$4000", "", "",
                     "Indirect address Reference (1 entries)", "--------------------------------------", "",
                     "Indirect address $5c3a. 1 references:", "-------------------------------------", "",
                     "   $800b: ld      ($5c3a),a", "", "",
                     "End of reference file for \"Memory\"", ""}));
}

TEST_F(DisassemblerListingTest, ReferencesWithoutAFileNameAreReportedOnly)
{
    std::vector<std::string> errors;
    m_context.onError = [&](const std::string& message) { errors.push_back(message); };
    m_context.flags |= flags::kInputPortReferences;
    // The missing name is reported through onError but doesn't fail the run: the result is still
    // DONE and the listing is written.
    EXPECT_EQ(Run(0x8000, 0x8000), zude80::DISASSEMBLER_DONE);
    EXPECT_EQ(errors, (std::vector<std::string>{"Missing reference filename."}));
    EXPECT_EQ(Body(), (Lines{"        nop     "}));
}

} // namespace
