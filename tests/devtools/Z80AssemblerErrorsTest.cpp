// The report of every kind of assembly error, as the log shows it: "<file>(<line>) :
// <text>", the source line with its tabs as blanks, and a caret under the column. An
// error with no line is its text alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"

namespace {

using zude80::test::AssemblerHarness;

// Feeds faulty sources to the assembler and compares the whole log with the expected report. The
// test body writes the helper files, puts the real folder in place of "{dir}" in both source and
// report, requires the run to fail, then splits the report into lines to match the log. A missing
// line, an extra line or a caret one column off fails the row. In the shown source line a tab
// counts as one blank, so a statement after a tab starts in the second column.
struct ErrorCase {
    const char* name;
    const char* source;
    // Lines separated by "\n"; "{dir}" stands for the folder of the test's files.
    const char* report;
};

// Makes GoogleTest name the row in a failure instead of dumping the struct's bytes; it is found
// through the namespace of ErrorCase.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Takes the text by value and changes that copy, so the literals of the table stay as they are.
// With the folder /tmp/t, "{dir}/none.hex" becomes "/tmp/t/none.hex"; a text without the mark
// comes back unchanged.
std::string WithFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
        // 5 is the length of "{dir}", so the two must change together.
        text.replace(at, 5, folder);
    }
    return text;
}

// Cuts at each "\n" and keeps empty pieces. "a\nb" gives a and b, and a text without a line break
// gives itself as the one line. A report must not end in "\n", as that would add an empty last
// line which the log doesn't have.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The piece after the last break has no "\n" to end it, so the loop leaves it over; dropping
    // this would lose the caret line of the reports.
    lines.push_back(text.substr(start));
    return lines;
}

// Has no state of its own: the harness and its files are made anew in the test body, as the
// folder's name is needed there for both texts.
class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, AreReported)
{
    AssemblerHarness asm80;
    // One byte more than the 65536 of the address space, so no ORG could make it fit.
    asm80.WriteFile("big.bin", std::string(65'537, '\x55'));
    // The bytes before the checksum add up to D6h, so the right checksum is 2Ah; FF makes decoding
    // fail.
    asm80.WriteFile("bad.hex", ":0180000055FF\n:00000001FF\n");
    // Well formed, but with an end record alone, to tell "no data" from "can't decode".
    asm80.WriteFile("empty.hex", ":00000001FF\n");
    // Gives ReptInAnIncludedFile a block that opens in another file than the one around it.
    asm80.WriteFile("rept.asm", "\tREPT 3\n\tnop\n\tENDR\n");
    const ErrorCase& c = GetParam();
    // If assembly unexpectedly succeeds, the log comparison is skipped.
    ASSERT_EQ(asm80.Assemble(WithFolder(c.source, asm80.Folder())), LS_ASSEMBLER_ERROR);
    // Compares vectors, so the order and number of the lines count as well as their text.
    EXPECT_EQ(asm80.Log(), SplitLines(WithFolder(c.report, asm80.Folder())));
}

INSTANTIATE_TEST_SUITE_P(
    Statements, Errors,
    ::testing::Values(
        ErrorCase{"UnknownMnemonicWithSuggestion", "\tnop\n\tALIGNN 4\n",
                  ":memory:(2) : Unrecognised directive or mnemonic 'ALIGNN'. Did you mean ALIGN?\n ALIGNN 4\n ^"},
        ErrorCase{"EncoderError", "\tld a,300\n",
                  ":memory:(1) : Assembler error \"ld a,300\": #12 Expected 8-bit value\n ld a,300\n      ^"},
        ErrorCase{"InvalidLabel", "a-b\tnop\n", ":memory:(1) : Invalid label format: a-b\na-b nop\n ^"},
        ErrorCase{"DotAloneIsNoLabel", ".\tnop\n", ":memory:(1) : Invalid label format: .\n. nop\n^"},
        ErrorCase{"MacroArgumentCount", "\tMACRO m, p, q\n\tdb p, q\n\tENDM\n\tm 1\n",
                  ":memory:(4) : MACRO m : Expected 2 parameters, but got 1\n m 1\n^"},
        ErrorCase{"IncludeMissing", "\tINCLUDE nothere.asm\n",
                  ":memory:(1) : Include: Unable to load: {dir}/nothere.asm\n INCLUDE nothere.asm\n^"},
        ErrorCase{"NeverDefined", "\tjp nowhere\n",
                  ":memory:(1) : Failed to resolve \"jp nowhere\": #9 Undefined symbol\n jp nowhere\n    ^"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A surplus argument is marked itself, while a number out of range has its caret just after the
// expression. In PcOverflow the two bytes at FFFFh end at 65537, one past the limit; in the bank
// row 8000h plus one byte is 32769, held against a bank's 16384 bytes. Banks run from 0 to 7 with
// -1 for the flat page, so 8 and -2 are the nearest values that fail. FOO shows the value 1
// because DEFINE without a value gives that. ASSERT quotes the expression, not its result 0.
INSTANTIATE_TEST_SUITE_P(
    Directives, Errors,
    ::testing::Values(
        ErrorCase{"TooManyArguments", "\tTARGET 48k 128k\n",
                  ":memory:(1) : Expected 1 arguments, but got 2\n TARGET 48k 128k\n            ^"},
        ErrorCase{"NoArgument", "\tDEFINE\n", ":memory:(1) : Expected at least 1 arguments, but got 0\n DEFINE\n ^"},
        ErrorCase{"MissingArgument", "\tORG ; where?\n", ":memory:(1) : Missing argument\n ORG ; where?\n     ^"},
        ErrorCase{"CannotEvaluate", "\tORG 1+\n", ":memory:(1) : Cannot evaluate: \"1+\" : Syntax error\n ORG 1+\n       ^"},
        ErrorCase{"NumberAboveRange", "\tORG 65536\n", ":memory:(1) : Number out of range: 65536\n ORG 65536\n          ^"},
        ErrorCase{"NegativeNumber", "\tORG -1\n", ":memory:(1) : Number out of range: -1\n ORG -1\n       ^"},
        ErrorCase{"PcOverflow", "\torg 0FFFFh\n\tdw 0\n", ":memory:(2) : PC overflow (65537 > 65536)\n dw 0\n^"},
        ErrorCase{"PcOverflowBelowABank", "\tTARGET 128k\n\tBANK 1\n\torg 8000h\n\tnop\n",
                  ":memory:(4) : PC overflow (32769 > 16384)\n nop\n^"},
        ErrorCase{"BankWithoutBanks", "\tBANK 0\n",
                  ":memory:(1) : The current target does not support the BANK command: ZX Spectrum 48k\n BANK 0\n ^"},
        ErrorCase{"BankAboveRange", "\tTARGET 128k\n\tBANK 8\n", ":memory:(2) : BANK out of range: 8\n BANK 8\n      ^"},
        ErrorCase{"BankBelowRange", "\tTARGET 128k\n\tBANK -2\n", ":memory:(2) : BANK out of range: -2\n BANK -2\n      ^"},
        ErrorCase{"IncBinTooLarge", "\tINCBIN big.bin\n",
                  ":memory:(1) : INCBIN: Unable to load: {dir}/big.bin\n INCBIN big.bin\n        ^"},
        ErrorCase{"IncHexMissing", "\tINCHEX none.hex\n",
                  ":memory:(1) : INCHEX: Unable to load: {dir}/none.hex\n INCHEX none.hex\n        ^"},
        ErrorCase{"IncHexBadChecksum", "\tINCHEX bad.hex\n",
                  ":memory:(1) : INCHEX: Unable to decode: {dir}/bad.hex (2)\n INCHEX bad.hex\n        ^"},
        ErrorCase{"IncHexWithoutData", "\tINCHEX empty.hex\n",
                  ":memory:(1) : INCHEX: No data records in {dir}/empty.hex\n INCHEX empty.hex\n        ^"},
        ErrorCase{"UnknownTarget", "\tTARGET 128\n",
                  ":memory:(1) : Unknown target '128'. Did you mean 128K?\n TARGET 128\n        ^"},
        ErrorCase{"IdentifierExists", "\tDEFINE FOO\n\tDEFINE FOO 2\n",
                  ":memory:(2) : Identifier 'FOO' already exists with value: 1. Use DEFL if you wish to create an "
                  "identifier that can be redefined.\n DEFINE FOO 2\n        ^"},
        ErrorCase{"EquWithoutLabel", "\tEQU 10\n", ":memory:(1) : EQU: expected label\n EQU 10\n^"},
        ErrorCase{"EquOnALocalLabel", "main\tnop\n.x\tEQU 5\n",
                  ":memory:(2) : Internal error. Couldn't find label .x\n.x EQU 5\n^"},
        ErrorCase{"AssertFailed", "\tASSERT 2 - 2\n", ":memory:(1) : ASSERT failed: 2 - 2\n ASSERT 2 - 2\n        ^"},
        ErrorCase{"AlignZero", "\tALIGN 0\n", ":memory:(1) : ALIGN: the alignment must be at least 1\n ALIGN 0\n       ^"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// With a limit of one argument the caret marks the surplus one, but "at most 2" marks the first,
// t.tap. A TAPEINFO text needs its quotes: without them the blank splits "Title: x" into two
// arguments before the colon is looked at. Blanks alone after the colon count as no text.
// SETREGISTER reads pairs of name and value, so the sound pair "sp 1" is passed and QQ is marked.
// A suggestion appears only when a known word is close: tap gets TAPE, RUN gets none.
INSTANTIATE_TEST_SUITE_P(
    OutputDirectives, Errors,
    ::testing::Values(
        ErrorCase{"SaveSymbolsTwoPaths", "\tSAVESYMBOLS a.sym b.sym\n",
                  ":memory:(1) : Expected 1 arguments, but got 2\n SAVESYMBOLS a.sym b.sym\n                   ^"},
        ErrorCase{"SaveSnapWithoutPath", "\tSAVESNAP\n",
                  ":memory:(1) : Expected at least 1 arguments, but got 0\n SAVESNAP\n ^"},
        ErrorCase{"SaveTapeThreePaths", "\tSAVETAP t.tap s.scr x\n",
                  ":memory:(1) : Expected at most 2 arguments, but got 3\n SAVETAP t.tap s.scr x\n         ^"},
        ErrorCase{"TapeInfoWithoutColon", "\tTAPEINFO \"Title\"\n",
                  ":memory:(1) : Expected colon in TAPEINFO parameter:\n TAPEINFO \"Title\"\n          ^"},
        ErrorCase{"TapeInfoUnquoted", "\tTAPEINFO Title: x\n",
                  ":memory:(1) : Expected 1 arguments, but got 2\n TAPEINFO Title: x\n                 ^"},
        ErrorCase{"TapeInfoWithoutCategory", "\tTAPEINFO \":x\"\n",
                  ":memory:(1) : Missing category in TAPEINFO parameter:\n TAPEINFO \":x\"\n          ^"},
        ErrorCase{"TapeInfoWithoutText", "\tTAPEINFO \"Title:  \"\n",
                  ":memory:(1) : Missing text in TAPEINFO parameter:\n TAPEINFO \"Title:  \"\n          ^"},
        ErrorCase{"TapeInfoUnknownCategory", "\tTAPEINFO \"Titel:x\"\n",
                  ":memory:(1) : Unrecognised TAPEINFO category 'Titel'. Did you mean TITLE?\n"
                  " TAPEINFO \"Titel:x\"\n          ^"},
        ErrorCase{"ExecuteUnknownMode", "\tEXECUTE RUN\n",
                  ":memory:(1) : Unrecognised EXECUTE mode 'RUN'\n EXECUTE RUN\n         ^"},
        ErrorCase{"ExecuteModeWithSuggestion", "\tEXECUTE tap\n",
                  ":memory:(1) : Unrecognised EXECUTE mode 'tap'. Did you mean TAPE?\n EXECUTE tap\n         ^"},
        ErrorCase{"ImportUnknownType", "\tIMPORT sysvar\n",
                  ":memory:(1) : Unrecognised IMPORT type 'sysvar'. Did you mean SYSVARS?\n IMPORT sysvar\n        ^"},
        ErrorCase{"SetRegisterUnknownName", "\tSETREGISTER sp 1 QQ 1\n",
                  ":memory:(1) : Unrecognised register name 'QQ'\n SETREGISTER sp 1 QQ 1\n                  ^"},
        ErrorCase{"SetRegisterWithoutValue", "\tSETREGISTER SP ; stack\n",
                  ":memory:(1) : Expected register value\n SETREGISTER SP ; stack\n                ^"},
        ErrorCase{"SetRegisterValueOutOfRange", "\tSETREGISTER hl 65536\n",
                  ":memory:(1) : Number out of range: 65536\n SETREGISTER hl 65536\n                     ^"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Blocks, Errors,
    ::testing::Values(
        ErrorCase{"NestedStruct", "\tSTRUCT a\n\tSTRUCT b\n",
                  ":memory:(2) : Nested Struct not allowed - previous one at :memory:(1)\n STRUCT b\n ^"},
        ErrorCase{"NestedProc", "\tPROC\n\tnop\n\tPROC\n",
                  ":memory:(3) : Nested Proc not allowed - previous one at :memory:(1)\n PROC\n ^"},
        ErrorCase{"MultipleElses", "\tIF 1\n\tELSE\n\tELSE\n", ":memory:(3) : Multiple ELSEs\n ELSE\n ^"},
        ErrorCase{"ElseOutsideIf", "\tELSE\n", ":memory:(1) : ELSE outside of an IF\n ELSE\n ^"},
        ErrorCase{"EndifOutsideIf", "\tPROC\n\tENDIF\n", ":memory:(2) : ENDIF outside of an IF\n ENDIF\n ^"},
        ErrorCase{"BadStructName", "\tSTRUCT a-b\n", ":memory:(1) : Bad STRUCT name: a-b\n STRUCT a-b\n         ^"},
        ErrorCase{"StructTwice", "\tSTRUCT s\n\tENDS\n\tSTRUCT s\n",
                  ":memory:(3) : STRUCT s already defined in :memory:(1)\n STRUCT s\n        ^"},
        ErrorCase{"MemberWithoutLabel", "\tSTRUCT s\n\tdb 1\n",
                  ":memory:(2) : Expected lable within STRUCT block  db 1\n db 1\n^"},
        ErrorCase{"DuplicateMember", "\tSTRUCT s\nf\tdb 1\nf\tdb 2\n",
                  ":memory:(3) : Duplicate member f in STRUCT s\nf db 2\n^"},
        ErrorCase{"EndsOutsideStruct", "\tENDS\n", ":memory:(1) : ENDS outside of STRUCT\n ENDS\n ^"},
        ErrorCase{"BadMacroName", "\tMACRO m-1\n", ":memory:(1) : Bad MACRO name: m-1\n MACRO m-1\n        ^"},
        ErrorCase{"MacroTwice", "\tMACRO m\n\tENDM\n\tMACRO m\n",
                  ":memory:(3) : MACRO m already defined in :memory:(1)\n MACRO m\n       ^"},
        ErrorCase{"BadParameterName", "\tMACRO m, p-q\n",
                  ":memory:(1) : Bad MACRO parameter name \"p-q\"\n MACRO m, p-q\n          ^"},
        ErrorCase{"DuplicateParameter", "\tMACRO m, p, p\n",
                  ":memory:(1) : Duplicate MACRO parameter name \"p\" in MACRO m\n MACRO m, p, p\n             ^"},
        ErrorCase{"DuplicateLabelInMacro", "\tMACRO m\n.lab\tnop\n.lab\tnop\n",
                  ":memory:(3) : Duplicate label .lab in MACRO m\n.lab nop\n^"},
        ErrorCase{"EndmOutsideMacro", "\tENDM\n", ":memory:(1) : ENDM outside of MACRO\n ENDM\n ^"},
        ErrorCase{"EndlessMacro", "\tMACRO r\n\tr\n\tENDM\n\tr\n",
                  ":memory:(2) : Maximum macro recursion depth reached\n r\n ^"},
        // A body label of two characters is not made unique: the second call repeats it.
        ErrorCase{"ShortLocalLabelInMacro", "\tMACRO w\n.w\tnop\n\tENDM\nmain\tw\n\tw\n",
                  ":memory:(2) : Duplicate local label: .w\n.w nop\n^"},
        ErrorCase{"ErrorInAMacroBody", "\tMACRO bad\n\tnop\n\tld a,(ix+999)\n\tENDM\n\tbad\n",
                  ":memory:(3) : Assembler error \"ld a,(ix+999)\": #8 Index out of range\n ld a,(ix+999)\n      ^"},
        ErrorCase{"DuplicateLabelInRept", "\tnop\n\tREPT 2\n.lp\tnop\n.lp\tnop\n\tENDR\n",
                  ":memory:(4) : Duplicate label .lp in REPT in file :memory:(2)\n.lp nop\n^"},
        ErrorCase{"EndrOutsideRept", "\tENDR\n", ":memory:(1) : ENDR outside of REPT\n ENDR\n ^"},
        ErrorCase{"ErrorInAReptBody", "\tREPT 2\n\tnop\n\tld a,(ix+999)\n\tENDR\n",
                  ":memory:(3) : Assembler error \"ld a,(ix+999)\": #8 Index out of range\n ld a,(ix+999)\n      ^"},
        // A block opened inside a recorded body is refused where it is read; the second
        // source once replayed its growing body at every ENDR.
        ErrorCase{"NestedRept", "\tREPT 2\n\tREPT 3\n\tnop\n\tENDR\n\tENDR\n",
                  ":memory:(2) : Nested Rept not allowed - previous one at :memory:(1)\n REPT 3\n ^"},
        ErrorCase{"RunawayNestedRept", "\tREPT 4\n\tREPT 29\n\tENDR\n\tENDR\n\tENDR\n\tENDR\n\tENDR\n\tENDR\n",
                  ":memory:(2) : Nested Rept not allowed - previous one at :memory:(1)\n REPT 29\n ^"},
        ErrorCase{"ReptInsideMacro", "\tMACRO m\n\tREPT 2\n\tnop\n\tENDR\n\tENDM\n",
                  ":memory:(2) : Nested Macro not allowed - previous one at :memory:(1)\n REPT 2\n ^"},
        ErrorCase{"MacroInsideMacro", "\tMACRO outer\n\tMACRO inner\n\tENDM\n\tENDM\n",
                  ":memory:(2) : Nested Macro not allowed - previous one at :memory:(1)\n MACRO inner\n ^"},
        ErrorCase{"ReptInAnIncludedFile", "\tREPT 2\n\tINCLUDE rept.asm\n\tENDR\n",
                  "{dir}/rept.asm(1) : Nested Rept not allowed - previous one at :memory:(1)\n REPT 3\n ^"},
        ErrorCase{"UnclosedRept", "\tnop\n\tREPT 2\n\tnop\n",
                  ":memory:(3) : REPT without ENDR - opened at :memory:(2)\n nop\n    ^"},
        ErrorCase{"UnclosedIfAfterEnd", "\tIF 1\n\tnop\n\tEND\n\tENDIF\n",
                  ":memory:(3) : IF without ENDIF - opened at :memory:(1)\n END\n    ^"},
        ErrorCase{"EndpOutsideProc", "\tENDP\n", ":memory:(1) : ENDP outside of PROC\n ENDP\n ^"},
        ErrorCase{"LabelTwice", "\torg 8000h\nx\tnop\nx\tnop\n",
                  ":memory:(3) : Label x already defined at address $8000\nx nop\n^"},
        ErrorCase{"LocalLabelWithoutMainLabel", ".loop\tnop\n",
                  ":memory:(1) : Use of local label outside of main label\n.loop nop\n^"},
        ErrorCase{"DuplicateLocalLabel", "m\tnop\n.loop\tnop\n.loop\tnop\n",
                  ":memory:(3) : Duplicate local label: .loop\n.loop nop\n^"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

} // namespace
