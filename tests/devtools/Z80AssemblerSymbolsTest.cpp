// Names in expressions (labels, local labels, STRUCT sizes and members, identifiers),
// forward references and the fix-up pass, the unreferenced report and the statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "Z80AssemblerHarness.h"

namespace {

using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;
using Lines = std::vector<std::string>;

// Assembles short sources held in memory and checks what their names come to: through expressions
// evaluated afterwards, through the bytes written, or through the log. The Resolution cases share
// one source, which is assembled afresh for each case before its expression is evaluated against
// the labels, structs and identifiers left behind. The other tests bring their own sources, and
// their expected bytes contain addresses that follow from the statement lengths, so adding or
// removing a statement moves them.
struct ResolutionCase {
    const char* name;
    const char* expression;
    int64_t value; // -1: does not resolve
};

// GoogleTest finds this by the argument's namespace and prints the case's name in a failure
// instead of its raw bytes.
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

// One source defines every kind of name; each case evaluates one expression with the
// tables it left.
constexpr const char* kNames = "\tSTRUCT Pt\nx\tdb 0\ny\tdw 0\n\tENDS\n"
                               "\tDEFINE start.nothere 5\n"
                               "\tDEFINE a_b.c 7\n"
                               "\tDEFINE _x.y 8\n"
                               "\tDEFINE same 5\n"
                               "\tDEFINE flag\n"
                               "\tDEFINE text \"x\"\n"
                               "\torg 10h\n"
                               "same\tnop\n"
                               "ab\tnop\n.c\tnop\n"
                               "\torg 8000h\n"
                               "start\tnop\n.loop\tnop\n"
                               "p\tPt\n";

class Resolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(Resolution, Gives)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble(kNames), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Value(GetParam().expression), GetParam().value);
}

// The addresses follow from kNames: after org 10h, same is 10h, ab 11h and .c 12h; after org
// 8000h, start is 8000h, .loop 8001h and p 8002h. Pt has x at 0 and the word y at 1, so its size
// is 3 and p.y is 8003h. Although start.nothere is also defined as 5, it gives -1: once start is
// known as a main label, a missing local does not fall back to the identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resolution,
    ::testing::Values(ResolutionCase{"LocalThroughItsMainLabel", "start.loop", 0x8001},
                      ResolutionCase{"MissingLocalHidesTheIdentifier", "start.nothere", -1},
                      ResolutionCase{"UnderscoreSecondIsWhole", "a_b.c", 7},
                      ResolutionCase{"UnderscoreFirstIsWhole", "_x.y", 8},
                      ResolutionCase{"SplitAtTheDot", "ab.c", 0x12},
                      ResolutionCase{"StructAloneIsItsSize", "Pt", 3},
                      ResolutionCase{"StructMemberIsItsOffset", "Pt.y", 1},
                      ResolutionCase{"InstanceMemberAddsTheAddress", "p.y", 0x8003},
                      ResolutionCase{"InstanceAloneIsItsAddress", "p", 0x8002},
                      ResolutionCase{"LabelHidesTheIdentifier", "same", 0x10},
                      ResolutionCase{"DefineWithoutValueIsOne", "flag", 1},
                      ResolutionCase{"TextIsNotANumber", "text", -1},
                      ResolutionCase{"UnknownName", "nowhere", -1}),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.name); });

TEST(Z80AssemblerSymbolsTest, LocalLabelsResolveInTheirScope)
{
    AssemblerHarness asm80;
    const char* source = "\torg 8000h\n"
                         "one\tjr .skip\n\tnop\n.skip\tjr one.skip\n"
                         "two\tjr .skip\n.skip\tdw .skip, one.skip\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    // one's .skip is 8003h and two's is 8007h. The first jr ends at 8002h and so jumps by 1, the
    // second jumps to itself (FE), and the third goes to the next statement (00). The dw shows
    // both scopes side by side: the bare name gives 8007h, the qualified one 8003h.
    EXPECT_EQ(asm80.Written(), "18 01 00 18 FE 18 00 07 80 03 80");
}

// The first pass leaves room for the final bytes; the fix-up pass writes them.
TEST(Z80AssemblerSymbolsTest, ForwardReferencesAreFixedUpInPlace)
{
    AssemblerHarness asm80;
    const char* source = "\torg 8000h\n"
                         "\tjp later\n\tld a,(ix+offset)\n\tld hl,later+1\n\tdb low later, high later\n"
                         "later\tret\n"
                         "offset\tEQU 5\n";
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    // The statements before later take 3 + 3 + 3 + 2 bytes, which puts it at 800Bh; later+1 gives
    // 800Ch, and the db holds 0Bh and 80h. The index offset 05 is patched in the middle of its
    // instruction.
    EXPECT_EQ(asm80.Written(), "C3 0B 80 DD 7E 05 21 0C 80 0B 80 C9");
    // Statements are counted, not names: the db mentions later twice and adds one.
    EXPECT_EQ(asm80.m_assembler.GetResult().m_forwardReferenceCount, 4u);
}

TEST(Z80AssemblerSymbolsTest, ForwardReferenceInABankIsFixedUpInItsBank)
{
    AssemblerHarness asm80;
    const char* source = "\tTARGET 128k\n\tBANK 3\n\tjp there\n\tBANK -1\n\torg 100h\nthere\tnop\n";
    // By the time there is known, BANK -1 has left bank 3, so the fix-up has to go back to the
    // page that the jp was written to, not to the current one.
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Written(3), "C3 00 01");
    EXPECT_EQ(asm80.Written(), "00");
}

TEST(Z80AssemblerSymbolsTest, NothingIsReportedWithoutUnrefs)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("unused\tnop\n"), LS_OK);
    EXPECT_TRUE(asm80.Log().empty());
}

TEST(Z80AssemblerSymbolsTest, UnrefsReportsWhatNothingUsed)
{
    AssemblerHarness asm80;
    const char* source = "\tUNREFS\n"
                         "\tDEFL level 300\n"
                         "\tSTRUCT rec\nf\tdb 0\n\tENDS\n"
                         "\tMACRO idle\n\tnop\n\tENDM\n"
                         "\torg 5C00h\n"
                         "owner\tnop\n.inner\tnop\n"
                         "lonely\tnop\n";
    // owner, .inner and lonely take one byte each from 5C00h, so lonely is at 5C02h; the local
    // label is left out of the total of 2. The 4 identifiers are level and the three predefined
    // ones, which are not reported although the source does not use them.
    ASSERT_EQ(asm80.Assemble(source), LS_OK) << asm80.m_assembler.GetErrorMessage();
    // A main label that only owns local labels counts as used.
    EXPECT_EQ(asm80.Log(), (Lines{"Total 2 labels. Of those, the following were unreferenced:", "\t\tlonely ($5C02)", "",
                                  "Total 4 identifiers. Of those, the following were unreferenced:", "\t\tlevel (300)",
                                  "", "Total 1 structs. Of those, the following were unreferenced:",
                                  "\t\trec defined at :memory:(3)", "",
                                  "Total 1 macros. Of those, the following were unreferenced:",
                                  "\t\tidle defined at :memory:(6)", ""}));
}

TEST(Z80AssemblerSymbolsTest, UnrefsSaysWhenEverythingWasUsed)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tUNREFS\nhere\tjr here\n"), LS_OK);
    // A label's use in its own statement counts as a reference, and a table without entries still
    // gets its line.
    EXPECT_EQ(asm80.Log(), (Lines{"Total 1 labels. All were referenced.", "", "Total 3 identifiers. All were referenced.",
                                  "", "Total 0 structs. All were referenced.", "",
                                  "Total 0 macros. All were referenced.", ""}));
}

TEST(Z80AssemblerSymbolsTest, StatisticsOfAnAssemblyThatTookNoTimeGiveARateOfZero)
{
    lumo::test::FakeClock clock;
    platform::SetClock(&clock);
    AssemblerHarness asm80;
    Z80Assembler::Options options;
    options.trace = true;
    const LSError status = asm80.Assemble("\tjp x\nx\tnop\n", options);
    // The clock is a local object, so it is taken out before the first ASSERT: a failing ASSERT
    // returns at once and would leave the platform pointing at a destroyed clock.
    platform::SetClock(nullptr);
    ASSERT_EQ(status, LS_OK);
    EXPECT_EQ(asm80.m_assembler.GetResult().m_seconds, 0.0F);
    const Lines& log = asm80.Log();
    // The trace has logged the source lines before this, so the statistics are taken from the end.
    // With 0 seconds elapsed, the rate is given as 0 instead of being divided by zero.
    EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"Assembled 2 lines in 0 seconds (0 lines/sec)",
                                                       "Forward references resolved: 1",
                                                       "Undocumented instructions used: 0"}));
}

} // namespace
