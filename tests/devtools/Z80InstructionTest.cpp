// The encoder's statement rules: tokens and operand kinds, value ranges, forward
// references, the PUSH list, data statements and every error code with its text. The
// opcodes themselves are checked against other assemblers and the CPU in the
// cross-check and undocumented-form tests.
#include "devtools/Z80Instruction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Z80EncoderHarness.h"

namespace {

using zude80::Z80Instruction;
using zude80::test::HexText;
using zude80::test::Z80EncoderHarness;
using Kind = Z80Instruction::OperandKind;

// Checks the encoder one statement at a time through a harness that supplies symbols and an
// address. Most tests put their statements in tables of the cases below, and ExpectEncodings
// compares error code, bytes and the undocumented flag for each row. The harness lives for the
// whole table and often for several, so symbols, the forward-reference setting and the saved PUSH
// list carry over from row to row, and in some tables the order of the rows matters. The remaining
// tests look at what the tables do not show: operand records, the unresolved flag, error text and
// error position.
struct EncodingCase {
    const char* statement;
    // The expected error code; 0 means success.
    int code;
    const char* bytes; // expected on success; empty after a failure
    // Compared for failing rows too, so a failure has to leave the flag false.
    bool undocumented = false;
    // Where the statement is taken to stand. It matters just for "$" and for relative jumps, so
    // the other rows leave it at 0.
    uint16_t address = 0;
};

// Takes the harness by reference because the caller may have prepared it, and because state left
// by one row is meant to reach the next.
void ExpectEncodings(Z80EncoderHarness& z80, const std::vector<EncodingCase>& cases)
{
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.statement);
        // The message is the text of the code the encoder really returned, next to the number that
        // was expected.
        EXPECT_EQ(z80.Encode(c.statement, c.address), c.code) << Z80Instruction::ErrorMessage(z80.m_encoder.GetErrorCode());
        // Rows that expect a failure hold an empty string here, which checks that no partly
        // encoded bytes remain.
        EXPECT_EQ(HexText(z80.m_encoder.GetBytes()), c.bytes);
        EXPECT_EQ(z80.m_encoder.IsUndocumented(), c.undocumented);
    }
}

TEST(Z80InstructionTest, TokensAndOperandKindsComeFromTheWholeToken)
{
    Z80EncoderHarness z80;
    // The symbol has the name of a register on purpose. "LD A,B" must still encode the register,
    // 78, while "B+1" as a whole token is the symbol plus one, 11 in hex.
    z80.m_symbols["B"] = 0x10;
    // Blanks end a token except after a string: "B + 1" leaves "+ 1" over, but "'a' + 1" is 61 + 1
    // = 62 in hex. The limits depend on the form: a plain word may be -32768 to 65535, a bracketed
    // address stops at -32767, and "'a'-98" fails because its value is 97 - 98 = -1. An index
    // displacement runs from -128 to 127.
    ExpectEncodings(z80, {
        {"ld a,b", 0, "78"},
        {"Ld (ix+5),a", 0, "DD 77 05"},
        {"\tLD\tA , B  ", 0, "78"},
        {"LD A,B+1", 0, "3E 11"},         // B+1 is an expression
        {"LD A,B+0", 0, "3E 10"},
        {"LD A,B + 1", 17, ""},           // the register B, then "+ 1" left over
        {"EX AF,AF'", 0, "08"},           // AF' is one token
        {"LD A,'a' + 1", 0, "3E 62"},     // a string followed by more text is one expression
        {"LD A,'a'-98", 10, ""},          // ... whose value must lie in 0..65535
        {"DEFM 'it''s'", 6, ""},          // ... and must evaluate
        {"DEFB 'a,b;c'", 0, "61 2C 62 3B 63"},
        {"DEFB \"it's\"", 0, "69 74 27 73"},
        // Runs of strings and brackets in one token: the count behind the token rule must not overflow.
        {"DEFB ''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''", 6, ""},
        {"LD A,(\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"(", 5, ""},
        {"DEFB ))''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''''", 13, ""},
        {"LD A,(2+3)+1", 17, ""},         // a bracketed operand, then the expression +1
        {"LD A,(5)(6)", 17, ""},
        {"LD HL,-32768", 0, "21 00 80"},
        {"LD HL,65535", 0, "21 FF FF"},
        {"LD HL,65536", 10, ""},
        {"LD HL,-32769", 10, ""},
        {"LD HL,(-32767)", 0, "2A 01 80"},
        {"LD HL,(-32768)", 10, ""},
        {"LD HL,(65536)", 10, ""},
        {"LD A,(IX+127)", 0, "DD 7E 7F"},
        {"LD A,(IX-128)", 0, "DD 7E 80"},
        {"LD A,(IX - 2)", 0, "DD 7E FE"},
        {"LD A,(IY+B+1)", 0, "FD 7E 11"},
        {"LD A,(IX+128)", 8, ""},
        {"LD A,(IX-129)", 8, ""},
        {"LD A,(IX 5)", 6, ""},
        {"LD A,(IX,5)", 5, ""},           // the comma ends the bracketed token
        {"LD A,(HL+1)", 21, ""},
        {"LD A,(A)", 21, ""},
        {"LD A,(IXH)", 21, ""},
        {"LD A,()", 6, ""},
        {"LD A,(HL", 5, ""},
        {"LD A,( )", 6, ""},              // brackets holding a blank: no handler takes kind None
        {"LD A,)", 6, ""},
        {"LD A,(IX+1/0)", 7, ""},
        {"LD A,1/0", 13, ""},
        {"LD A,(1/0)", 13, ""},
        {"LD A,#1F", 0, "3E 1F"},
        {"LD A,%101", 0, "3E 05"},
        {"LD A,0FFh", 0, "3E FF"},
        {"LD A,101b", 0, "3E 05"},
    });
}

TEST(Z80InstructionTest, OperandRecordsKeepKindValueAndText)
{
    Z80EncoderHarness z80;
    // Mixes both quote styles with an expression, so one statement shows three kinds of operand
    // record.
    ASSERT_EQ(z80.Encode("DEFB 'x',\"a'b\",1+2"), 0);
    const auto& operands = z80.m_encoder.GetOperands();
    // Three values and two commas, as a comma gets a record of its own; values therefore sit at 0,
    // 2 and 4. The check is fatal because the lines below index into the list.
    ASSERT_EQ(operands.size(), 5u);
    EXPECT_EQ(operands[0].kind, Kind::String);
    EXPECT_EQ(operands[0].text, "x");
    EXPECT_EQ(operands[1].kind, Kind::Comma);
    EXPECT_EQ(operands[2].text, "a'b");
    EXPECT_EQ(operands[4].kind, Kind::Immediate);
    EXPECT_EQ(operands[4].value, 3);
    // Positions count characters from the start of the statement: the mnemonic and blank take 5,
    // 'x' 3, the comma 1, the second string 5 and its comma 1, which makes 15.
    EXPECT_EQ(operands[4].position, 15u);

    // A failing statement goes first, so the records read afterwards must come from the PUSH
    // alone.
    ASSERT_EQ(z80.Encode("JP NZ,(IX)"), 13);
    ASSERT_EQ(z80.Encode("PUSH IX BC"), 0);
    // For a register operand the value field holds the register's constant instead of a number.
    EXPECT_EQ(z80.m_encoder.GetOperands()[0].value, Z80Instruction::kRegIX);
    EXPECT_EQ(z80.m_encoder.GetMnemonic(), "PUSH");
}

TEST(Z80InstructionTest, EncodesEachFamilyWithItsRangeChecks)
{
    // No row here depends on an earlier one, so rows can be added or moved freely.
    Z80EncoderHarness z80;
    // Relative jumps count from the address after the two bytes: "JR 129" at 0 gives 129 - 2 =
    // 127, 7F, and 130 fails. The distance wraps at 64K: from 65530 to 4 it is 8. In 'AB' the
    // first character is the high byte, so the word 4142 is stored as 42 41. An indexed shift or
    // bit form has its displacement before the last opcode byte, as in DD CB 02 00. The codes are
    // part of the contract: "JP HL" gives 21, but "CALL HL" gives 6.
    ExpectEncodings(z80, {
        {"LD A,(IX)", 0, "DD 7E 00"},
        {"INC (IY)", 0, "FD 34 00"},
        {"JP (IX)", 0, "DD E9"},
        {"JP (HL)", 0, "E9"},
        {"JP (IX+0)", 17, ""},
        {"JP HL", 21, ""},
        {"JP C,1000", 0, "DA E8 03"},
        {"JP (1000)", 6, ""},
        {"CALL HL", 6, ""},
        {"CALL C,1000", 0, "DC E8 03"},
        {"CALL M,(5)", 13, ""},
        {"JR $", 0, "18 FE", false, 0x8000},
        {"JR 129", 0, "18 7F"},
        {"JR 130", 18, ""},
        {"JR 4", 0, "18 08", false, 65530},
        {"JR C,$+2", 0, "38 00", false, 0x4000},
        {"JR PO,5", 22, ""},
        {"JR NZ", 3, ""},
        {"JR (HL)", 6, ""},
        {"DJNZ $-126", 0, "10 80", false, 0x8000},
        {"DJNZ NZ,5", 13, ""},
        {"RST 56", 0, "FF"},
        {"RST 0", 0, "C7"},
        {"RST 7", 10, ""},
        {"RST 64", 10, ""},
        {"RST -8", 10, ""},
        {"IM 2", 0, "ED 5E"},
        {"IM 3", 10, ""},
        {"IM -1", 10, ""},
        {"RET", 0, "C9"},
        {"RET C", 0, "D8"},
        {"RET PE", 0, "E8"},
        {"RET HL", 6, ""},
        {"EX AF,AF", 0, "08"},
        {"EX AF,AF'", 0, "08"},
        {"EX HL,DE", 20, ""},
        {"EX AF',AF", 20, ""},
        {"EX (SP),DE", 20, ""},
        {"EX (SP),IY", 0, "FD E3"},
        {"EX DE,5", 20, ""},
        {"IN A,(254)", 0, "DB FE"},
        {"IN A,(256)", 10, ""},
        {"IN A,(-1)", 10, ""},
        {"IN (C)", 0, "ED 70", true},
        {"IN F,(C)", 0, "ED 70", true},
        {"IN B,(C)", 0, "ED 40"},
        {"IN A,(C)", 0, "ED 78"},
        {"IN B,(5)", 20, ""},
        {"IN A,B", 20, ""},
        {"IN (HL),(C)", 20, ""},
        {"IN 5", 20, ""},
        {"IN A", 3, ""},
        {"OUT (C),0", 0, "ED 71", true},
        {"OUT (C),1", 10, ""},
        {"OUT (C),F", 21, ""},
        {"OUT (C),(HL)", 6, ""},
        {"OUT (C),E", 0, "ED 59"},
        {"OUT (5),B", 6, ""},
        {"OUT (255),A", 0, "D3 FF"},
        {"OUT (256),A", 10, ""},
        {"OUT A,(C)", 6, ""},
        {"ADD IX,IX", 0, "DD 29"},
        {"ADD IY,SP", 0, "FD 39"},
        {"ADD IX,HL", 15, ""},
        {"ADD HL,IY", 15, ""},
        {"ADC HL,IX", 15, ""},
        {"ADC IX,BC", 14, ""},
        {"SBC HL,SP", 0, "ED 72"},
        {"ADD B,C", 11, ""},
        {"ADD HL,5", 21, ""},
        {"ADD HL,AF", 21, ""},
        {"ADD A", 3, ""},
        {"SUB A,B", 17, ""},
        {"AND 255", 0, "E6 FF"},
        {"AND -128", 0, "E6 80"},
        {"AND 256", 12, ""},
        {"AND -129", 12, ""},
        {"AND BC", 13, ""},
        {"CP 'a'", 0, "FE 61"},
        {"CP '\x80'", 0, "FE 80"},
        {"ADD A,IXH", 0, "DD 84", true},
        {"SBC A,(IY-3)", 0, "FD 9E FD"},
        {"INC IXH", 0, "DD 24", true},
        {"DEC SP", 0, "3B"},
        {"INC AF", 11, ""},
        {"LD H,IXL", 15, ""},
        {"LD IXH,L", 15, ""},
        {"LD IXH,IYL", 15, ""},
        {"LD IXH,(HL)", 15, ""},
        {"LD (IY+1),IYL", 15, ""},
        {"LD IXH,IXL", 0, "DD 65", true},
        {"LD (HL),(HL)", 6, ""},
        {"LD (IX+1),(IY+2)", 6, ""},
        {"LD IXH,5", 0, "DD 26 05", true},
        {"LD IXH,B", 0, "DD 60", true},
        {"LD A,IYL", 0, "FD 7D", true},
        {"LD B,(IX+5)", 0, "DD 46 05"},
        {"LD (IY-1),C", 0, "FD 71 FF"},
        {"LD H,(IX+5)", 0, "DD 66 05"},
        {"LD (IX+2),255", 0, "DD 36 02 FF"},
        {"LD HL,'AB'", 0, "21 42 41"},
        {"LD A,'AB'", 12, ""},
        {"LD BC,'ABC'", 10, ""},
        {"LD BC,''", 24, ""},
        {"LD B,(1234)", 6, ""},
        {"LD (1234),SP", 0, "ED 73 D2 04"},
        {"LD (1234),IX", 0, "DD 22 D2 04"},
        {"LD (1234),B", 21, ""},
        {"LD (1234),5", 21, ""},
        {"LD IY,(1234)", 0, "FD 2A D2 04"},
        {"LD SP,IX", 0, "DD F9"},
        {"LD SP,DE", 6, ""},
        {"LD (BC),A", 0, "02"},
        {"LD (BC),B", 6, ""},
        {"LD A,(DE)", 0, "1A"},
        {"LD I,A", 0, "ED 47"},
        {"LD A,R", 0, "ED 5F"},
        {"LD I,B", 6, ""},
        {"LD AF,5", 6, ""},
        {"LD 5,A", 6, ""},
        {"LD A", 3, ""},
        {"LD A,", 19, ""},
        {"LD", 19, ""},
        {"BIT 8,A", 16, ""},
        {"BIT 0,BC", 21, ""},
        {"BIT 0,5", 4, ""},
        {"BIT A,B", 13, ""},
        {"BIT 3,(IY+2)", 0, "FD CB 02 5E"},
        {"BIT 0,(IX+1),B", 17, ""},
        {"RLC IXH", 21, ""},
        {"RLC (IX+2),B", 0, "DD CB 02 00", true},
        {"RLC (IX+2),F", 21, ""},
        {"RLC (IX+2),(HL)", 6, ""},
        {"RLC (IX+2),5", 6, ""},
        {"RLC B,C", 21, ""},
        {"RLC 5,C", 4, ""},
        {"SLL B", 0, "CB 30", true},
        {"SLL (IY+5),E", 0, "FD CB 05 33", true},
        {"RES 0,(IX+1),B", 0, "DD CB 01 80", true},
        {"SET 7,(IX+1),A", 0, "DD CB 01 FF", true},
        {"SET 7,(IX+1),IXH", 6, ""},
        {"RES 0,(HL),B", 21, ""},
        {"RES 0,5,B", 4, ""},
    });
}

TEST(Z80InstructionTest, DataStatementsEmitItemsAndAreNotInstructions)
{
    Z80EncoderHarness z80;
    // A statement without items emits one zero item, but an empty item between commas emits
    // nothing: "BYTE 1,,2" is 01 02. In a word list each character becomes its own word, and one
    // above 7F is sign-extended, so E9 turns into E9 FF. "$" is the address of the statement, not
    // of the item: the second word at 9000 is still 9000. The fill value of DS must be 0 to 255,
    // although DEFB also takes negative bytes.
    ExpectEncodings(z80, {
        {"DEFB", 0, "00"},
        {"DEFW", 0, "00 00"},
        {"DEFB 'AB',0", 0, "41 42 00"},
        {"db -1", 0, "FF"},
        {"BYTE 1,,2", 0, "01 02"},
        {"DEFM 255,-128", 0, "FF 80"},
        {"DEFB 256", 12, ""},
        {"DEFB A", 13, ""},
        {"DEFB (5)", 13, ""},
        {"DEFW 4660", 0, "34 12"},
        {"dw 'AB'", 0, "41 00 42 00"},
        {"WORD '\xE9'", 0, "E9 FF"},
        {"DEFW -1,$", 0, "FF FF 00 90", false, 0x9000},
        {"DEFW HL", 13, ""},
        {"DS 3", 0, "00 00 00"},
        {"DS 2,255", 0, "FF FF"},
        {"DS 2,256", 12, ""},
        {"DS 2,-1", 12, ""},
        {"DS 2 5", 13, ""},                // blanks do not separate items
        {"DS 0", 0, ""},
        {"DS A", 13, ""},
        {"DS 1,B", 13, ""},
    });
    // Data statements must report false here, after success with a filled block.
    ASSERT_EQ(z80.Encode("DS 2,7"), 0);
    EXPECT_FALSE(z80.m_encoder.IsInstruction());
    // The count is taken as an unsigned 16-bit number, so -1 asks for 65535 bytes. They are
    // compared as a vector because a table row would need their full hex text.
    ASSERT_EQ(z80.Encode("DS -1"), 0);
    EXPECT_EQ(z80.m_encoder.GetBytes(), std::vector<uint8_t>(65535, 0));
    // The flag has to switch back, as the same encoder object has just handled data.
    ASSERT_EQ(z80.Encode("NOP"), 0);
    EXPECT_TRUE(z80.m_encoder.IsInstruction());
    ASSERT_EQ(z80.Encode("DW 1"), 0);
    EXPECT_FALSE(z80.m_encoder.IsInstruction());
    // A data statement that fails counts as an instruction again, since the failure resets the
    // flag to its initial value.
    ASSERT_EQ(z80.Encode("DW 1,A"), 13);
    EXPECT_TRUE(z80.m_encoder.IsInstruction());
}

TEST(Z80InstructionTest, UnknownSymbolsAreForwardReferencesOnlyWhenAllowed)
{
    Z80EncoderHarness z80;
    // Stays in force for the statements that follow, until it is switched off further down.
    z80.m_encoder.SetAllowForwardReferences(true);
    // The whole expression becomes 0, not just the unknown symbol: "LATER+1" also gives a
    // displacement of 00. The statement keeps its normal length, so the addresses after it do not
    // depend on the missing value.
    const std::vector<EncodingCase> placeholders = {
        {"LD HL,LATER", 0, "21 00 00"},
        {"LD A,(IX+LATER)", 0, "DD 7E 00"},
        {"LD A,(LATER)", 0, "3A 00 00"},
        {"JR LATER", 0, "18 00", false, 0x8000}, // no range check against the placeholder
        {"DJNZ LATER+1", 0, "10 00", false, 0x1234},
        {"LD IXH,LATER", 0, "DD 26 00", true},
    };
    ExpectEncodings(z80, placeholders);
    // ExpectEncodings does not look at the unresolved flag, and the flag describes the latest
    // statement alone, so each row is encoded a second time to read it.
    for (const EncodingCase& c : placeholders) {
        SCOPED_TRACE(c.statement);
        z80.Encode(c.statement, c.address);
        EXPECT_TRUE(z80.m_encoder.IsUnresolved());
    }
    // These fail with forward references still allowed; the two DS rows report the undefined
    // symbol, the string expression a syntax error.
    ExpectEncodings(z80, {
        {"DS LATER", 9, ""},      // the size decides the layout of everything after it
        {"DS 2,LATER", 9, ""},
        {"LD A,'a'+LATER", 6, ""}, // a string expression gets no placeholder
    });
    // A statement without unknown symbols must not inherit the flag from an earlier one.
    ASSERT_EQ(z80.Encode("LD HL,5"), 0);
    EXPECT_FALSE(z80.m_encoder.IsUnresolved());

    // The same statements as above now fail with code 9, because the placeholder is no longer
    // permitted.
    z80.m_encoder.SetAllowForwardReferences(false);
    ExpectEncodings(z80, {
        {"LD HL,LATER", 9, ""},
        {"LD A,(IX+LATER)", 9, ""},
        {"LD A,(LATER)", 9, ""},
    });
    EXPECT_FALSE(z80.m_encoder.IsUnresolved());
    // Symbols are looked up at each Encode, so a late definition takes effect at once: 8010 - 8002
    // = 0E.
    z80.m_symbols["LATER"] = 0x8010;
    ExpectEncodings(z80, {{"JR LATER", 0, "18 0E", false, 0x8000}});
}

TEST(Z80InstructionTest, PushListIsKeptForPopAuto)
{
    Z80EncoderHarness z80;
    // The rows form one sequence and must stay in this order. A successful PUSH replaces the list:
    // after "PUSH AF BC" and the long push, POPAUTO pops just the six registers of the latter,
    // last one first. POPAUTO uses the list up, so a second one fails with 23, and a bare PUSH
    // emits nothing and leaves nothing to pop.
    ExpectEncodings(z80, {
        {"POPAUTO", 23, ""},
        {"PUSH AF BC", 0, "F5 C5"},
        {"PUSH AF,BC", 20, ""},   // a comma is an operand of its own
        {"PUSH AF'", 21, ""},
        {"PUSH SP", 21, ""},
        {"POP 5", 20, ""},
        {"push af bc hl ix iy de", 0, "F5 C5 E5 DD E5 FD E5 D5"},
        {"POPAUTO HL", 0, "D1 FD E1 DD E1 E1 C1 F1"}, // reversed; HL is ignored
        {"POPAUTO", 23, ""},
        {"PUSH", 0, ""},
        {"POPAUTO", 23, ""},
        {"PUSH AF BC HL", 0, "F5 C5 E5"},
        {"PUSH AF'", 21, ""}, // a failing PUSH keeps the list
        {"NOP", 0, "00"},
        {"LD A,B", 0, "78"},
    });
    // The list outlives the statements in between, as it outlives an assembly.
    ExpectEncodings(z80, {{"popauto", 0, "E1 C1 F1"}});
}

TEST(Z80InstructionTest, FailureLeavesTheEncoderResetWithItsCode)
{
    // The statements below share one encoder, so each failure meets the flags and text that its
    // predecessor left.
    Z80EncoderHarness z80;
    z80.m_encoder.SetAllowForwardReferences(true);
    // 300 by itself is too large for a byte and fails with 12 further down. Here the unknown
    // symbol turns the expression into 0, which passes.
    EXPECT_EQ(z80.Encode("LD IXH,LATER+300"), 0);
    EXPECT_TRUE(z80.m_encoder.IsUndocumented());
    EXPECT_EQ(z80.Encode("LD IXH,300 + LATER"), 0); // the placeholder is what the range check sees

    // The preceding statement set the undocumented flag and produced bytes, so the checks that
    // follow show that a failure clears both. The error code, the address and the
    // forward-reference setting survive the reset.
    EXPECT_EQ(z80.Encode("LD IXH,300", 0x4000), 12);
    EXPECT_TRUE(z80.m_encoder.GetBytes().empty());
    EXPECT_FALSE(z80.m_encoder.IsUndocumented());
    EXPECT_EQ(z80.m_encoder.GetErrorCode(), 12);
    // The extra text is filled for an unknown mnemonic; for this error the code has to suffice.
    EXPECT_EQ(z80.m_encoder.GetErrorText(), "");
    EXPECT_EQ(z80.m_encoder.GetAddress(), 0x4000);
    EXPECT_TRUE(z80.m_encoder.GetAllowForwardReferences());

    // The index expression is accepted with a placeholder before the surplus operand is found, so
    // the unresolved mark must be taken back.
    EXPECT_EQ(z80.Encode("LD A,(IX+LATER),5"), 17);
    EXPECT_FALSE(z80.m_encoder.IsUnresolved());

    // The mnemonic is judged before the operands: the open bracket would otherwise give code 5.
    EXPECT_EQ(z80.Encode("foo (x"), 1);
    EXPECT_EQ(z80.m_encoder.GetErrorText(), "Unknown instruction: foo");
    // The text repeats the mnemonic as it was typed, in upper or lower case.
    EXPECT_EQ(z80.Encode("  FOO A,B"), 1);
    EXPECT_EQ(z80.m_encoder.GetErrorText(), "Unknown instruction: FOO");
    // The two leading blanks count, so the position fits the statement as the user wrote it.
    EXPECT_EQ(z80.m_encoder.GetErrorPosition(), 2u);
    // Blanks alone give the missing-instruction code, and the text of the preceding error must be
    // gone.
    EXPECT_EQ(z80.Encode(" \t "), 25);
    EXPECT_EQ(z80.m_encoder.GetErrorText(), "");
}

// The assembler puts its error pointer under the token at which encoding failed.
TEST(Z80InstructionTest, ErrorPositionIsTheFailingToken)
{
    // Positions are zero-based. For "ld a,(ix+200)" it is the opening bracket, not the number
    // inside, and for "ex hl,de" the second register, at 6, as "ex hl" alone does not decide the
    // failure.
    const struct {
        const char* statement;
        size_t position;
    } cases[] = {
        {"ld a,300", 5},
        {"ld a,(ix+200)", 5},
        {"nop 5", 4},
        {"jr nz", 5},         // the missing comma is at the end
        {"ld a,", 5},
        {"ld a,b + 1", 7},    // the first operand left over
        {"popauto", 0},
        {"  im 3", 5},
        {"ex hl,de", 6},
        {"ld a,'x", 5},
    };
    Z80EncoderHarness z80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Any failure will do here, as the codes are checked in the other tests; a statement that
        // succeeded would make the position meaningless.
        EXPECT_NE(z80.Encode(c.statement), 0);
        EXPECT_EQ(z80.m_encoder.GetErrorPosition(), c.position);
    }
}

TEST(Z80InstructionTest, EveryErrorCodeHasItsTextAndAStatementThatRaisesIt)
{
    // Pairs each code with its fixed text and a short statement that leads to it. Code 2 has a
    // text but a null statement, so just its message is compared.
    const struct {
        int code;
        const char* text;
        const char* statement; // null: no form raises it
    } errors[] = {
        {0, "OK", "NOP"},
        {1, "Unknown instruction", "LDX A,1"},
        {2, "Expected register 'A'", nullptr},
        {3, "Expected a comma", "JR NZ"},
        {4, "Expected 8-BitRegister or indirect address", "BIT 0,5"},
        {5, "Expected closing bracket", "LD A,(HL"},
        {6, "Syntax error", "LD (HL),(HL)"},
        {7, "Invalid index", "LD A,(IX+1/0)"},
        {8, "Index out of range", "LD A,(IX+128)"},
        {9, "Undefined symbol", "LD HL,LATER"},
        {10, "Constant out of range", "IM 3"},
        {11, "Expected register A, HL, IX or IY", "ADD B,C"},
        {12, "Expected 8-bit value", "AND 256"},
        {13, "Expected constant", "DJNZ NZ,5"},
        {14, "No IX IY version", "ADC IX,BC"},
        {15, "Invalid mix of HL, IX, or IY", "ADD IX,HL"},
        {16, "Bit index out of range", "BIT 8,A"},
        {17, "Unexpected parameter", "NOP 5"},
        {18, "Displacement out of range", "JR 130"},
        {19, "Insufficient operands", "LD A,"},
        {20, "Expected register", "EX HL,DE"},
        {21, "Invalid register", "JP HL"},
        {22, "Invalid condition", "JR PO,5"},
        {23, "No push", "POPAUTO"},
        {24, "Missing quote", "LD A,'x"},
        {25, "Missing instruction", ""},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.code);
        // This is the plain text of the code; the mnemonic that GetErrorText appends for code 1 is
        // not part of it.
        EXPECT_EQ(Z80Instruction::ErrorMessage(error.code), error.text);
        if (error.statement == nullptr) continue;
        // A fresh harness for each row keeps them independent: POPAUTO needs an empty PUSH list to
        // give 23, and LATER must be undefined to give 9.
        Z80EncoderHarness z80;
        EXPECT_EQ(z80.Encode(error.statement), error.code) << error.statement;
    }
    // 26 is the first number past the table and -1 the first below it, so both ends of the lookup
    // are covered.
    EXPECT_EQ(Z80Instruction::ErrorMessage(26), "Unknown error code");
    EXPECT_EQ(Z80Instruction::ErrorMessage(-1), "Unknown error code");
}

} // namespace
