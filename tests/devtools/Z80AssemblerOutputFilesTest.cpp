// The files a successful assembly writes: the symbol file (and its reading back by the
// symbol reader for every bank), the listing with its columns, the raw binary and the
// Intel HEX file of the first page (read back by srec_cat), and when nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"
#include "devtools/SymbolReader.h"
#include "support/CrLfText.h"
#include "support/SharedData.h"

namespace {

using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;
using Lines = std::vector<std::string>;

// These tests write real files unless they set readOnly. Outputs of an earlier run stay in the
// folder, so a test that assembles twice asks for another file name or looks at Generated(), which
// tells only of the last run.
class OutputFiles : public ::testing::Test {
protected:
    LSError AssembleGame(const std::string& text, Z80Assembler::Options options = {})
    {
        return m_asm.AssembleFile("game.asm", text, options);
    }
    std::wstring InFolder(const std::string& name) const { return utils::Utf8ToWide(m_asm.Folder() + "/" + name); }
    std::string Read(const std::string& name) const { return lumo::test::ReadWholeFile(m_asm.Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_asm.Path(name)); }
    const std::vector<std::wstring>& Generated() const { return m_asm.m_assembler.GetResult().m_generatedFiles; }

    AssemblerHarness m_asm;
};

TEST_F(OutputFiles, SymbolFileListsNumbersThenLabelsWithTheirBanks)
{
    ASSERT_EQ(AssembleGame("\tSAVESYMBOLS\n\tDEFL counter 300\n\tDEFINE NAME \"t\"\n\torg 5C00h\nvars\tnop\n"
                           "\torg 8000h\nstart\tnop\n.loop\tdjnz .loop\nlow\tEQU 38h\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    // An address is written as its 16K bank and the offset in it: vars at 5C00h is 1C00h into bank
    // 5, start at 8000h is 0 into bank 2. A plain number such as counter, 300 or 012Ch, has no
    // bank before the colon. NAME holds text and gets no line, and .loop carries the name of the
    // label above it.
    EXPECT_EQ(lumo::test::SplitCrLf(Read("game.sym")), (Lines{":0001 _LUMOSCRIVE", ":012C counter", ":0038 low", "02:0000 start",
                                                 "02:0001 start.loop", "05:1C00 vars"}));
    EXPECT_EQ(Generated(), std::vector<std::wstring>{InFolder("game.sym")});
}

// Each label, written and read back through the symbol reader, keeps its bank and its
// place in it; banks 5 and 2 come back where a 128K machine always shows them.
TEST_F(OutputFiles, OwnSymbolFileReadsBackInEveryBank)
{
    struct Expected {
        const char* name;
        uint16_t address;
        uint8_t page;
    };
    // Bank 5 is assembled at C00Bh but must come back at 400Bh, and bank 2 at C005h but at 8005h.
    // Page 0xFF marks the labels below 4000h, which lie in no RAM bank.
    const std::vector<Expected> expected = {
        {"rom", 0x0010, 0xFF},      {"rom.local", 0x0012, 0xFF}, {"screen", 0x5C00, 5}, {"middle", 0x8000, 2},
        {"top", 0xC000, 0},         {"bank0", 0xC001, 0},        {"bank1", 0xC003, 1},  {"bank2", 0x8005, 2},
        {"bank2.inner", 0x8006, 2}, {"bank3", 0xC007, 3},        {"bank4", 0xC009, 4},  {"bank5", 0x400B, 5},
        {"bank6", 0xC00D, 6},       {"bank7", 0xFFFF, 7},
    };
    std::string source = "\tTARGET 128k\n\tLABELSLIST\n\torg 10h\nrom\tnop\n\tnop\n.local\tnop\n\torg 5C00h\nscreen\tnop\n"
                         "\torg 8000h\nmiddle\tnop\n\torg 0C000h\ntop\tnop\n";
    for (int bank = 0; bank < 8; ++bank) {
        // Each bank gets a different offset, so a label read back into the wrong bank shows: bank
        // 3 uses 3 * 2 + 1 = 7. Bank 0 starts at 1 because top already holds C000h, and bank 7
        // takes the last byte, 3FFFh.
        const int offset = bank == 7 ? 0x3FFF : bank * 2 + 1;
        source += "\tBANK " + std::to_string(bank) + "\n\torg 0C000h + " + std::to_string(offset) + "\nbank" +
                  std::to_string(bank) + "\tnop\n";
        if (bank == 2) source += ".inner\tnop\n";
    }
    ASSERT_EQ(AssembleGame(source), LS_OK) << m_asm.m_assembler.GetErrorMessage();

    SymbolReader reader;
    ASSERT_TRUE(reader.LoadSymbols(InFolder("game.sym"), IMPORT_AUTOMATIC));
    EXPECT_EQ(reader.SymbolFileType(), IMPORT_SJASMPLUS);
    for (const Expected& e : expected) {
        PagedAddress address;
        ASSERT_TRUE(reader.Lookup(e.name, address)) << e.name;
        EXPECT_EQ(address.address, e.address) << e.name;
        EXPECT_EQ(address.ramPage, e.page) << e.name;
        EXPECT_EQ(address.romId, PagedAddress::kNoPage) << e.name;
    }
}

TEST_F(OutputFiles, ListingShowsLinesAddressesAndBytes)
{
    m_asm.WriteFile("inc.asm", "\tret\n");
    ASSERT_EQ(AssembleGame("\tSAVELISTING\n; note\n\torg 8000h\nstart\tld a,5\n\tdb 1,2,3,4,5,6\n\tds 20\n"
                           "\tMACRO m, p\n\tld a,p\n\tENDM\n\tm 7\n\tINCLUDE inc.asm\n\tUNREFS\n\tEND\n\tnop\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    const std::string none(13, ' ');
    // Four bytes fit a row, so the six of db go on at 8002h + 4 = 8006h, while ds 20 is cut short
    // with dots and moves the address by 14h to 801Ch. A macro body shows ~ where it is defined
    // and comes again under its own line numbers, with p replaced by 7, where m is used. The
    // included ret is marked 1+ and stands before the row of its INCLUDE, whose text is blank. The
    // nop after END is not listed.
    EXPECT_EQ(lumo::test::SplitCrLf(Read("game.lst")),
              (Lines{
                  "    0  0000 " + none + "; Listing produced by LumoScrive 2.0.3 [4230143c85]",
                  "    0  0000 " + none + ";",
                  "    1  0000 " + none + "\tSAVELISTING",
                  "    2  0000 " + none + "; note",
                  "    3  0000 " + none + "\torg 8000h",
                  "    4  8000 3E 05        start\tld a,5",
                  "    5  8002 01 02 03 04  \tdb 1,2,3,4,5,6",
                  "    5  8006 05 06        ",
                  "    6  8008 00 00 00 ... \tds 20",
                  "    7  801c ~            \tMACRO m, p",
                  "    8  801c ~            \tld a,p",
                  "    9  801c " + none + "\tENDM",
                  "   10  801c " + none + "\tm 7",
                  "    8  801c 3E 07        \tld a,7",
                  "    9  801e " + none + "\tENDM",
                  "    1+ 801e C9           \tret",
                  "   11  801f " + none,
                  "   12  801f " + none + "\tUNREFS",
                  "   13  801f " + none + "\tEND",
                  "    0  801f " + none + "; Total 1 labels. Of those, the following were unreferenced:",
                  "    0  801f " + none + "; \t\tstart ($8000)",
                  "    0  801f " + none + "; ",
                  "    0  801f " + none + "; Total 3 identifiers. All were referenced.",
                  "    0  801f " + none + "; ",
                  "    0  801f " + none + "; Total 0 structs. All were referenced.",
                  "    0  801f " + none + "; ",
                  "    0  801f " + none + "; Total 1 macros. All were referenced.",
                  "    0  801f " + none + "; ",
              }));
}

// The bytes come from the finished pages: a jump to a label further down shows its
// target, and sixteen bytes take four rows.
TEST_F(OutputFiles, ListingShowsTheFinalBytesInRowsOfFour)
{
    ASSERT_EQ(AssembleGame("\tSAVELISTING\n\tjp later\n\tds 16, 0AAh\nlater\tret\n"), LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    const Lines lines = lumo::test::SplitCrLf(Read("game.lst"));
    // Two header rows, one each for SAVELISTING and jp, four for ds and one for ret make nine. The
    // label later is at 3 + 16 = 19, or 13h, which the jump stores low byte first.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[3], "    2  0000 C3 13 00     \tjp later");
    EXPECT_EQ(lines[4], "    3  0003 AA AA AA AA  \tds 16, 0AAh");
    EXPECT_EQ(lines[7], "    3  000f AA AA AA AA  ");
    EXPECT_EQ(lines[8], "    4  0013 C9           later\tret");
}

TEST_F(OutputFiles, BinaryAndHexHoldTheWrittenRange)
{
    // The closing org moves the address without writing, so the range ends after 30 + 3 = 33
    // bytes.
    ASSERT_EQ(AssembleGame("\tSAVEBIN\n\tSAVEHEX\n\tSAVESYMBOLS\n\torg 8000h\n\tds 30, 11h\n\tdb 1,2,3\n\torg 9000h\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Read("game.bin"), std::string(30, '\x11') + "\x01\x02\x03");
    // A record holds at most 32 bytes, so the 33rd gets its own at 8020h. The last byte brings the
    // record's sum to zero: 01 + 80 + 20 + 00 + 03 is A4h, and 100h - A4h is 5Ch.
    EXPECT_EQ(Read("game.hex"), ":2080000011111111111111111111111111111111111111111111111111111111111101025F\n"
                                ":01802000035C\n"
                                ":00000001FF\n");
    // The files are named in the order symbols, binary, HEX, although SAVESYMBOLS stands last in
    // the source.
    EXPECT_EQ(Generated(), (std::vector<std::wstring>{InFolder("game.sym"), InFolder("game.bin"), InFolder("game.hex")}));
}

TEST_F(OutputFiles, HexReadBySrecCatGivesTheBinary)
{
    LUMO_REQUIRE_TOOL("srec_cat");
    std::string code;
    // 7 is odd, so the first 256 of these bytes take every value once, and 300 bytes need ten
    // records of up to 32.
    for (int i = 0; i < 300; ++i) code += static_cast<char>(i * 7 + 3);
    m_asm.WriteFile("code.bin", code);
    ASSERT_EQ(AssembleGame("\tSAVEBIN\n\tSAVEHEX\n\torg 0C123h\n\tINCBIN code.bin\n"), LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    // The negative offset brings the data down to address 0. A binary from srec_cat starts at 0,
    // so without it the file would begin with C123h bytes of padding.
    const std::string command = "srec_cat '" + m_asm.Path("game.hex").string() + "' -intel -offset -0xC123 -o '" +
                                m_asm.Path("back.bin").string() + "' -binary";
    ASSERT_TRUE(lumo::test::ToolOutput(command)) << command;
    EXPECT_EQ(Read("back.bin"), code);
    EXPECT_EQ(Read("game.bin"), code);
}

TEST_F(OutputFiles, OnlyTheFirstPageIsWrittenAndTheRestIsNamedInTheLog)
{
    // First means the lowest page, not the first in the source: the flat page and bank 5 get bytes
    // before bank 3, yet bank 3 is written. The flat page, 0xFF, comes last. With no org, the
    // bytes of a bank start at C000h.
    ASSERT_EQ(AssembleGame("\tTARGET 128k\n\tSAVEBIN\n\tSAVEHEX\n\tdb 1\n\tBANK 5\n\tdb 5\n\tBANK 3\n\tdb 3,3\n"), LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Read("game.bin"), "\x03\x03");
    EXPECT_EQ(Read("game.hex"), ":02C00000030338\n:00000001FF\n");
    EXPECT_EQ(m_asm.Log(), (Lines{"Raw binary file " + m_asm.Folder() + "/game.bin holds bank 3 only; left out: bank 5, "
                                  "the flat page",
                                  "Intel hex file " + m_asm.Folder() + "/game.hex holds bank 3 only; left out: bank 5, "
                                  "the flat page"}));

    // BANK 0 without bytes still counts as the first page, so the output is not passed on to bank
    // 3. The log says so and no empty file is made.
    ASSERT_EQ(AssembleGame("\tTARGET 128k\n\tSAVEBIN out.bin\n\tBANK 0\n\tBANK 3\n\tdb 3\n"), LS_OK);
    EXPECT_FALSE(Exists("out.bin"));
    EXPECT_TRUE(Generated().empty());
    EXPECT_EQ(m_asm.Log(), (Lines{"Raw binary file " + m_asm.Folder() + "/out.bin not written: bank 0 holds no bytes; "
                                  "left out: bank 3"}));
}

TEST_F(OutputFiles, NothingAssembledWritesNoBinaryOrHex)
{
    // An org alone writes no byte. The run still succeeds, and unlike the empty bank above it
    // leaves the log empty.
    ASSERT_EQ(AssembleGame("\tSAVEBIN\n\tSAVEHEX\n\torg 8000h\n"), LS_OK);
    EXPECT_FALSE(Exists("game.bin"));
    EXPECT_FALSE(Exists("game.hex"));
    EXPECT_TRUE(Generated().empty());
    EXPECT_TRUE(m_asm.Log().empty());
}

TEST_F(OutputFiles, ReadOnlyWritesNothing)
{
    Z80Assembler::Options options;
    options.readOnly = true;
    // The caller's flag and the directives both ask for output, and readOnly has to outweigh them.
    options.writeSymbols = true;
    ASSERT_EQ(AssembleGame("\tSAVESYMBOLS\n\tSAVELISTING\n\tSAVEBIN\n\tSAVEHEX\n\tnop\n", options), LS_OK);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_asm.m_folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(Generated().empty());
}

TEST_F(OutputFiles, CallerFlagsWithoutPathsWriteBesideTheSource)
{
    Z80Assembler::Options options;
    options.writeSymbols = true;
    options.writeBinary = true;
    ASSERT_EQ(AssembleGame("\tnop\n", options), LS_OK) << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Generated(), (std::vector<std::wstring>{InFolder("game.sym"), InFolder("game.bin")}));
}

TEST_F(OutputFiles, NoOutputReplacesASourceFile)
{
    // The source is itself called game.sym, the default symbol file, and SAVEHEX names a file that
    // the INCLUDE below it makes a source. Both outputs are dropped with a log line, and the
    // assembly still succeeds and writes game.bin.
    const std::string source = "\tSAVESYMBOLS\n\tSAVEBIN\n\tSAVEHEX inc.asm\n\tINCLUDE inc.asm\n\tnop\n";
    m_asm.WriteFile("inc.asm", "\tret\n");
    ASSERT_EQ(m_asm.AssembleFile("game.sym", source), LS_OK) << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Read("game.sym"), source);
    EXPECT_EQ(Read("inc.asm"), "\tret\n");
    // The length is given because the literal would otherwise end at its zero byte: C9 is the
    // included ret, 00 the nop.
    EXPECT_EQ(Read("game.bin"), std::string("\xC9\x00", 2));
    EXPECT_EQ(Generated(), std::vector<std::wstring>{InFolder("game.bin")});
    EXPECT_EQ(m_asm.Log(),
              (Lines{"Symbol file generation has been disabled as the default symbol file path is same as source "
                     "file: \"" + m_asm.Folder() + "/game.sym\"",
                     "Intel hex file generation has been disabled as the default hex file path is same as source "
                     "file: \"" + m_asm.Folder() + "/inc.asm\""}));
}

TEST_F(OutputFiles, AFileThatCannotBeWrittenStopsTheLaterOnes)
{
    // The missing folder nodir is not created. Symbols are written before the listing and the
    // binary after it, so game.sym is already there when the listing fails and game.bin is never
    // reached.
    ASSERT_EQ(AssembleGame("\tSAVESYMBOLS\n\tSAVELISTING nodir/game.lst\n\tSAVEBIN\n\tnop\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(m_asm.m_assembler.GetErrorMessage(), "Unable to create listing file: " + m_asm.Folder() + "/nodir/game.lst");
    EXPECT_TRUE(Exists("game.sym"));
    EXPECT_FALSE(Exists("game.bin"));

    ASSERT_EQ(AssembleGame("\tSAVESYMBOLS nodir/game.sym\n\tnop\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(m_asm.m_assembler.GetErrorMessage(), "Unable to create symbol file: " + m_asm.Folder() + "/nodir/game.sym");
}

// A failure while the listing pass runs leaves no listing behind, not even a part of it.
TEST_F(OutputFiles, AListingThatFailsIsNotLeftBehind)
{
    m_asm.WriteFile("game.lst", "old listing");
    // DEFINE makes its name in the first pass only, so the listing pass sees it early.
    ASSERT_EQ(AssembleGame("\tSAVELISTING\n\tIFDEF LATER\n\tASSERT 0\n\tENDIF\n\tDEFINE LATER\n"),
              LS_ASSEMBLER_ERROR);
    // LATER is unknown to the first pass, which skips ASSERT 0; the listing pass meets it and
    // fails. The older file must come through whole, neither cut short nor deleted.
    EXPECT_EQ(Read("game.lst"), "old listing");
}

} // namespace
