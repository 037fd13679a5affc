// Blocks: conditional assembly, STRUCT, MACRO, REPT and PROC, with the substitution of
// MACRO parameters and the local labels made unique per expansion and iteration. Their
// failures are in the error table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"

namespace {

using zude80::test::AssemblerHarness;

// Runs assembly sources through one parameterised test, which assembles the row's source and
// compares the written bytes with the row's expected text. A tab opens a statement without a
// label, since a name in the first column is read as one. The expected text is upper-case hex
// pairs with single blanks, compared as a string, so case and spacing count. The row's name ends
// the test name, so it must be unique within its suite and hold only letters, digits and
// underscores.
struct BlockCase {
    const char* name;
    const char* source;
    const char* bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BlockCase; without it a failure would dump the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, AssembleTo)
{
    AssemblerHarness asm80;
    // A failed run stops here with the assembler's own message, as comparing the bytes of a broken
    // run would only hide the cause.
    ASSERT_EQ(asm80.Assemble(GetParam().source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(), GetParam().bytes);
}

// In SkippedBlocksNest the inner ELSE must not wake the outer block: only the ELSE that belongs to
// IF 0 does, which gives 05, and 07 follows the last ENDIF. IFDEF looks at identifiers alone, so a
// label FOO still takes the ELSE branch and gives 02.
INSTANTIATE_TEST_SUITE_P(
    Conditionals, Blocks,
    ::testing::Values(
        BlockCase{"FalseIfTakesTheElse", "\tIF 0\n\tdb 1\n\tELSE\n\tdb 2\n\tENDIF\n\tdb 3\n", "02 03"},
        BlockCase{"TrueIfSkipsTheElse", "\tIF 2 > 1\n\tdb 1\n\tELSE\n\tdb 2\n\tENDIF\n", "01"},
        BlockCase{"TrueBlocksNest", "\tIF 1\n\tdb 1\n\tIF 0\n\tdb 2\n\tENDIF\n\tdb 3\n\tENDIF\n", "01 03"},
        // A block inside a skipped block is skipped whole, its ELSE included; its
        // condition is not even evaluated.
        BlockCase{"SkippedBlocksNest",
                  "\tIF 0\n\tdb 1\n\tIF 1\n\tdb 2\n\tELSE\n\tdb 3\n\tENDIF\n\tIF undefined\n\tdb 4\n\tENDIF\n"
                  "\tELSE\n\tIF 1\n\tdb 5\n\tELSE\n\tdb 6\n\tENDIF\n\tENDIF\n\tdb 7\n",
                  "05 07"},
        BlockCase{"SkippedLinesAreNotChecked", "\tIF 0\nbad-label\tnothing at all\n\tENDIF\n\tnop\n", "00"},
        BlockCase{"IfdefSeesIdentifiers", "\tDEFINE FOO\n\tIFDEF FOO\n\tdb 1\n\tENDIF\n\tIFNDEF FOO\n\tdb 2\n\tENDIF\n",
                  "01"},
        BlockCase{"IfdefIgnoresLabels", "FOO:\n\tIFDEF FOO\n\tdb 1\n\tELSE\n\tdb 2\n\tENDIF\n", "02"},
        BlockCase{"IfdefSeesThePredefined", "\tIFDEF _LUMOSCRIVE\n\tdb 1\n\tENDIF\n", "01"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A struct's name stands for its size and a member's name for its offset. For pt, db takes offset
// 0 and dw offsets 1 and 2, so pt is 3 and pt.y is 1. A starting size of 4 moves x to 4 and y to 5
// and makes the total 6. The nop of a MACRO recorded inside a STRUCT needs no label, as it is no
// member.
INSTANTIATE_TEST_SUITE_P(
    Structs, Blocks,
    ::testing::Values(
        BlockCase{"InstanceEmitsTheDefaults",
                  "\tSTRUCT pt\nx\tdb 5\ny\tdw 1234h\n\tENDS\n\torg 8000h\np\tpt\n\tdb pt, pt.y, p.y - p\n",
                  "05 34 12 03 01 01"},
        BlockCase{"StartingSizeOffsetsTheMembers", "\tSTRUCT pt2, 4\nx\tdb 0\ny\tdb 0\n\tENDS\n\tdb pt2.x, pt2.y, pt2\n",
                  "04 05 06"},
        BlockCase{"InstructionsAreMembers", "\tSTRUCT code\nfirst\tld a,1\nsecond\tret\n\tENDS\n\tcode\n",
                  "3E 01 C9"},
        BlockCase{"MacroDefinedInsideKeepsTheStruct",
                  "\tSTRUCT rec\nf\tdb 1\n\tMACRO m\n\tnop\n\tENDM\ng\tdb 2\n\tENDS\n\trec\n\tm\n", "01 02 00"},
        BlockCase{"DirectivesRunInsideTheBlock", "\tSTRUCT rec\nf\tdb 1\n\tIF 0\ng\tdb 2\n\tENDIF\nh\tdb 3\n\tENDS\n\trec\n",
                  "01 03"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// An argument is put in once and not searched again: x becomes x+1, and with the label x at 4 that
// loads 5. A local label in a body gets the macro's name and the call's address in hex, so the
// second wait, at 8002h, makes .wait_wait_8002. In the first row .a is main.a at address 1, hence
// the fourth 01 of the output.
INSTANTIATE_TEST_SUITE_P(
    Macros, Blocks,
    ::testing::Values(
        // Only whole words: ab, a.x and .a keep their a.
        BlockCase{"ParametersReplaceWholeWords",
                  "\tDEFINE ab 7\n\tDEFINE a.x 9\nmain\tnop\n.a\tnop\n"
                  "\tMACRO put, a, b\n\tdb a, ab, a.x, .a\n\tld e,b\n\tENDM\n\tput 1, (ix+2)\n",
                  "00 00 01 07 09 01 DD 5E 02"},
        BlockCase{"ArgumentHoldingTheParameter", "\tMACRO load, x\n\tld a,x\n\tENDM\nx\tEQU 4\n\tload x+1\n", "3E 05"},
        BlockCase{"LocalLabelsAreUniquePerCall",
                  "\tMACRO wait\n.wait\tdjnz .wait\n\tENDM\n\torg 8000h\nmain\twait\n\twait\n\tdw .wait_wait_8002\n",
                  "10 FE 10 FE 02 80"},
        BlockCase{"MacroCallsMacro", "\tMACRO one\n\tdb 1\n\tENDM\n\tMACRO two\n\tone\n\tone\n\tENDM\n\ttwo\n", "01 01"},
        BlockCase{"CallLabelTakesTheCallAddress", "\tMACRO pad\n\tnop\n\tENDM\n\torg 10h\nhere\tpad\n\tdb here\n",
                  "00 10"},
        BlockCase{"BodyIsRecordedNotRun", "\tMACRO later\n\tDEFINE INSIDE\n\tENDM\n\tIFDEF INSIDE\n\tdb 1\n\tENDIF\n"
                                          "\tlater\n\tIFDEF INSIDE\n\tdb 2\n\tENDIF\n",
                  "02"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A local label in a REPT gets the main label, the address where the block opens and the
// iteration. Both turns share 8000 in the name and differ only in the last number, while the
// labels themselves lie at 8000h and 8002h. PROC opens no scope for names, so main.in can still be
// reached after ENDP.
INSTANTIATE_TEST_SUITE_P(
    Repeats, Blocks,
    ::testing::Values(BlockCase{"ReptRepeats", "\tREPT 3\n\tnop\n\tENDR\n\tinc a\n", "00 00 00 3C"},
                      BlockCase{"ReptZeroEmitsNothing", "\tREPT 0\n\tnop\n\tENDR\n\tinc a\n", "3C"},
                      BlockCase{"MacroCallInsideRept", "\tMACRO two\n\tdb 2\n\tENDM\n\tREPT 2\n\ttwo\n\tdb 1\n\tENDR\n",
                                "02 01 02 01"},
                      BlockCase{"LocalLabelsAreUniquePerIteration",
                                "\torg 8000h\nstart\tREPT 2\n.lp\tdjnz .lp\n\tENDR\n"
                                "\tdw .lp_start_8000_0, .lp_start_8000_1\n",
                                "10 FE 10 FE 00 80 02 80"},
                      // Two blocks at one label and address keep their own lines.
                      BlockCase{"BlocksAtOneAddressStayApart", "\tREPT 0\n\tdb 1\n\tENDR\n\tREPT 2\n\tdb 2\n\tENDR\n",
                                "02 02"},
                      BlockCase{"ProcChangesNothing", "\tPROC\nmain\tnop\n.in\tnop\n\tENDP\n\tdw main.in\n",
                                "00 00 01 00"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

} // namespace
