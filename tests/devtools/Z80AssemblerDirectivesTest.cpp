// The directives that lay out memory and define names: where bytes go (ORG, ALIGN,
// BANK and the page model), what INCBIN and INCHEX bring in, the target, DISPLAY, the
// identifiers, EQU, ASSERT, END and LOCAL. Their failures are in the error table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"

namespace {

using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;
using Lines = std::vector<std::string>;

// Checks where assembled bytes land and what the directives leave behind. The table rows go
// through the Layout fixture, which writes the input files, assembles the source and compares one
// memory page by its lowest written address and its bytes. The single tests after it build their
// own harness and look at what a page can't show: label values, the start address, the target, the
// identifiers and the log.
struct LayoutCase {
    const char* name;
    const char* source;
    // The bank number, or kFlat for code outside the banks. Only this page is compared.
    uint8_t page;
    int32_t start; // lowest written address
    // Runs from start to the last written address; a gap in between shows as 00, as at 8001h in
    // OrgMovesTheProgramCounter.
    const char* bytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layout : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Runs before each row, so the files are there when INCBIN, INCHEX or INCLUDE asks for them.
    void SetUp() override
    {
        m_asm.WriteFile("a.bin", "\x01\x02\x03");
        // Two data records with a gap between them, at 9000h and A000h. The rows expect CC
        // straight after BB, so only the first record's address counts.
        m_asm.WriteFile("two.hex", ":02900000AABB09\n:01A00000CC93\n:00000001FF\n");
        // The ld after END must never show up in the output.
        m_asm.WriteFile("end.asm", "\tEND\n\tld a,1\n");
    }
    AssemblerHarness m_asm;
};

TEST_P(Layout, PlacesBytes)
{
    const LayoutCase& c = GetParam();
    ASSERT_EQ(m_asm.Assemble(c.source), LS_OK) << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(m_asm.Start(c.page), c.start);
    EXPECT_EQ(m_asm.Written(c.page), c.bytes);
}

// The page that takes the bytes when no bank is selected, and again after BANK -1.
constexpr uint8_t kFlat = 0xFF;

// ALIGN moves to the next multiple and stays if already on one: 8001h goes to 8100h for 256, and
// for 32768 to 10000h, which wraps to 0. It writes nothing on the way: from 8001h, align 2 keeps
// the 02 there and the 09 replaces the 03 at 8002h. Selecting a bank again restarts at C000h over
// the old bytes, so 03 replaces 01 and 02 stays. The numbers after the INCBIN file name change
// nothing: all three bytes come in.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{"OrgMovesTheProgramCounter", "\torg 8000h\n\tnop\n\torg 8002h\n\tinc a\n", kFlat, 0x8000,
                   "00 00 3C"},
        LayoutCase{"AlignMovesUp", "\torg 8001h\n\talign 256\n\tnop\n", kFlat, 0x8100, "00"},
        LayoutCase{"AlignedStaysPut", "\torg 8100h\n\talign 256\n\tnop\n", kFlat, 0x8100, "00"},
        LayoutCase{"AlignWrapsPastTheTop", "\torg 8001h\n\talign 32768\n\tnop\n", kFlat, 0x0000, "00"},
        LayoutCase{"AlignSkipsWithoutWriting", "\torg 8000h\n\tdb 1,2,3\n\torg 8001h\n\talign 2\n\tdb 9\n", kFlat,
                   0x8000, "01 02 09"},
        LayoutCase{"BankStartsAtC000", "\tTARGET 128k\n\tBANK 3\n\tnop\n", 3, 0xC000, "00"},
        LayoutCase{"BankMinusOneIsTheFlatPageAtZero", "\tTARGET plus3\n\tBANK 3\n\tnop\n\tBANK -1\n\tinc a\n", kFlat, 0,
                   "3C"},
        LayoutCase{"BankKeepsItsBytesWhenSelectedAgain",
                   "\tTARGET 128k\n\tBANK 1\n\tdb 1,2\n\tBANK 0\n\tnop\n\tBANK 1\n\tdb 3\n", 1, 0xC000, "03 02"},
        LayoutCase{"IncBinTakesTheWholeFile", "\torg 100\n\tINCBIN a.bin, 10, 20\n", kFlat, 100, "01 02 03"},
        LayoutCase{"IncHexAtItsFirstRecord", "\tINCHEX two.hex\n\tnop\n", kFlat, 0x9000, "AA BB CC 00"},
        LayoutCase{"IncHexAtTheGivenAddress", "\tINCHEX \"two.hex\", 7FFEh + 2\n\tnop\n", kFlat, 0x8000,
                   "AA BB CC 00"},
        LayoutCase{"EquReplacesTheAddress", "\torg 8000h\nsize\tEQU 10\nwidth\t= size * 2\n\tdb size, width\n", kFlat,
                   0x8000, "0A 14"},
        LayoutCase{"AssertThatHoldsEmitsNothing", "\tASSERT 1\n\tnop\n", kFlat, 0, "00"},
        LayoutCase{"LocalIsIgnored", "\tLOCAL a, b\n\tnop\n", kFlat, 0, "00"},
        LayoutCase{"EndStopsTheSource", "\tnop\n\tEND\n\tinc a\n", kFlat, 0, "00"},
        LayoutCase{"EndInAnIncludedFileStopsTheIncluder", "\tnop\n\tINCLUDE end.asm\n\tinc a\n", kFlat, 0, "00"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A byte at FFFFh ends exactly at 65536, which is allowed, and the next label wraps to 0. Two
// bytes there fail, as PcOverflow in the error table shows.
TEST(Z80AssemblerDirectivesTest, OneByteAtTheTopWrapsTheProgramCounter)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\torg 0FFFFh\n\tnop\nafter\n"), LS_OK);
    EXPECT_EQ(asm80.Value("after"), 0);
    EXPECT_EQ(asm80.m_assembler.GetPages().at(0xFF).highestWritten, 0xFFFF);
}

// A caller that keeps the assembler off the file system: each directive that reads a
// file fails at its own line, although the file is there.
TEST(Z80AssemblerDirectivesTest, DirectivesThatReadFilesFailWhenReadingIsOff)
{
    AssemblerHarness asm80;
    asm80.WriteFile("a.bin", "\x01");
    asm80.WriteFile("c.hex", ":01800000552A\n:00000001FF\n");
    asm80.WriteFile("i.asm", "\tnop\n");
    Z80Assembler::Options options;
    options.readFiles = false;
    // The element type is a std::string, not auto, because the body joins and searches the text.
    for (const std::string directive : {"INCLUDE i.asm", "incbin a.bin", "INCHEX c.hex, 100"}) {
        ASSERT_EQ(asm80.Assemble("\tnop\n\t" + directive + "\n", options), LS_ASSEMBLER_ERROR) << directive;
        // The message repeats the mnemonic as the source spells it, so incbin is expected in lower
        // case.
        const std::string mnemonic = directive.substr(0, directive.find(' '));
        EXPECT_EQ(asm80.m_assembler.GetErrorMessage(), ":memory:(2) : " + mnemonic + ": reading files is not allowed here");
        EXPECT_EQ(asm80.Written(), "00") << directive;
    }
    // Without options reading is on again: the setting belongs to one call and does not stick to
    // the assembler.
    ASSERT_EQ(asm80.Assemble("\tINCLUDE i.asm\n\tINCBIN a.bin\n"), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(), "00 01");
}

TEST(Z80AssemblerDirectivesTest, EndGivesTheStartAddress)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\torg 8000h\nmain\tret\n\tEND main\n"), LS_OK);
    EXPECT_EQ(asm80.m_assembler.GetResult().m_startAddress, 0x8000);
    // The same assembler runs again without an END address, so a start address left over from the
    // first run would show.
    ASSERT_EQ(asm80.Assemble("\tret\n"), LS_OK);
    EXPECT_FALSE(asm80.m_assembler.GetResult().m_startAddress);
}

// Case does not matter in the directive or the machine name, DEVICE works like TARGET, and a
// source that names no target gets the 48k machine.
TEST(Z80AssemblerDirectivesTest, TargetNamesAMachineByShortOrLongName)
{
    const std::vector<std::pair<const char*, MachineType>> cases = {
        {"target Plus2A", MACHINE_ZXSPECTRUMPLUS2A},
        {"DEVICE zxspectrumplus2a", MACHINE_ZXSPECTRUMPLUS2A},
        {"TARGET none", MACHINE_NONE},
        {"TARGET ZX81", MACHINE_ZX81},
        {"nop", MACHINE_ZXSPECTRUM48},
    };
    for (const auto& [statement, type] : cases) {
        // A new harness per row, so the plain nop can't pass or fail on a target set by the row
        // before.
        AssemblerHarness asm80;
        ASSERT_EQ(asm80.Assemble(std::string("\t") + statement + "\n"), LS_OK) << statement;
        EXPECT_EQ(asm80.m_assembler.GetTarget(), type) << statement;
    }
}

// The arguments are joined with nothing between them and make one log line per DISPLAY, so the
// blanks in "size 3 -3" come from the quoted texts. Texts lose their quotes.
TEST(Z80AssemblerDirectivesTest, DisplayJoinsTextsAndValues)
{
    AssemblerHarness asm80;
    const char* source = "\tDEFINE NAME \"x\"\n\tDEFINE SIZE 3\n"
                         "\tDISPLAY \"A=\",1+2\n\tDISPLAY NAME\n\tDISPLAY \"size \",SIZE,\" \",-SIZE\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Log(), (Lines{"A=3", "x", "size 3 -3"}));
}

// An identifier without a value is 1, and DEFINE takes the rest of the line as one expression, so
// X is 3. DEFL may replace its own value, and DEFINE may replace a DEFL; a second DEFINE of one
// name is an error.
TEST(Z80AssemblerDirectivesTest, IdentifiersTakeTheirValues)
{
    AssemblerHarness asm80;
    const char* source = "\tDEFINE FOO\n\tDEFINE X 1 + 2\n\tDEFL BAR 1\n\tDEFL BAR 2\n\tDEFL MOVED 1\n"
                         "\tDEFINE MOVED 5\n\tDEFINE T \"text\"\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Value("FOO"), 1);
    EXPECT_EQ(asm80.Value("X"), 3);
    EXPECT_EQ(asm80.Value("BAR"), 2);
    EXPECT_EQ(asm80.Value("MOVED"), 5);
    // Text has no number, and Value reports that as -1; the text itself is checked through
    // FindIdentifier.
    EXPECT_EQ(asm80.Value("T"), -1);
    // Must be an ASSERT, since the next line follows the pointer.
    ASSERT_NE(asm80.m_assembler.FindIdentifier("T"), nullptr);
    EXPECT_EQ(asm80.m_assembler.FindIdentifier("T")->ToQuotedString(), "\"text\"");
}

TEST(Z80AssemblerDirectivesTest, VerboseReportsTheLoadedFiles)
{
    AssemblerHarness asm80;
    asm80.WriteFile("a.bin", "\x01\x02");
    asm80.WriteFile("c.hex", ":01800000552A\n:00000001FF\n");
    Z80Assembler::Options options;
    options.verbose = true;
    ASSERT_EQ(asm80.Assemble("\tINCBIN a.bin\n\tINCHEX c.hex\n", options), LS_OK)
        << asm80.m_assembler.GetErrorMessage();
    // The log holds resolved paths, so the folder is resolved too; a temporary folder reached
    // through a symbolic link would otherwise not match.
    const std::string folder = std::filesystem::canonical(asm80.m_folder.Path()).string();
    // INCHEX has no address argument here, so $8000 comes from the record in the file.
    EXPECT_EQ(asm80.Log(), (Lines{"INCBIN 2 bytes from " + folder + "/a.bin",
                                  "INCHEX decoded 1 bytes to address $8000, from file " + folder + "/c.hex"}));
}

} // namespace
