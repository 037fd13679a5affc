// The decoder's own forms: the points where its text is a choice of this program rather
// than a plain reading of the published maps (prefix runs, the undocumented index and
// ED forms, the Z180 and Game Boy codes). The whole opcode space is compared with
// independent disassemblers in DisassemblerCrossCheckTest.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DisassemblerTestSupport.h"

namespace {

using zude80::DisassemblerCpu;

constexpr DisassemblerCpu kZ80 = DisassemblerCpu::Z80;
constexpr DisassemblerCpu kZ180 = DisassemblerCpu::Z180;
constexpr DisassemblerCpu kGameBoy = DisassemblerCpu::GameBoy;

// One row of the decoder table. The name also becomes the suffix of the generated test name, so it
// must be unique and made of characters GoogleTest accepts there, such as letters and digits.
struct DecodeCase {
    const char* name;
    DisassemblerCpu cpu;
    // May hold more bytes than the instruction uses. Z80HasNoIn0 supplies three and expects two to
    // be taken, which shows that the third is not swallowed as an operand.
    std::vector<uint8_t> bytes;
    // Compared exactly, including the blanks that pad a mnemonic to eight characters: "nop     "
    // for a real nop, but a bare "nop" for the Game Boy holes.
    const char* text;
    const char* comment;
    // The number of bytes consumed, prefixes included. A wrong value would make a listing continue
    // at the wrong address even if the text were right.
    unsigned length;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecoderForms : public ::testing::TestWithParam<DecodeCase> {};

// Checks text, comment and length separately with EXPECT, so one run shows which of the three
// differ for a row.
TEST_P(DecoderForms, DecodeAsListed)
{
    const DecodeCase& c = GetParam();
    const lumo::test::DecodedInstruction decoded = lumo::test::Decode(c.bytes, c.cpu);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.comment, c.comment);
    EXPECT_EQ(decoded.length, c.length);
}

// Several rows pair the same bytes under two CPUs: ED 4C is a neg duplicate on the Z80 and mlt bc
// on the Z180, and CB 36 is sll or swap. A displacement is a signed byte printed as sign and
// magnitude, so 80 gives -$80 and FF gives -$01. Two index prefixes are accepted and the last one
// counts, while three become a db of three bytes, leaving the following 21 unread. In the indexed
// CB forms the displacement comes before the final opcode byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderForms,
    ::testing::Values(
        DecodeCase{"LoadImmediate", kZ80, {0x3E, 0x2A}, "ld      a,$2a", "", 2},
        DecodeCase{"IndexPrefixOnPlainOpcode", kZ80, {0xDD, 0x00}, "nop     ", "", 2},
        DecodeCase{"LastIndexPrefixWins", kZ80, {0xDD, 0xFD, 0x21, 0x34, 0x12}, "ld      iy,$1234", "", 5},
        DecodeCase{"ThreePrefixesAreUnknown", kZ80, {0xDD, 0xDD, 0xFD, 0x21}, "db      $dd, $dd, $fd", "; Unknown opcode", 3},
        DecodeCase{"IndexPrefixDoesNotReachEdPage", kZ80, {0xDD, 0xED, 0x42}, "sbc     hl,bc", "", 3},
        DecodeCase{"IndexPrefixBeforeEdLoad", kZ80, {0xFD, 0xED, 0x6B, 0x34, 0x12}, "ld      hl,($1234)", "", 5},
        DecodeCase{"IndexedLoadOfH", kZ80, {0xDD, 0x66, 0x05}, "ld      h,(ix+$05)", "", 3},
        DecodeCase{"IndexHalfRegister", kZ80, {0xDD, 0x60}, "ld      ixh,b", "", 2},
        DecodeCase{"IndexHalfArithmetic", kZ80, {0xFD, 0x85}, "add     a,iyl", "", 2},
        DecodeCase{"MostNegativeDisplacement", kZ80, {0xDD, 0x36, 0x80, 0x12}, "ld      (ix-$80),$12", "", 4},
        DecodeCase{"IndexedRotate", kZ80, {0xDD, 0xCB, 0x05, 0x06}, "rlc     (ix+$05)", "", 4},
        DecodeCase{"IndexedRotateIntoRegister", kZ80, {0xDD, 0xCB, 0x05, 0x00}, "ld      b,rlc (ix+$05)", "", 4},
        DecodeCase{"IndexedBitWithRegister", kZ80, {0xDD, 0xCB, 0x05, 0x40}, "bit     0,(ix+$05)", "; Undocumented", 4},
        DecodeCase{"IndexedSetIntoRegister", kZ80, {0xFD, 0xCB, 0xFF, 0xC0}, "ld      b,set 0,(iy-$01)", "", 4},
        DecodeCase{"ShiftLeftLogical", kZ80, {0xCB, 0x36}, "sll     (hl)", "", 2},
        DecodeCase{"NegDuplicate", kZ80, {0xED, 0x54}, "neg     ", "; Undocumented", 2},
        DecodeCase{"Z80MltCodeIsNeg", kZ80, {0xED, 0x4C}, "neg     ", "; Undocumented", 2},
        DecodeCase{"ImZero", kZ80, {0xED, 0x46}, "im      0", "", 2},
        DecodeCase{"ImZeroDuplicate", kZ80, {0xED, 0x4E}, "im      0", "; Undocumented", 2},
        DecodeCase{"Z80SlpCodeIsImOne", kZ80, {0xED, 0x76}, "im      1", "; Undocumented", 2},
        DecodeCase{"RetnDuplicate", kZ80, {0xED, 0x55}, "ret     ", "; Undocumented", 2},
        DecodeCase{"InFlags", kZ80, {0xED, 0x70}, "in      f,(c)", "", 2},
        DecodeCase{"OutZero", kZ80, {0xED, 0x71}, "out     (c),0", "", 2},
        DecodeCase{"EdLoadNeverALabel", kZ80, {0xED, 0x73, 0x00, 0x80}, "ld      ($8000),sp", "", 4},
        DecodeCase{"EdNop", kZ80, {0xED, 0x77}, "db      $ed, $77", "; Undocumented 8 T-State NOP", 2},
        DecodeCase{"EdBlockGap", kZ80, {0xED, 0xA4}, "db      $ed, $a4", "; Undocumented 8 T-State NOP", 2},
        DecodeCase{"Z80HasNoIn0", kZ80, {0xED, 0x38, 0x85}, "db      $ed, $38", "; Undocumented 8 T-State NOP", 2},
        DecodeCase{"Z180Mlt", kZ180, {0xED, 0x4C}, "mlt     bc", "; Z180 instruction", 2},
        DecodeCase{"Z180Slp", kZ180, {0xED, 0x76}, "slp     ", "; Z180 instruction", 2},
        DecodeCase{"Z180In0", kZ180, {0xED, 0x38, 0x85}, "in0     a,($85)", "; Z180 instruction", 3},
        DecodeCase{"Z180Out0", kZ180, {0xED, 0x09, 0x85}, "out0    ($85),c", "; Z180 instruction", 3},
        DecodeCase{"Z180TestImmediate", kZ180, {0xED, 0x64, 0x0F}, "tst     $0f", "; Z180 instruction", 3},
        DecodeCase{"Z180TestPort", kZ180, {0xED, 0x74, 0x0F}, "tstio   ($0f)", "; Z180 instruction", 3},
        DecodeCase{"Z180BlockOutput", kZ180, {0xED, 0x9B}, "otdmr   ", "; Z180 instruction", 2},
        DecodeCase{"GameBoySwap", kGameBoy, {0xCB, 0x36}, "swap    (hl)", "", 2},
        DecodeCase{"GameBoyIndexPrefix", kGameBoy, {0xDD, 0x21}, "nop", "; Undocumented", 1},
        DecodeCase{"GameBoyHoleIsNop", kGameBoy, {0xE4}, "nop", "; Undocumented", 1},
        DecodeCase{"GameBoyStop", kGameBoy, {0x10, 0x00}, "stop    ", "", 1},
        DecodeCase{"GameBoyLoadIncrement", kGameBoy, {0x2A}, "ld      a,(hli)", "", 1},
        DecodeCase{"GameBoyHighPageStore", kGameBoy, {0xE0, 0x44}, "ld      ($ff00+$44),a", "", 2},
        DecodeCase{"GameBoyHighPageLoadByC", kGameBoy, {0xF2}, "ld      a,($ff00+c)", "", 1},
        DecodeCase{"GameBoyNegativeStackOffset", kGameBoy, {0xF8, 0xFB}, "ldhl    sp,-$05", "", 2},
        DecodeCase{"GameBoyStackOffset", kGameBoy, {0xE8, 0x7F}, "add     sp,$7f", "", 2},
        DecodeCase{"GameBoyStoreSp", kGameBoy, {0x08, 0x34, 0x12}, "ld      ($1234),sp", "", 3},
        DecodeCase{"GameBoyReti", kGameBoy, {0xD9}, "reti    ", "", 1}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Relative jumps name their target; the read wraps past 0xFFFF.
TEST(DecoderTargets, RelativeJumpsNameTheirTarget)
{
    // With no address given, the code is decoded at $8000. The displacement counts from the next
    // instruction: $8002 - 2 = $8000, a jump to itself.
    EXPECT_EQ(lumo::test::Decode({0x18, 0xFE}).text, "jr      $8000");
    // The lowest displacement, 80, is -128: $8002 - $80 = $7f82. Reading it as unsigned would give
    // $8082.
    EXPECT_EQ(lumo::test::Decode({0x10, 0x80}).text, "djnz    $7f82");
    // The highest displacement, 7F, is +127: $8002 + $7f = $8081.
    EXPECT_EQ(lumo::test::Decode({0x38, 0x7F}).text, "jr      c,$8081");
    // The opcode is at $FFFE and its displacement at $FFFF, so the next instruction starts at
    // $0000 after the wrap, and +1 gives $0001.
    EXPECT_EQ(lumo::test::Decode({0x20, 0x01}, kZ80, 0xFFFE).text, "jr      nz,$0001");
}

// The opcode-bytes text follows the bytes actually read, also after an unknown opcode
// is read again for its data statement.
TEST(DecoderTargets, OpcodeBytesMatchTheInstruction)
{
    // The bytes appear in memory order, each followed by a blank, so the displacement 05 stands
    // before the operation 06.
    EXPECT_EQ(lumo::test::Decode({0xDD, 0xCB, 0x05, 0x06}).bytes, "dd cb 05 06 ");
    // ED 77 is printed as a data statement, which reads its bytes a second time. The text must
    // still show them once, not "ed 77 ed 77 ".
    EXPECT_EQ(lumo::test::Decode({0xED, 0x77}).bytes, "ed 77 ");
    EXPECT_EQ(lumo::test::Decode({0xDD, 0xDD, 0xDD}).bytes, "dd dd dd ");
}

} // namespace
