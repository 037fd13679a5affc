/*
 * Checks how symbol files and listings of several assemblers are recognized by their first line
 * and read into symbols and source text kept by paged address. Most tests run a table of cases:
 * the text goes to the detector from memory, or through a temporary or fixture file to a new
 * reader. The number of entries is compared as well as each expected one, so an entry too many
 * fails a case too. Symbols are then looked up by name, and listing lines by their packed address.
 * The failure test also switches a setting and captures the log, since a load's messages depend on
 * both the setting and the requested type.
 */
#include "devtools/SymbolReader.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "foundation/Settings.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::TempFolder;

// Stands for "none" both as a RAM page and as a ROM id. Zero can't do so, because 0 is a real
// page: it is the one expected for symbols at 0xC000.
constexpr uint8_t kSymbolNoPage = PagedAddress::kNoPage;

// A name with the three parts of the paged address it must resolve to. All three are compared,
// since the same 16-bit address can occur with different pages.
struct Expected {
    const char* name;
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
};

std::wstring SymbolFixture(const char* name) { return platform::FromFsPath(lumo::test::FixturesDir() / "symbols" / name); }

// Each call writes the same file name, so a second call with the same folder replaces the first
// text. Load a file before writing the next.
std::wstring WriteFile(const TempFolder& folder, const std::string& text)
{
    const std::filesystem::path path = folder / "input.txt";
    // Binary mode keeps the line ends just as the case gives them. The temporary stream is closed
    // at the end of this statement, so the text is written out before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return platform::FromFsPath(path);
}

// A path as the log lines show it, in double quotes.
std::string Quoted(const std::filesystem::path& path)
{
    // Joined by hand because streaming a path would also escape backslashes and quotes in it.
    std::string quoted = "\"";
    quoted += path.string();
    quoted += '"';
    return quoted;
}

// A TASM symbol line: the name padded to 18 columns, then the value.
std::string TasmRow(std::string name, const char* value)
{
    // The resize pads a short name and would cut one longer than 18 characters. "padded" gets 12
    // blanks, so its value starts at column 18, counted from 0.
    name.resize(18, ' ');
    return name + value + " \n";
}

// A SjAsmPlus listing line whose line numbers are `width` wide: the address follows
// them, the text starts 17 columns after the address.
std::string SjasmRow(size_t width, int number, const char* address, const char* code, const char* text)
{
    // For width 5 and number 2 the row starts "    2 9000 00", with the address at column 6 and
    // the text at column 6 + 17 = 23.
    std::string row = std::to_string(number);
    // The number must not have more digits than `width`, or this unsigned difference wraps.
    row.insert(0, width - row.size(), ' ');
    row += std::string(" ") + address + " " + code;
    // With a four-digit address, this leaves 12 columns for the code bytes; longer code would be
    // cut off.
    row.resize(width + 1 + 17, ' ');
    return row + text + "\n";
}

// Gives the detectors their input without a file.
DataSource MemorySource(const std::string& text)
{
    DataSource source;
    source.bytes.assign(text.begin(), text.end());
    return source;
}

// Returns nothing because the ASSERT macros need a void function. A failed ASSERT leaves only this
// helper: the symbols after it aren't checked, but the calling test goes on.
void ExpectSymbols(SymbolReader& reader, const std::vector<Expected>& expected)
{
    for (const Expected& e : expected) {
        // Adds the symbol's name to the messages, as the numbers alone would not tell which entry
        // failed.
        SCOPED_TRACE(e.name);
        PagedAddress found;
        ASSERT_TRUE(reader.Lookup(e.name, found));
        EXPECT_EQ(found.address, e.address);
        EXPECT_EQ(found.ramPage, e.ramPage);
        EXPECT_EQ(found.romId, e.romId);
    }
}

TEST(SymbolReaderDetect, FirstLineDecidesTheSymbolFormat)
{
    struct Case {
        const char* text;
        AssemblerImportType type;
    };
    // IMPORT_AUTOMATIC as a result means that no format was recognized. SjAsmPlus lines match in
    // either case and with blanks at the end, and the page before the colon may be missing. For
    // Pasmo, "0C0" shows that fewer than four digits will do, while the X in "0X000H" is no hex
    // digit. For TASM, it is not enough that the line is long: nothing but blanks after the name
    // isn't accepted.
    const Case cases[] = {
        {"start: EQU 0x00008000\n", IMPORT_SJASMPLUS},
        {"START: equ 0X0001C000   \t\r\n", IMPORT_SJASMPLUS},
        {":012C counter", IMPORT_SJASMPLUS},
        {"02:0000 start\r\n", IMPORT_SJASMPLUS},
        {":012C", IMPORT_AUTOMATIC},  // too short for a label-list line
        {"start\t\tEQU 08000H", IMPORT_PASMO},
        {"  a  EQU  0", IMPORT_PASMO},
        {"a EQU 0C0", IMPORT_PASMO},
        {"a EQU 0C000XYZ", IMPORT_PASMO},  // only four digits are examined
        {"a EQU 0X000H", IMPORT_AUTOMATIC},
        {"a equ 08000H", IMPORT_AUTOMATIC},  // Pasmo writes EQU in capitals
        {"start             8000 ", IMPORT_TASM},
        {"start            8000", IMPORT_AUTOMATIC},  // 21 characters
        {"short                \t  \r\n", IMPORT_AUTOMATIC},
        {"\nstart: EQU 0x00008000\n", IMPORT_AUTOMATIC},  // a blank first line
        {"", IMPORT_AUTOMATIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SymbolReader::DetectSymbolFileType(MemorySource(c.text)), c.type);
    }
}

TEST(SymbolReaderDetect, FirstLineDecidesTheListingFormat)
{
    struct Case {
        const char* text;
        AssemblerImportType type;
    };
    // The SjAsmPlus header matches in either case but needs its colon. A TASM line has to begin
    // with the line number at the first column and three blanks before the address; two blanks, or
    // one in front, are refused.
    const Case cases[] = {
        {"# file opened: demo.asm\n", IMPORT_SJASMPLUS},
        {"# FILE OPENED: DEMO.ASM", IMPORT_SJASMPLUS},
        {"# file opened", IMPORT_AUTOMATIC},
        {"0001   0000             .org $8000", IMPORT_TASM},
        {"0001  0000", IMPORT_AUTOMATIC},
        {" 0001   0000", IMPORT_AUTOMATIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SymbolReader::DetectListingFileType(MemorySource(c.text)), c.type);
    }
}

TEST(SymbolReaderSymbols, EachFormatGivesAddressesAndPages)
{
    struct Case {
        std::string text;
        AssemblerImportType type;
        std::vector<Expected> found;
        // Names that must not resolve, because their line is malformed or because they are stored
        // under another name.
        std::vector<const char*> missing;
    };
    // In the "page:offset" form the page decides where the offset is seen. Page 2 lies at 0x8000,
    // so 02:0010 is 0x8010; page 5 lies at 0x4000, so 05:1800 is 0x5800; pages 0 and 7 are seen at
    // 0xC000, so 07:0010 is 0xC010. Without a page the number is the address itself. The EQU forms
    // go the other way and take the page from the address: 0x4000 gives 5, 0x8010 gives 2, 0xC000
    // gives 0 and 0x0038 none.
    const Case cases[] = {
        {"02:0010 two\n07:0010 seven\n00:0100 zero\n05:1800 five\n:FFFF top\n", IMPORT_SJASMPLUS,
         {{"two", 0x8010, 2, kSymbolNoPage}, {"seven", 0xC010, 7, kSymbolNoPage}, {"zero", 0xC100, 0, kSymbolNoPage},
          {"five", 0x5800, 5, kSymbolNoPage}, {"top", 0xFFFF, kSymbolNoPage, kSymbolNoPage}},
         {}},
        // Label-list form: lines of other shapes and bad digits are passed over.
        {":0001 one\nshort\n0X:0002 badpage\n02:00G0 baddigit\n:0003\n02:0004 two words\n", IMPORT_SJASMPLUS,
         {{"one", 0x0001, kSymbolNoPage, kSymbolNoPage}, {"two words", 0x8004, 2, kSymbolNoPage}},
         {"badpage", "baddigit"}},
        {"high: EQU 0x0001C000\nmid: EQU 0x00008010\nscr: equ 0x00004000\nlow: EQU 0x00000038\n", IMPORT_SJASMPLUS,
         {{"high", 0xC000, 0, kSymbolNoPage}, {"mid", 0x8010, 2, kSymbolNoPage}, {"scr", 0x4000, 5, kSymbolNoPage},
          {"low", 0x0038, kSymbolNoPage, kSymbolNoPage}},
         {}},
        {"good: EQU 0x00001234\nno colon 0x00001234\nbad: EQU 0x0000123G\n\nx:1\n", IMPORT_SJASMPLUS,
         {{"good", 0x1234, kSymbolNoPage, kSymbolNoPage}},
         {"no colon", "bad", "x"}},
        {"top\t\tEQU 0C000H\n1234\tEQU 08000H\nbad\tEQU 0G000H\nfew\tEQU\nnum EQU 012\n", IMPORT_PASMO,
         {{"top", 0xC000, 0, kSymbolNoPage}, {".local1234", 0x8000, 2, kSymbolNoPage}, {"num", 0x0012, kSymbolNoPage, kSymbolNoPage}},
         {"bad", "few", "1234"}},
        {TasmRow("padded", "8000") + TasmRow("  indented", "8010") + TasmRow("bad", "80X0") +
             "short             801\n",
         IMPORT_TASM,
         {{"padded", 0x8000, kSymbolNoPage, 19}, {"  indented", 0x8010, kSymbolNoPage, 19}},
         {"padded            ", "short", "bad"}},
        {";; first ; comment\nL8000: ld a,1\n;; lost\n  ret\nL8001: nop\n;;\tnot a name\nL8002:\n;; last\nL80G0:\n",
         IMPORT_TASM_LISTING_SYMBOLS,
         {{"first", 0x8000, 0, 0}},
         {"lost", "last"}},
    };
    // Shared by the cases, each of which overwrites the file of the one before.
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SymbolReader reader;
        // The type is named, not detected, so a case can test a parser's handling of bad lines
        // whatever its first line looks like. Bad lines are passed over and the load still
        // succeeds. In the last case a ";;" name belongs to the very next line: "lost" is followed
        // by an instruction without an address label, so it isn't carried on to L8001.
        ASSERT_TRUE(reader.LoadSymbols(WriteFile(folder, c.text), c.type));
        EXPECT_EQ(reader.SymbolFileType(), c.type);
        // Catches symbols wrongly made from lines that `missing` doesn't name, such as ":0003",
        // which has an address but no name.
        EXPECT_EQ(reader.Symbols().size(), c.found.size());
        ExpectSymbols(reader, c.found);
        for (const char* name : c.missing) {
            PagedAddress ignored;
            EXPECT_FALSE(reader.Lookup(name, ignored)) << name;
        }
    }
}

TEST(SymbolReaderSymbols, FixturesOfEveryKindAreDetectedAndRead)
{
    struct Case {
        const char* file;
        AssemblerImportType requested;
        AssemblerImportType read;
        std::vector<Expected> found;
    };
    // Of these files, only double_semicolon.asm is read with its type named; the others are
    // detected. Pasmo's numeric label comes back with ".local" in front, and TASM names keep their
    // leading blanks but lose the padding after them.
    const Case cases[] = {
        {"own_labels.sym", IMPORT_AUTOMATIC, IMPORT_SJASMPLUS,
         {{"counter", 0x012C, kSymbolNoPage, kSymbolNoPage}, {"start", 0x8000, 2, kSymbolNoPage}, {"start.loop", 0x8003, 2, kSymbolNoPage},
          {"attributes", 0x5800, 5, kSymbolNoPage}, {"banked_high", 0xC100, 0, kSymbolNoPage}, {"bank7", 0xC010, 7, kSymbolNoPage}}},
        {"sjasm_equ.sym", IMPORT_AUTOMATIC, IMPORT_SJASMPLUS,
         {{"start", 0x8000, 2, kSymbolNoPage}, {"top", 0xC000, 0, kSymbolNoPage}, {"screen", 0x4000, 5, kSymbolNoPage},
          {"rst38", 0x0038, kSymbolNoPage, kSymbolNoPage}}},
        {"pasmo_demo.sym", IMPORT_AUTOMATIC, IMPORT_PASMO,
         {{"start", 0x8000, 2, kSymbolNoPage}, {"loop", 0x8005, 2, kSymbolNoPage}, {"message", 0x800A, 2, kSymbolNoPage},
          {"fill", 0x800C, 2, kSymbolNoPage}, {".local00000000", 0x800E, 2, kSymbolNoPage}, {"screen", 0x4000, 5, kSymbolNoPage},
          {"top", 0xC000, 0, kSymbolNoPage}, {"bottom", 0x0100, kSymbolNoPage, kSymbolNoPage}}},
        {"tasm.sym", IMPORT_AUTOMATIC, IMPORT_TASM,
         {{"start", 0x8000, kSymbolNoPage, 19}, {"print_char", 0x8010, kSymbolNoPage, 19}, {"  indented", 0x8020, kSymbolNoPage, 19}}},
        {"double_semicolon.asm", IMPORT_TASM_LISTING_SYMBOLS, IMPORT_TASM_LISTING_SYMBOLS,
         {{"main_loop", 0x8000, 0, 0}, {"print_char", 0x8010, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SymbolReader reader;
        ASSERT_TRUE(reader.LoadSymbols(SymbolFixture(c.file), c.requested));
        EXPECT_EQ(reader.SymbolFileType(), c.read);
        // A name dropped because its address is already taken isn't counted: pasmo_demo.sym also
        // lists "message_end", but "fill" holds that address.
        EXPECT_EQ(reader.Symbols().size(), c.found.size());
        ExpectSymbols(reader, c.found);
    }
}

TEST(SymbolReaderSymbols, FirstNameForAnAddressStays)
{
    // Pasmo lists "fill" before "message_end"; both are at 800C.
    SymbolReader reader;
    ASSERT_TRUE(reader.LoadSymbols(SymbolFixture("pasmo_demo.sym"), IMPORT_AUTOMATIC));
    PagedAddress found;
    EXPECT_TRUE(reader.Lookup("fill", found));
    EXPECT_FALSE(reader.Lookup("message_end", found));
    // Refused although the name is new: 0x800C in page 2 already has one.
    EXPECT_FALSE(reader.AddSymbol({0x800C, 2, kSymbolNoPage}, "other"));
    // The page is part of the key, so 0x800C without a page is another address, and still free.
    EXPECT_TRUE(reader.AddSymbol({0x800C, kSymbolNoPage, kSymbolNoPage}, "unpaged"));
    EXPECT_FALSE(reader.AddSymbol({0x1234, kSymbolNoPage, kSymbolNoPage}, ""));
}

TEST(SymbolReaderSymbols, LaterLoadsReachLookUps)
{
    TempFolder folder;
    SymbolReader reader;
    PagedAddress found;
    // This look-up comes before the first load on purpose, as do others between the later loads:
    // names gathered for an earlier look-up must not hide what is loaded afterwards.
    EXPECT_FALSE(reader.Lookup("start", found)) << "nothing loaded yet";
    ASSERT_TRUE(reader.LoadSymbols(SymbolFixture("tasm.sym"), IMPORT_AUTOMATIC));
    ASSERT_TRUE(reader.Lookup("start", found));

    ASSERT_TRUE(reader.LoadSymbols(SymbolFixture("own_labels.sym"), IMPORT_AUTOMATIC));
    // The second file adds to the first. Both have a "start" at 0x8000, TASM's with a ROM id and
    // the other with page 2; the look-up goes on giving TASM's.
    ExpectSymbols(reader, {{"start", 0x8000, kSymbolNoPage, 19}, {"counter", 0x012C, kSymbolNoPage, kSymbolNoPage}});
    ASSERT_TRUE(reader.AddSymbol({0x5C3A, kSymbolNoPage, kSymbolNoPage}, "ERR_NR"));
    ExpectSymbols(reader, {{"ERR_NR", 0x5C3A, kSymbolNoPage, kSymbolNoPage}});

    reader.Clear();
    EXPECT_TRUE(reader.Symbols().empty());
    // Clearing also forgets the detected format, so the reader is back in the state of a new one.
    EXPECT_EQ(reader.SymbolFileType(), IMPORT_AUTOMATIC);
    EXPECT_FALSE(reader.Lookup("start", found));
    ASSERT_TRUE(reader.LoadSymbols(SymbolFixture("sjasm_equ.sym"), IMPORT_AUTOMATIC));
    // "start" now has page 2, which shows that nothing of the TASM symbol is left.
    ExpectSymbols(reader, {{"start", 0x8000, 2, kSymbolNoPage}});
}

// Gives the test below a fixture with the settings, because it changes VerboseInformation; the
// other tests here do without one.
class SymbolReaderLoad : public lumo::test::SettingsFixture {};

TEST_F(SymbolReaderLoad, FailuresAndTheirLogLines)
{
    TempFolder folder;
    // The blank first line makes the format unrecognizable, though the second line would be valid
    // by itself.
    const std::wstring unknown = WriteFile(folder, "\nstart: EQU 0x00008000\n");
    const std::string unknownQuoted = Quoted(folder / "input.txt");
    const std::wstring missing = platform::FromFsPath(folder / "missing.sym");

    struct Case {
        const char* what;
        std::wstring path;
        // Held as a plain number so that a case can use 5, which is no import type; it is cast at
        // the call.
        uint32_t type;
        bool verbose;
        bool result;
        std::vector<std::string> log;
    };
    // The failed detection is logged even when verbose is off, whereas a missing file and an
    // unknown type give no line even when it is on. The "Detected" line needs both verbose and
    // automatic detection: choosing Pasmo by hand logs nothing.
    const Case cases[] = {
        {"undetectable", unknown, IMPORT_AUTOMATIC, false, false,
         {"[SYMR] Unable to determine the assembler that produced " + unknownQuoted}},
        {"missing file", missing, IMPORT_AUTOMATIC, true, false, {}},
        {"unknown type", SymbolFixture("tasm.sym"), 5, true, false, {}},
        {"detected, quiet", SymbolFixture("pasmo_demo.sym"), IMPORT_AUTOMATIC, false, true, {}},
        {"detected, verbose", SymbolFixture("pasmo_demo.sym"), IMPORT_AUTOMATIC, true, true,
         {"[SYMR] Detected " + Quoted(lumo::test::FixturesDir() / "symbols" / "pasmo_demo.sym") + " as Pasmo"}},
        {"chosen type, verbose", SymbolFixture("pasmo_demo.sym"), IMPORT_PASMO, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetSettings().VerboseInformation = c.verbose;
        // Made anew for each case, before the load, so that the lines compared below are those of
        // this case alone.
        LogCapture log;
        SymbolReader reader;
        EXPECT_EQ(reader.LoadSymbols(c.path, static_cast<AssemblerImportType>(c.type)), c.result);
        EXPECT_EQ(log.Texts(), c.log);
    }
}

TEST(SymbolReaderListing, ListingsGiveSourceTextByAddress)
{
    struct Line {
        uint16_t address;
        uint8_t ramPage;
        uint8_t romId;
        const char* text;
    };
    struct Case {
        const char* file;
        AssemblerImportType requested;
        AssemblerImportType read;
        std::vector<Line> lines;
    };
    // The source text keeps its comment, and a colon inside the comment, as in "nop ; top: of
    // memory", isn't taken for the end of a label. The last case asks for the type that takes
    // symbols from a listing; for the listing itself this is read, and reported, as plain TASM.
    const Case cases[] = {
        {"sjasm.lst", IMPORT_AUTOMATIC, IMPORT_SJASMPLUS,
         {{0x8000, 2, kSymbolNoPage, "ld a,1 ; one"}, {0x8002, 2, kSymbolNoPage, "ret"}, {0xC000, 0, kSymbolNoPage, "nop ; top: of memory"}}},
        {"tasm.lst", IMPORT_AUTOMATIC, IMPORT_TASM, {{0x8000, kSymbolNoPage, 19, "ld a,1"}, {0x8002, kSymbolNoPage, 19, "ret"}}},
        {"tasm.lst", IMPORT_TASM_LISTING_SYMBOLS, IMPORT_TASM,
         {{0x8000, kSymbolNoPage, 19, "ld a,1"}, {0x8002, kSymbolNoPage, 19, "ret"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SymbolReader reader;
        ASSERT_TRUE(reader.LoadListing(SymbolFixture(c.file), c.requested));
        EXPECT_EQ(reader.ListingFileType(), c.read);
        EXPECT_EQ(reader.Listing().size(), c.lines.size());
        for (const Line& line : c.lines) {
            // The key packs address, RAM page and ROM id together, so a line stored under the
            // wrong page isn't found even if its address is right.
            const auto found = reader.Listing().find(PackPagedAddress({line.address, line.ramPage, line.romId}));
            ASSERT_NE(found, reader.Listing().end()) << line.text;
            EXPECT_EQ(found->second, line.text);
        }
    }
}

TEST(SymbolReaderListing, SjasmColumnAndTextRules)
{
    // Line numbers one wider push every column right by one; the first line that fits
    // fixes the column for the whole file.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<uint16_t, std::string>> lines;
    };
    // Rows of width 6 have their address at column 7, those of width 5 at column 6. The label, a
    // leading ">" and blanks around the text are removed, and a tab inside it becomes a space. A
    // row with only a label gives no entry, but one whose text is just a tab gives an empty one,
    // so 0x9001 is stored and 0x9000 isn't. For a repeated address the first text stays, and a row
    // without code bytes is passed over.
    const Case cases[] = {
        {"column 7", SjasmRow(6, 2, "8000", "3E 01", "start:  ld a,1") + SjasmRow(6, 3, "8002", "C9", "ret"),
         {{0x8000, "ld a,1"}, {0x8002, "ret"}}},
        {"column 6 fixed by a later line", "# file opened: x.asm\n" + SjasmRow(5, 2, "9000", "00", "nop"),
         {{0x9000, "nop"}}},
        {"marked text", SjasmRow(5, 2, "9000", "00", ">  nop\t\t"), {{0x9000, "nop"}}},
        {"tabs inside", SjasmRow(5, 2, "9000", "00", "ld\ta,b"), {{0x9000, "ld a,b"}}},
        {"nothing after the label", SjasmRow(5, 2, "9000", "00", "label:") + SjasmRow(5, 3, "9001", "00", "\t"),
         {{0x9001, ""}}},
        {"first text stays", SjasmRow(5, 2, "9000", "00", "one") + SjasmRow(5, 3, "9000", "00", "two"),
         {{0x9000, "one"}}},
        {"no code bytes", SjasmRow(5, 2, "9000", "", "org 0x9000"), {}},
        {"other column ignored once fixed", SjasmRow(5, 2, "9000", "00", "one") + SjasmRow(6, 3, "9001", "00", "two"),
         {{0x9000, "one"}}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolReader reader;
        ASSERT_TRUE(reader.LoadListing(WriteFile(folder, c.text), IMPORT_AUTOMATIC));
        EXPECT_EQ(reader.Listing().size(), c.lines.size());
        for (const auto& [address, text] : c.lines) {
            // Page 2 fits each case, because the addresses used are 0x8000, 0x8002, 0x9000 and
            // 0x9001, which all lie in the 16K from 0x8000 where that page is seen.
            const auto found = reader.Listing().find(PackPagedAddress({address, 2, kSymbolNoPage}));
            ASSERT_NE(found, reader.Listing().end()) << text;
            EXPECT_EQ(found->second, text);
        }
    }
}

TEST(SymbolReaderListing, PasmoAndUnreadableListingsFail)
{
    SymbolReader reader;
    // The same file loads when its format is detected, so it is the requested type that is refused
    // here, not the contents.
    EXPECT_FALSE(reader.LoadListing(SymbolFixture("sjasm.lst"), IMPORT_PASMO));
    EXPECT_FALSE(reader.LoadListing(SymbolFixture("no_such.lst"), IMPORT_AUTOMATIC));
    // Neither failed load may leave lines behind in the reader.
    EXPECT_TRUE(reader.Listing().empty());
}

TEST(SymbolReaderNames, ImportTypeTexts)
{
    // The types are plain numbers so that values outside the enumeration can be passed: 5, the
    // first one after the known types, and the largest 32-bit number both give the fallback text.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "automatic"}, {1, "SjAsmPlus"}, {2, "Pasmo"}, {3, "Tasm"},
        {4, "Tasm (taking symbols from listing)"}, {5, "<Unknown AssemblerImportType>"},
        {0xFFFFFFFF, "<Unknown AssemblerImportType>"},
    };
    // Compares the characters; comparing the pointers would depend on how the literals are stored.
    for (const auto& [type, text] : cases) EXPECT_STREQ(AssemblerImportTypeName(type), text);
}

} // namespace
