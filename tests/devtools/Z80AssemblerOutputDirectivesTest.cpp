// The directives that record what becomes of the program: the output files asked for,
// the snapshots and tape, the tape's archive information, the execute mode, the
// register presets and the import of the target's system variables. Their argument
// errors are in the error table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Z80AssemblerHarness.h"
#include "foundation/ZipFixture.h"

namespace {

using zude80::ExecuteMode;
using zude80::RegisterSetting;
using zude80::TapeInfoEntry;
using zude80::Z80Assembler;
using zude80::test::AssemblerHarness;

// Assembles without writing anything: these tests look at what was recorded.
Z80Assembler::Options RecordOnly()
{
    Z80Assembler::Options options;
    options.readOnly = true;
    return options;
}

// Every test has its own harness, so folder and assembler start fresh. Options() and Result() read
// the assembler as its last run left it, so what one AssembleGame recorded must be checked before
// the next.
class OutputDirectives : public ::testing::Test {
protected:
    // A file of the test's folder as the assembler names it.
    std::wstring InFolder(const std::string& name) const { return utils::Utf8ToWide(m_asm.Folder() + "/" + name); }

    LSError AssembleGame(const std::string& text) { return m_asm.AssembleFile("game.asm", text, RecordOnly()); }

    const Z80Assembler::Options& Options() const { return m_asm.m_assembler.GetOptions(); }
    const zude80::AssemblyResult& Result() const { return m_asm.m_assembler.GetResult(); }

    AssemblerHarness m_asm;
};

TEST_F(OutputDirectives, FileRequestsTakeTheSourceNameOrTheirArgument)
{
    // With no argument the extension of game.asm is swapped for .sym, .lst, .bin or .hex, in the
    // source's folder.
    ASSERT_EQ(AssembleGame("\tSAVESYMBOLS\n\tSAVELISTING\n\tSAVEBIN\n\tSAVEHEX\n"), LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Options().symbolFile, InFolder("game.sym"));
    EXPECT_EQ(Options().listingFile, InFolder("game.lst"));
    EXPECT_EQ(Options().binaryFile, InFolder("game.bin"));
    EXPECT_EQ(Options().hexFile, InFolder("game.hex"));
    EXPECT_TRUE(Options().writeSymbols && Options().writeListing && Options().writeBinary && Options().writeHex);

    // A relative argument starts from the source's folder, quoted or not, and of two SAVEBIN lines
    // the later gives the path. LABELSLIST fills the same symbolFile and writeSymbols as
    // SAVESYMBOLS.
    ASSERT_EQ(AssembleGame("\tLABELSLIST out/labels.sym\n\tSAVEBIN \"code.bin\"\n\tSAVEBIN last.bin\n"), LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Options().symbolFile, InFolder("out/labels.sym"));
    EXPECT_EQ(Options().binaryFile, InFolder("last.bin"));
    EXPECT_TRUE(Options().writeSymbols && Options().writeBinary);
    EXPECT_FALSE(Options().writeListing || Options().writeHex);
    EXPECT_TRUE(Options().listingFile.empty());
}

TEST_F(OutputDirectives, FileRequestsOfTextInMemoryGoToTheBaseFolder)
{
    // Text in memory has no folder, so the expected path comes from the baseFolder that the
    // harness fills in when a test leaves it empty.
    ASSERT_EQ(m_asm.Assemble("\tSAVEHEX prog.hex\n", RecordOnly()), LS_OK) << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Options().hexFile, InFolder("prog.hex"));
}

TEST_F(OutputDirectives, FileRequestsOfAZipMemberGoBesideTheArchive)
{
    ASSERT_TRUE(lumo::test::WriteZip(m_asm.Path("code.zip"), {{"main.asm", "\tSAVEBIN\n\tSAVESYMBOLS\n"}}));
    Z80Assembler::Options options = RecordOnly();
    // The member follows the archive's path after a colon. The default name comes from the member
    // and the folder from the archive, hence main.bin and not code.bin. Run is called directly
    // because Assemble and AssembleFile set a source of their own.
    options.source = std::make_shared<DataSource>(m_asm.Path("code.zip").string() + ":main.asm");
    ASSERT_EQ(m_asm.Run(options), LS_OK) << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Options().binaryFile, InFolder("main.bin"));
    EXPECT_EQ(Options().symbolFile, InFolder("main.sym"));
}

TEST_F(OutputDirectives, SnapshotsAndTapeAreCollected)
{
    // SAVESNAP takes a list split by commas and SAVESNA adds to the same list, in source order. In
    // SAVETAP the second name, after a space, is the loading screen.
    ASSERT_EQ(AssembleGame("\tSAVESNAP a.z80, b.sna\n\tSAVESNA c.szx\n"
                           "\tSAVETAP game.tzx screen.scr\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Result().m_snapshotFiles, (std::vector<std::wstring>{InFolder("a.z80"), InFolder("b.sna"),
                                                                   InFolder("c.szx")}));
    EXPECT_EQ(Result().m_tapeFile, InFolder("game.tzx"));
    EXPECT_EQ(Result().m_loadingScreenFile, InFolder("screen.scr"));

    // The later tape request replaces the earlier one whole: other.tap names no screen, so
    // screen.scr must go too. The snapshot list is empty because it belonged to the run before.
    ASSERT_EQ(AssembleGame("\tSAVETAP game.tzx screen.scr\n\tSAVETAPE other.tap\n"), LS_OK);
    EXPECT_EQ(Result().m_tapeFile, InFolder("other.tap"));
    EXPECT_TRUE(Result().m_loadingScreenFile.empty());
    EXPECT_TRUE(Result().m_snapshotFiles.empty());
}

TEST_F(OutputDirectives, TapeInfoKeepsEveryEntryInOrder)
{
    ASSERT_EQ(AssembleGame("\tTAPEINFO \"Title: My Game\"\n\tTAPEINFO \"comment:x\"\n"
                           "\tTAPEINFO \"  year :  1984 \"\n\tTAPEINFO \"Comment:second\"\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    // Each text is cut at its colon into a key, matched in either case, and a value. Spaces around
    // both are dropped, so "  year :  1984 " gives id 3 and "1984". Two comments give two entries
    // with id 255.
    const std::vector<std::pair<uint8_t, std::string>> expected = {
        {0, "My Game"}, {255, "x"}, {3, "1984"}, {255, "second"}};
    ASSERT_EQ(Result().m_tapeInfo.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Result().m_tapeInfo[i].id, expected[i].first) << i;
        EXPECT_EQ(Result().m_tapeInfo[i].text, expected[i].second) << i;
    }
}

TEST_F(OutputDirectives, TheLastExecuteModeWins)
{
    // Without EXECUTE the mode is Auto, and the words are taken in either case. The last row would
    // give Tape if the first statement won.
    const std::vector<std::pair<const char*, ExecuteMode>> cases = {
        {"\tnop\n", ExecuteMode::Auto},
        {"\tEXECUTE tape\n", ExecuteMode::Tape},
        {"\tEXECUTE Immediate\n", ExecuteMode::Immediate},
        {"\tEXECUTE TAPE\n\tEXECUTE auto\n", ExecuteMode::Auto},
    };
    for (const auto& [source, mode] : cases) {
        ASSERT_EQ(AssembleGame(source), LS_OK) << source;
        EXPECT_EQ(Result().m_executeMode, mode) << source;
    }
}

TEST_F(OutputDirectives, SetRegisterRecordsPairsInStatementOrder)
{
    // A value is evaluated at once, so a label in it must stand above.
    ASSERT_EQ(AssembleGame("\torg 8000h\nstart\tret\n\tSETREGISTER SP 65280 hl 1234\n"
                           "\tSETREGISTER af' 0, IX start\n\tSETREGISTER\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    // Names are stored in lower case, and pairs may be split by spaces or a comma. The apostrophe
    // of af' belongs to the name, start gives 8000h from the org above it, and the bare
    // SETREGISTER adds no entry.
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"sp", 65280}, {"hl", 1234}, {"af'", 0}, {"ix", 0x8000}};
    ASSERT_EQ(Result().m_registerSettings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Result().m_registerSettings[i].name, expected[i].first) << i;
        EXPECT_EQ(Result().m_registerSettings[i].value, expected[i].second) << i;
    }
}

TEST_F(OutputDirectives, AnotherAssemblyStartsWithNothingRecorded)
{
    ASSERT_EQ(AssembleGame("\tSETREGISTER pc 1\n\tTAPEINFO \"Title:t\"\n\tEXECUTE tape\n\tSAVESNAP a.sna\n"),
              LS_OK);
    ASSERT_EQ(m_asm.Assemble("\tnop\n", RecordOnly()), LS_OK);
    EXPECT_TRUE(Result().m_registerSettings.empty());
    EXPECT_TRUE(Result().m_tapeInfo.empty());
    EXPECT_TRUE(Result().m_snapshotFiles.empty());
    EXPECT_EQ(Result().m_executeMode, ExecuteMode::Auto);
}

// The listing runs the source a second time; what the first run recorded stays as it was.
TEST_F(OutputDirectives, TheListingPassRecordsNothingTwice)
{
    // No RecordOnly here, because read-only mode writes no listing.
    ASSERT_EQ(m_asm.AssembleFile("game.asm", "\tSAVELISTING\n\tSAVESNAP a.sna\n\tSAVETAP t.tap s.scr\n"
                                             "\tTAPEINFO \"Title:t\"\n\tSETREGISTER pc 1\n\tIMPORT SYSVARS\n"),
              LS_OK)
        << m_asm.m_assembler.GetErrorMessage();
    EXPECT_EQ(Result().m_snapshotFiles, std::vector<std::wstring>{InFolder("a.sna")});
    EXPECT_EQ(Result().m_loadingScreenFile, InFolder("s.scr"));
    EXPECT_EQ(Result().m_tapeInfo.size(), 1u);
    EXPECT_EQ(Result().m_registerSettings.size(), 1u);
    // A single log line means the import spoke once over both runs. No TARGET is given, so the
    // text also shows the 48k as the default machine.
    EXPECT_EQ(m_asm.Log(), std::vector<std::string>{"Imported 70 system variable symbols from ZX Spectrum 48k"});
    EXPECT_EQ(Result().m_generatedFiles, std::vector<std::wstring>{InFolder("game.lst")});
}

struct ImportCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores; hence Plus3 and not +3.
    const char* name;
    const char* target;
    const char* log;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ImportCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportSysvars : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportSysvars, BringsInTheTargetsTables)
{
    const ImportCase& c = GetParam();
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble(std::string("\tTARGET ") + c.target + "\n\tIMPORT sysvars\n"), LS_OK)
        << asm80.m_assembler.GetErrorMessage();
    EXPECT_EQ(asm80.Log(), std::vector<std::string>{c.log});
}

// TARGET none is not an error: the import succeeds, brings in nothing and says so. The closing
// lambda names the cases, which would otherwise be numbered by position.
INSTANTIATE_TEST_SUITE_P(
    Targets, ImportSysvars,
    ::testing::Values(ImportCase{"Spectrum16k", "16k", "Imported 70 system variable symbols from ZX Spectrum 16k"},
                      ImportCase{"Spectrum48k", "48k", "Imported 70 system variable symbols from ZX Spectrum 48k"},
                      ImportCase{"Spectrum128", "128k", "Imported 109 system variable symbols from ZX Spectrum 128"},
                      ImportCase{"Plus3", "plus3", "Imported 109 system variable symbols from ZX Spectrum +3"},
                      ImportCase{"ZX80", "zx80", "Imported 24 system variable symbols from ZX80"},
                      ImportCase{"ZX81", "zx81", "Imported 42 system variable symbols from ZX81"},
                      ImportCase{"JupiterAce", "ace", "Imported 25 system variable symbols from Cantab Jupiter Ace"},
                      ImportCase{"None", "none", "Imported 0 system variables because TARGET is NONE"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST(Z80AssemblerImportTest, SystemVariablesBecomeLabelsNeverReportedUnused)
{
    AssemblerHarness asm80;
    ASSERT_EQ(asm80.Assemble("\tIMPORT SYSVARS\n\tld a,(LAST_K)\n\tUNREFS\n"), LS_OK)
        << asm80.m_assembler.GetErrorMessage();
    // 3A is ld a,(nn) and the address follows low byte first, so LAST_K came in as 5C08h.
    EXPECT_EQ(asm80.Written(), "3A 08 5C");
    // Entry 0 is the import's own message. The source uses only LAST_K, yet the other 69 labels
    // count as referenced too.
    EXPECT_EQ(asm80.Log().at(1), "Total 70 labels. All were referenced.");
    const zude80::Label* label = asm80.m_assembler.FindLabel("P_RAMT");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->address.address, 0x5CB4);
    EXPECT_EQ(label->address.ramPage, 0xFF);
}

TEST(Z80AssemblerImportTest, AnImportOverwritesALabelOfTheSameName)
{
    AssemblerHarness asm80;
    // LAST_K lands on 5C08h, the address the import gives it, and passes without a word. KSTATE
    // lands on 5C09h, where the import has 5C00h, and is warned about.
    ASSERT_EQ(asm80.Assemble("\torg 5C08h\nLAST_K\tnop\nKSTATE\tnop\n\tIMPORT SYSVARS\n\tld hl,KSTATE\n"),
              LS_OK)
        << asm80.m_assembler.GetErrorMessage();
    ASSERT_EQ(asm80.Log().size(), 2u);
    EXPECT_EQ(asm80.Log()[0], "Warning: imported label 'KSTATE' is overwriting existing with a different address. "
                              "Old: $5C09. New: $5C00");
    EXPECT_EQ(asm80.Value("KSTATE"), 0x5C00);
    // The two nops, then 21 00 5C for ld hl,5C00h: the reference below the import uses the new
    // address.
    EXPECT_EQ(asm80.Written(), "00 00 21 00 5C");
}

TEST(Z80AssemblerImportTest, ALaterLabelOfTheSameNameIsASecondDefinition)
{
    AssemblerHarness asm80;
    // The order decides: an import over a label of the source only warns, while a source label
    // below the import fails the assembly.
    ASSERT_EQ(asm80.Assemble("\tIMPORT SYSVARS\nFLAGS\tnop\n"), LS_ASSEMBLER_ERROR);
    EXPECT_NE(asm80.m_assembler.GetErrorMessage().find("Label FLAGS already defined"), std::string::npos)
        << asm80.m_assembler.GetErrorMessage();
}

} // namespace
