// The assembler as a whole: one assembly and the next, what each starts from, the
// report of a failure, reading sources (lines, statements, includes, zip members) and
// the trace and dump written to the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"
#include "foundation/ZipFixture.h"

namespace {

using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;
using Lines = std::vector<std::string>;

// Runs whole assemblies through a fresh harness per test, or per round, and checks the status, the
// bytes written, the error details, the log and the tables left behind. Sources come from memory,
// from files written to the harness's folder or from a zip archive. Several tests assemble more
// than once with the same harness to show what is reset in between. A state dump is appended to
// the same log that messages go to, and Contains and Section look up parts of it.
bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines between a dump heading and the next heading.
Lines Section(const Lines& log, const std::string& title)
{
    Lines section;
    auto line = std::find(log.begin(), log.end(), title);
    // A missing heading gives the same empty result as a section without entries, so callers put
    // the expected count into the title.
    if (line == log.end()) return section;
    // The entries begin three lines below the title and end at the first empty line.
    for (line += 3; line != log.end() && !line->empty(); ++line) section.push_back(*line);
    return section;
}

TEST(Z80AssemblerTest, EmptySourceAssemblesToNothing)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble(""), LS_OK);
    EXPECT_EQ(asm80.m_assembler.GetResult().m_lineCount, 0u);
    // With no bytes written there is no start address, which reads as -1.
    EXPECT_EQ(asm80.Start(), -1);
    EXPECT_TRUE(asm80.Log().empty());
    asm80.m_assembler.DumpState(false);
    // These three are the predefined names; they exist even when the source is empty.
    EXPECT_TRUE(Contains(asm80.Log(), "3 Identifiers"));
    EXPECT_TRUE(Contains(asm80.Log(), "0 Labels"));
}

TEST(Z80AssemblerTest, PredefinedIdentifiersNameTheRelease)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tDISPLAY _VERSION, \" \", _MANIFEST, \" \", _LUMOSCRIVE\n"), LS_OK);
    // DISPLAY joins its operands and prints text without quotes, unlike the state dump. The
    // release's own strings are spelled out here and again in the dump test, so a new release has
    // to change both.
    EXPECT_EQ(asm80.Log(), (Lines{"2.0.3 [4230143c85] 1"}));
}

TEST(Z80AssemblerTest, EachAssemblyStartsFromEmptyTables)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("first\tnop\n\tDEFINE GONE 7\n"), LS_OK);
    // Without an org the code starts at 0, so first is 0 and the sum is 7.
    EXPECT_EQ(asm80.Value("first + GONE"), 7);
    ASSERT_EQ(asm80.Assemble("\torg 100\n\tnop\n"), LS_OK);
    EXPECT_EQ(asm80.Value("first"), -1);
    EXPECT_EQ(asm80.Value("GONE"), -1);
    // The tables are not simply emptied: the predefined identifiers are put back for each
    // assembly.
    EXPECT_EQ(asm80.Value("_LUMOSCRIVE"), 1);
    EXPECT_EQ(asm80.Start(), 100);
}

// A PUSH list left by a failed assembly must not reach the next one.
TEST(Z80AssemblerTest, PushListStartsEmptyForEachAssembly)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tpush bc de\n\tpopauto\n"), LS_OK);
    // popauto pops what the push listed, in reverse order: C5 D5 for bc and de, then D1 C1 for de
    // and bc.
    EXPECT_EQ(asm80.Written(), "C5 D5 D1 C1");
    // The push is accepted before the unknown word stops the assembly, so its list is still
    // pending when the next one starts.
    ASSERT_EQ(asm80.Assemble("\tpush bc de\n\tunknown\n"), LS_ASSEMBLER_ERROR);
    ASSERT_EQ(asm80.Assemble("\tpopauto\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(asm80.m_assembler.GetErrorMessage(), ":memory:(1) : Assembler error \"popauto\": #23 No push");
}

TEST(Z80AssemblerTest, FindKeywordIgnoresCaseButNotLength)
{
    EXPECT_EQ(Z80Assembler::FindKeyword(Z80Assembler::kExecuteModes, "tape"), 2u);
    EXPECT_EQ(Z80Assembler::FindKeyword(Z80Assembler::kExecuteModes, "Auto"), 0u);
    // TAP is the beginning of a keyword and TAPES continues one; neither may match.
    EXPECT_FALSE(Z80Assembler::FindKeyword(Z80Assembler::kExecuteModes, "TAP"));
    EXPECT_FALSE(Z80Assembler::FindKeyword(Z80Assembler::kExecuteModes, "TAPES"));
}

TEST(Z80AssemblerTest, SafeSourceFileNameNamesAnIndexOutOfRange)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tnop\n"), LS_OK);
    EXPECT_EQ(asm80.m_assembler.SafeSourceFileName(0), ":memory:");
    // An index without a file gives a printable name that contains the index, so a message can
    // still be built from it.
    EXPECT_EQ(asm80.m_assembler.SafeSourceFileName(7), "bad_filenum_7");
}

// The message names the included file and its line; the source line follows with its
// tabs as blanks, then a caret under the column.
TEST(Z80AssemblerTest, ErrorInAnIncludedFileNamesThatFile)
{
    AssemblerHarness asm80;
    asm80.WriteFile("inc.asm", "\tnop\n\tnop\n\tld\ta,(ix+200)\n");
    ASSERT_EQ(asm80.AssembleFile("main.asm", "\tnop\n\tINCLUDE inc.asm\n\tnop\n"), LS_ASSEMBLER_ERROR);
    // Messages carry the resolved path, so the expected one is made canonical too; the temporary
    // folder may be reached through a link.
    const std::string file = std::filesystem::canonical(asm80.Path("inc.asm")).string();
    EXPECT_EQ(asm80.Log(), (Lines{file + "(3) : Assembler error \"ld a,(ix+200)\": #8 Index out of range",
                                  " ld a,(ix+200)", "      ^"}));
    const zude80::AssemblyResult& result = asm80.m_assembler.GetResult();
    EXPECT_EQ(result.m_errorFile, utils::Utf8ToWide(file));
    EXPECT_EQ(result.m_errorLine, 3u);
    // Columns count from 0 with a tab as one character: tab, l, d, tab, a and the comma fill 0 to
    // 5, so 6 is the opening parenthesis, and the caret has six blanks before it.
    EXPECT_EQ(result.m_errorColumn, 6u);
    // One nop from main.asm and two from inc.asm were written before the error. The failing line
    // adds nothing, and main's last nop is not reached.
    EXPECT_EQ(asm80.Written(), "00 00 00");
}

TEST(Z80AssemblerTest, FileThatCannotBeLoadedIsReportedWithoutALine)
{
    AssemblerHarness asm80;
    Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>(asm80.Path("missing.asm").string());
    ASSERT_EQ(asm80.Run(options), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(asm80.Log(), (Lines{"Include: Unable to load: " + asm80.Path("missing.asm").string()}));
    EXPECT_EQ(asm80.m_assembler.GetResult().m_errorLine, 0u);
}

// ---- Lines and statements ----------------------------------------------------------

struct StatementCase {
    const char* name;
    const char* source;
    const char* bytes;
};

// Lets GoogleTest print the case's name instead of the raw bytes of its pointers.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

class Statements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(Statements, AssembleTo)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble(GetParam().source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(), GetParam().bytes);
}

// The jumps show where each label ended up: in the first case jr ends at 4 and goes back to 0,
// which is FC, and behind the lone colon it ends at 3, which is FD. Both $ in the dw give 8000h,
// not the address of their own word, and the jp after it sees 8004h. WORD keeps the low 16 bits,
// so 12345h is stored as 45 23. A $ followed by digits is a hexadecimal number, while a $ alone is
// the address.
INSTANTIATE_TEST_SUITE_P(
    Cases, Statements,
    ::testing::Values(
        StatementCase{"LabelColonMnemonicAndComment", "start: ld a,5 ; set A\n\tjr start\n", "3E 05 18 FC"},
        StatementCase{"CrLfLinesAsLf", "\tld a,1\r\n\tld b,2\r\n", "3E 01 06 02"},
        StatementCase{"LoneCrEndsALine", "\tld a,1\r\tld b,2", "3E 01 06 02"},
        StatementCase{"LastLineWithoutTerminator", "\tnop\n\tinc a", "00 3C"},
        StatementCase{"SemicolonInQuotesStays", "\tdefm 'a;b'\n", "61 3B 62"},
        StatementCase{"ApostropheOfAlternateRegisters", "\tex af,af'\n", "08"},
        StatementCase{"OperandsSplitAtBlanks", "\tld a, 1 + 2\n", "3E 03"},
        StatementCase{"ColonStandingAlone", "here : nop\n\tjr here\n", "00 18 FD"},
        StatementCase{"ColonBetweenLabelAndMnemonic", "here:nop\n", "00"},
        StatementCase{"CommentOnlyAndEmptyLines", "; nothing\n\n   ; still nothing\n\tnop\n", "00"},
        StatementCase{"DollarIsTheStatementStart", "\torg 8000h\n\tdw $, $\n\tjp $\n", "00 80 00 80 C3 04 80"},
        StatementCase{"HighLowAndWordOperators", "\tdb HIGH 1234h, LOW 1234h\n\tdw WORD 12345h\n", "12 34 45 23"},
        StatementCase{"NumberNotations", "\tdb #1F, %101, 0FFh, 101b, $20\n", "1F 05 FF 05 20"}),
    [](const ::testing::TestParamInfo<StatementCase>& info) { return std::string(info.param.name); });

// A first-column word is a label, even when it is spelled like a directive.
TEST(Z80AssemblerTest, DirectiveWrittenFromTheFirstColumnIsALabel)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tnop\nORG 32768\n"), LS_ASSEMBLER_ERROR);
    // The label was entered before the rest of its line was refused, so it keeps the address
    // behind the nop, which is 1.
    EXPECT_EQ(asm80.Value("ORG"), 1);
    // rfind from position 0 asks whether the message begins with this text; whatever follows it is
    // left open.
    EXPECT_EQ(asm80.m_assembler.GetErrorMessage().rfind(":memory:(2) : Unrecognised directive or mnemonic '32768'", 0),
              0u);
}

// ---- Source files ------------------------------------------------------------------

TEST(Z80AssemblerTest, IncludesAreReadRelativeToTheirFile)
{
    AssemblerHarness asm80;
    asm80.WriteFile("lib/a.asm", "\tld a,1\n\tINCLUDE b.asm\n");
    asm80.WriteFile("lib/b.asm", "\tld b,2\n");
    ASSERT_EQ(asm80.AssembleFile("main.asm", "\tINCLUDE lib/a.asm\n\tINCLUDE \"lib/b.asm\"\n\tnop\n"), LS_OK)
        << asm80.m_assembler.GetErrorMessage();
    // a.asm names b.asm without a folder and still gets lib/b.asm, the file that main.asm then
    // reads again; hence 06 02 appears twice.
    EXPECT_EQ(asm80.Written(), "3E 01 06 02 06 02 00");
    // The same file twice is loaded once; the lines of every reading count.
    asm80.m_assembler.DumpState(false);
    EXPECT_EQ(Section(asm80.Log(), "3 Source Files").size(), 3u);
    // The terms are main.asm with 3 lines, a.asm with 2, and b.asm with 1 for each of its two
    // readings.
    EXPECT_EQ(asm80.m_assembler.GetResult().m_lineCount, 3u + 2u + 1u + 1u);
}

TEST(Z80AssemblerTest, TextInMemoryIncludesFromTheBaseFolder)
{
    AssemblerHarness asm80;
    asm80.WriteFile("part.asm", "\tld c,3\n");
    ASSERT_EQ(asm80.Assemble("\tINCLUDE part.asm\n"), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(), "0E 03");
}

// A colon separates operands, so a member's name is quoted.
TEST(Z80AssemblerTest, SourcesAreReadFromZipMembers)
{
    AssemblerHarness asm80;
    ASSERT_TRUE(lumo::test::WriteZip(asm80.Path("code.zip"),
                                     {{"main.asm", "\tld a,1\n\tINCLUDE \"code.zip:sub/part.asm\"\n"},
                                      {"sub/part.asm", "\tld b,2\n"}}));
    Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>(asm80.Path("code.zip").string() + ":main.asm");
    ASSERT_EQ(asm80.Run(options), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(), "3E 01 06 02");
}

// The main source counts as one level: 29 further files can be open at once.
TEST(Z80AssemblerTest, IncludesNestThirtyFilesDeep)
{
    for (const int depth : {29, 30}) {
        AssemblerHarness asm80;
        // f1 to the last but one each include their successor, and the last file holds the nop.
        // With depth 29, main.asm and f1 to f29 make 30 open files; with depth 30, f29 asks for
        // the 31st and the error is reported there.
        for (int i = 1; i < depth; ++i) {
            asm80.WriteFile("f" + std::to_string(i) + ".asm", "\tINCLUDE f" + std::to_string(i + 1) + ".asm\n");
        }
        asm80.WriteFile("f" + std::to_string(depth) + ".asm", "\tnop\n");
        const LSError status = asm80.AssembleFile("main.asm", "\tINCLUDE f1.asm\n");
        if (depth == 29) {
            EXPECT_EQ(status, LS_OK) << asm80.m_assembler.GetErrorMessage();
        } else {
            ASSERT_EQ(status, LS_ASSEMBLER_ERROR);
            const std::string file = std::filesystem::canonical(asm80.Path("f29.asm")).string();
            EXPECT_EQ(asm80.m_assembler.GetErrorMessage(),
                      file + "(1) : Include: reached maximum nesting level of 30 files");
        }
    }
}

// A source that multiplies itself through REPT, MACRO or INCLUDE ends with an error
// instead of running for hours: one pass reads at most 16 Mi lines and 256 MiB.
TEST(Z80AssemblerTest, SourceThatMultipliesItselfEnds)
{
    AssemblerHarness asm80;
    const std::string comment = ";" + std::string(8191, 'x');
    // The byte bound is the one met here: a line of 8192 characters passes 268435456 bytes after
    // about 32768 of the 65535 rounds, while the number of lines stays far below its own bound.
    ASSERT_EQ(asm80.Assemble("\tREPT 65535\n" + comment + "\n\tENDR\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(asm80.m_assembler.GetErrorMessage(),
              ":memory:(2) : Source too large: more than 16777216 lines or 268435456 bytes in one pass, MACRO and "
              "REPT expansions included");
}

// Every iteration of a REPT gives its local label a name of its own, all in the scope of
// one main label: the 65,535th is found by name like the first, and a name met again is
// still refused.
TEST(Z80AssemblerTest, LargestReptMakesALocalLabelPerIteration)
{
    AssemblerHarness asm80;
    const std::string source = "main:\n\tREPT 65535\n.loop: nop\n\tENDR\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.m_assembler.FindLabel("main")->locals.size(), 65535u);
    // A local's full name is made of its own name, the main label with the address of the REPT,
    // and the iteration counted from 0. Each round writes one nop, so the label of round n has the
    // value n; 65534 is the last, and 65535 must not exist.
    EXPECT_EQ(asm80.Value("main.loop_main_0000_0"), 0);
    EXPECT_EQ(asm80.Value("main.loop_main_0000_65534"), 65534);
    EXPECT_EQ(asm80.Value("main.loop_main_0000_65535"), -1);

    ASSERT_EQ(asm80.Assemble(source + ".loop_main_0000_7: nop\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(asm80.m_assembler.GetErrorMessage(), ":memory:(5) : Duplicate local label: .loop_main_0000_7");
}

// Twenty-four MACROs that each call the one before twice would make 2^24 lines; the
// expansion stops at a million lines, long before the bound of a whole pass.
TEST(Z80AssemblerTest, MacrosThatDoubleThemselvesEnd)
{
    std::string source = "\tMACRO m0\n\tnop\n\tENDM\n";
    for (int i = 1; i < 24; ++i) {
        // Each macro adds four lines to the text, so the source has 96 lines in all while the
        // calls below m23 double at every level.
        const std::string previous = "\tm" + std::to_string(i - 1) + "\n";
        source += "\tMACRO m" + std::to_string(i) + "\n" + previous + previous + "\tENDM\n";
    }
    source += "\tm23\n";
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble(source), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(asm80.m_assembler.GetErrorMessage(),
              ":memory:(3) : MACRO and REPT expansions too large: more than 1048576 lines made in one pass");
}

// ---- Trace, statistics and the state dump --------------------------------------------

TEST(Z80AssemblerTest, TraceLogsEveryLineAndTheStatistics)
{
    AssemblerHarness asm80;
    Z80Assembler::Options options;
    options.trace = true;
    ASSERT_EQ(asm80.Assemble("\torg 8000h\nloop: djnz loop\n\tjp later\nlater\tsll b\n", options), LS_OK);
    const Lines& log = asm80.Log();
    // Four source lines, two lines about the fix-ups and three of statistics.
    ASSERT_EQ(log.size(), 9u);
    // The address is the one before the statement takes effect, so the org line still shows $0000.
    EXPECT_EQ(Lines(log.begin(), log.begin() + 6),
              (Lines{"$0000     1: \torg 8000h", "$8000     2: loop: djnz loop", "$8002     3: \tjp later",
                     "$8005     4: later\tsll b", "Fixing up 1 forward references...", "Fix-ups completed."}));
    // The elapsed time differs from run to run, so the line is compared up to there.
    EXPECT_EQ(log[6].rfind("Assembled 4 lines in ", 0), 0u) << log[6];
    EXPECT_EQ(log[7], "Forward references resolved: 1");
    EXPECT_EQ(log[8], "Undocumented instructions used: 1");
    // djnz, jp and sll count; org is a directive and does not.
    EXPECT_EQ(asm80.m_assembler.GetResult().m_instructionCount, 3u);
}

TEST(Z80AssemblerTest, StateDumpListsTablesInByteOrder)
{
    AssemblerHarness asm80;
    const std::string source = "\tDEFL counter 3\n"
                               "\tSTRUCT pt\nx\tdb 1\ny\tdw 2\n\tENDS\n"
                               "\tMACRO twice, r\n\tinc r\n\tinc r\n\tENDM\n"
                               "\torg 8000h\n"
                               "start\tjp far\n.loop\ttwice a\n"
                               "p\tpt\n"
                               "far\tREPT 2\n\tnop\n\tENDR\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    asm80.m_assembler.DumpState(true);
    const Lines& log = asm80.Log();
    EXPECT_EQ(Lines(log.begin(), log.begin() + 4), (Lines{"", "Assembler State Start", "=====================", ""}));
    EXPECT_EQ(Section(log, "1 Source Files"),
              (Lines{"  #1 Path: \":memory:\". Size: " + std::to_string(source.size())}));
    // The end of the extent is inclusive: the jp takes 8000h to 8002h, the two inc 8003h and
    // 8004h, p 8005h to 8007h and the two nop 8008h and 8009h.
    EXPECT_EQ(Section(log, "1 Assembled RAM Pages"),
              (Lines{"  Page $FF. Start: $00000000, Extent start: $00008000, Extent end: $00008009"}));
    // Byte order puts the underscore before lower-case letters. The predefined names start with a
    // reference count of 1, which keeps them out of the UNREFS report, while the unused counter
    // stays at 0.
    EXPECT_EQ(Section(log, "4 Identifiers"),
              (Lines{"  _LUMOSCRIVE = 1. Mutable: false. Ref. count: 1",
                     "  _MANIFEST = \"[4230143c85]\". Mutable: false. Ref. count: 1",
                     "  _VERSION = \"2.0.3\". Mutable: false. Ref. count: 1",
                     "  counter = 3. Mutable: true. Ref. count: 0"}));
    // The order is by name, not by address or definition; local labels follow their main label,
    // indented.
    EXPECT_EQ(Section(log, "3 Labels"),
              (Lines{"  Name far=$8008. Ref. count: 1. Local Variables: 0",
                     "  Name p=$8005. Ref. count: 0. Local Variables: 0. Struct type: pt",
                     "  Name start=$8000. Ref. count: 1. Local Variables: 1", "    .loop=$8003"}));
    EXPECT_EQ(Section(log, "1 STRUCTs"),
              (Lines{"  STRUCT pt. Declared in \":memory:\"(2). Size 3 bytes. Ref. count 1. Members 2",
                     "    Member x. Offset +0. Size 1 bytes. Is instruction? false",
                     "    Member y. Offset +1. Size 2 bytes. Is instruction? false"}));
    // The closing ENDM is stored as part of the definition, hence three lines for a body of two;
    // the REPT block below keeps its ENDR in the same way.
    EXPECT_EQ(Section(log, "1 MACROs"),
              (Lines{"  MACRO twice. Declared in \":memory:\"(6). Number of parameters 1. Ref. count 1",
                     "    Parameters: r", "    Definition (3 lines)", "      \tinc r", "      \tinc r", "      \tENDM"}));
    EXPECT_EQ(Section(log, "1 REPTs"),
              (Lines{"  Reference Name far_8008. Declared in \":memory:\"(14)", "    Repeated Block (2 lines)",
                     "    \tnop (line 15)", "    \tENDR (line 16)"}));
    // The jump has long been fixed up, but its entry remains in the table, and DumpState(true)
    // lists it.
    EXPECT_EQ(Section(log, "1 Forward References"),
              (Lines{"  #1 Path \":memory:\"(11). Scope: start. Address = $8000. Line: start\tjp far"}));

    // The second dump would be appended to the first, whose heading would then still be found.
    asm80.m_log.clear();
    asm80.m_assembler.DumpState(false);
    EXPECT_FALSE(Contains(asm80.Log(), "1 Forward References"));
}

} // namespace
