// A ZX80's or ZX81's BASIC as text: the system variables of the ROM that runs,
// tokenizing and expanding with the machine's keywords, the listings of the program
// and the variables its system variables describe and of the programs on a tape, and
// a program typed into the real ROMs and run, listed back with its variables.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FakeHost.h"
#include "SpeccyTestSupport.h"
#include "basictext/BasicListing.h"
#include "emulation/MachineFactory.h"
#include "emulation/MachineTapeDeck.h"
#include "emulation/SystemVariables.h"
#include "emulation/ZX81.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "support/BasicListingPrinters.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<ListingLine>;
using Variables = std::vector<BasicVariable>;
using lumo::test::FakeDeck;
using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Which BASIC a machine runs: the ZX81's, the ZX80's own, or the ZX81's on a ZX80.
enum class Rules { ZX81, ZX80, ZX80WithZX81Rom };

// The system variables of both ROMs that the listings read.
constexpr uint16_t kZX80Vars = 0x4008, kZX80ELine = 0x400A, kZX80Program = 0x4028;
constexpr uint16_t kZX81Vars = 0x4010, kZX81ELine = 0x4014, kZX81Program = 0x407D;

class ZX81BasicTest : public lumo::test::SettingsFixture {
protected:
    std::unique_ptr<ZX81> Make(Rules rules)
    {
        GetSettings().ZX80UseZX81ROM = rules == Rules::ZX80WithZX81Rom;
        return ConstructModel<ZX81>(rules == Rules::ZX81 ? MACHINE_ZX81 : MACHINE_ZX80, &m_host,
                                    lumo::test::ConfigFromSettings());
    }
    static void Poke(ZX81& machine, uint16_t address, const Bytes& bytes)
    {
        for (uint8_t byte : bytes) machine.WriteByte(address++, byte);
    }
    static void PokeWord(ZX81& machine, uint16_t address, uint16_t value)
    {
        Poke(machine, address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }

    SpeccySettingsGuard m_roms;
    FakeHost m_host;
};

TEST_F(ZX81BasicTest, SystemVariableTablesFollowTheRom)
{
    const std::pair<Rules, const SystemVariable*> cases[] = {{Rules::ZX81, kZX81SystemVariables},
                                                             {Rules::ZX80, kZX80SystemVariables},
                                                             {Rules::ZX80WithZX81Rom, kZX81SystemVariables}};
    for (const auto& [rules, table] : cases) {
        auto machine = Make(rules);
        const SystemVariable* tables[3] = {};
        machine->GetSystemVariableTables(tables);
        EXPECT_EQ(tables[0], table) << machine->GetMachineType();
        EXPECT_EQ(tables[1], nullptr);
        EXPECT_EQ(tables[2], nullptr);
    }
}

// ---- Tokenizing and expanding ----------------------------------------------------------

struct TextCase {
    const char* name;
    Rules rules;
    const char* text;
    Bytes codes;
    const char* expanded;
};

class ZX81Text : public ZX81BasicTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ZX81Text, TokenizesWithTheRomsKeywordsAndExpandsBack)
{
    const TextCase& c = GetParam();
    auto machine = Make(c.rules);
    Bytes codes;
    ASSERT_EQ(machine->TokeniseBASIC(c.text, codes), LS_OK);
    EXPECT_EQ(codes, c.codes);
    std::string expanded;
    ASSERT_EQ(machine->ExpandBASIC(Bytes(c.text, c.text + std::string(c.text).size()), expanded), LS_OK);
    EXPECT_EQ(expanded, c.expanded);
    // The expansion is what the machine lists: it reads back as the same codes.
    Bytes again;
    ASSERT_EQ(machine->TokeniseBASIC(expanded, again), LS_OK);
    EXPECT_EQ(again, c.codes);
}

// ZX81 codes: letters from 0x26, digits from 0x1C, PRINT 0xF5, IF 0xFA, LET 0xF1, <> 0xDD.
// ZX80 codes: the same letters and digits, PRINT 0xF4, LET 0xF0, GO TO 0xEC, = 0x16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZX81Text,
    ::testing::Values(
        TextCase{"ZX81Print", Rules::ZX81, "print 2+2", {0xF5, 0x1E, 0x15, 0x1E}, "PRINT 2+2"},
        // No keyword right after a letter: "<>" stays two characters. STOP ends in a
        // letter, so a space follows it.
        TextCase{"ZX81Condition", Rules::ZX81, "if a<>b then stop", {0xFA, 0x26, 0x13, 0x12, 0x27, 0xDE, 0xE3},
                 "IF A<>B THEN STOP "},
        TextCase{"ZX81SpacedOperator", Rules::ZX81, "if a <> b then stop",
                 {0xFA, 0x26, 0x00, 0xDD, 0x00, 0x27, 0xDE, 0xE3}, "IF A <> B THEN STOP "},
        TextCase{"ZX81String", Rules::ZX81, "let b$=\"hi\"", {0xF1, 0x27, 0x0D, 0x14, 0x0B, 0x2D, 0x2E, 0x0B},
                 "LET B$=\"HI\""},
        TextCase{"ZX80Print", Rules::ZX80, "print 2", {0xF4, 0x1E}, "PRINT 2"},
        TextCase{"ZX80GoTo", Rules::ZX80, "go to 10", {0xEC, 0x1D, 0x1C}, "GO TO 10"},
        TextCase{"ZX80Let", Rules::ZX80, "let a=1", {0xF0, 0x26, 0x16, 0x1D}, "LET A=1"},
        TextCase{"ZX80WithZX81RomPrint", Rules::ZX80WithZX81Rom, "print 2+2", {0xF5, 0x1E, 0x15, 0x1E},
                 "PRINT 2+2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listings of memory ------------------------------------------------------------------

// Line 10 PRINT 5 and the string variable A$ = "HI", in each ROM's format.
const Bytes kZX81Print5 = {0x00, 0x0A, 0x09, 0x00, 0xF5, 0x21, 0x7E, 0x83, 0x20, 0x00, 0x00, 0x00, 0x76};
const Bytes kZX81DisplayFile = Bytes(25, 0x76);
const Bytes kZX81StringA = {0x46, 0x02, 0x00, 0x2D, 0x2E, 0x80};
const Bytes kZX80Print5 = {0x00, 0x0A, 0xF4, 0x21, 0x76};
const Bytes kZX80StringA = {0x86, 0x2D, 0x2E, 0x01, 0x80};

TEST_F(ZX81BasicTest, ProgramAndVariablesInMemory)
{
    // The ZX81 keeps its display file between the program and the variables.
    auto zx81 = Make(Rules::ZX81);
    Poke(*zx81, kZX81Program, kZX81Print5);
    const auto dFile = static_cast<uint16_t>(kZX81Program + kZX81Print5.size());
    Poke(*zx81, dFile, kZX81DisplayFile);
    const auto vars = static_cast<uint16_t>(dFile + kZX81DisplayFile.size());
    Poke(*zx81, vars, kZX81StringA);
    PokeWord(*zx81, kZX81Vars, vars);
    PokeWord(*zx81, kZX81ELine, static_cast<uint16_t>(vars + kZX81StringA.size()));

    auto zx80 = Make(Rules::ZX80);
    Poke(*zx80, kZX80Program, kZX80Print5);
    const auto zx80Vars = static_cast<uint16_t>(kZX80Program + kZX80Print5.size());
    Poke(*zx80, zx80Vars, kZX80StringA);
    PokeWord(*zx80, kZX80Vars, zx80Vars);
    PokeWord(*zx80, kZX80ELine, static_cast<uint16_t>(zx80Vars + kZX80StringA.size()));

    for (ZX81* machine : {zx81.get(), zx80.get()}) {
        Lines lines;
        ASSERT_EQ(machine->DumpBASIC(lines), LS_OK);
        EXPECT_EQ(lines, (Lines{{10, "  10 PRINT 5"}})) << machine->GetMachineType();
        Variables entries;
        ASSERT_EQ(machine->DumpUserVariables(entries), LS_OK);
        EXPECT_EQ(entries, (Variables{{"A$", "\"HI\""}})) << machine->GetMachineType();
    }
}

struct AreaCase {
    const char* name;
    Rules rules;
    uint16_t vars;
    uint16_t eLine;
    uint8_t beforeELine;
    LSError program;
    LSError variables;
};

class ZX81Areas : public ZX81BasicTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(ZX81Areas, SystemVariablesThatDescribeNoProgram)
{
    const AreaCase& c = GetParam();
    auto machine = Make(c.rules);
    const bool zx80Rules = c.rules == Rules::ZX80;
    PokeWord(*machine, zx80Rules ? kZX80Vars : kZX81Vars, c.vars);
    PokeWord(*machine, zx80Rules ? kZX80ELine : kZX81ELine, c.eLine);
    machine->WriteByte(static_cast<uint16_t>(c.eLine - 1), c.beforeELine);
    // Nothing but the end of the variables from VARS on.
    if (c.vars >= 0x4000 && c.vars < c.eLine - 1) Poke(*machine, c.vars, {0x80});
    Lines lines;
    Variables entries;
    EXPECT_EQ(machine->DumpBASIC(lines), c.program);
    EXPECT_EQ(machine->DumpUserVariables(entries), c.variables);
    EXPECT_TRUE(entries.empty());
    if (c.program != LS_OK) {
        EXPECT_TRUE(lines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZX81Areas,
    ::testing::Values(
        AreaCase{"ZX81Empty", Rules::ZX81, 0x4200, 0x4201, 0x80, LS_OK, LS_OK},
        AreaCase{"ZX81VarsAtTheProgram", Rules::ZX81, 0x407D, 0x4201, 0x80, LS_BAD_PARAM, LS_OK},
        AreaCase{"ZX81VarsAtRamTop", Rules::ZX81, 0x7FFF, 0x7FFF, 0x80, LS_BAD_PARAM, LS_BAD_PARAM},
        AreaCase{"ZX81VarsBelowRam", Rules::ZX81, 0x3FFF, 0x4201, 0x80, LS_BAD_PARAM, LS_BAD_PARAM},
        AreaCase{"ZX81ELineAtVars", Rules::ZX81, 0x4200, 0x4200, 0x80, LS_OK, LS_BAD_PARAM},
        AreaCase{"ZX81NoEndMarker", Rules::ZX81, 0x4200, 0x4201, 0x76, LS_OK, LS_BAD_PARAM},
        AreaCase{"ZX80Empty", Rules::ZX80, 0x4028, 0x4029, 0x80, LS_OK, LS_OK},
        AreaCase{"ZX80VarsInTheSystemVariables", Rules::ZX80, 0x4027, 0x4029, 0x80, LS_BAD_PARAM, LS_OK},
        AreaCase{"ZX80VarsAtRamTop", Rules::ZX80, 0x7FFF, 0x7FFF, 0x80, LS_BAD_PARAM, LS_BAD_PARAM},
        AreaCase{"ZX80NoEndMarker", Rules::ZX80, 0x4028, 0x4029, 0x00, LS_OK, LS_BAD_PARAM},
        // The ZX81 ROM keeps its own system variables on a ZX80.
        AreaCase{"ZX80WithZX81RomVarsAtTheProgram", Rules::ZX80WithZX81Rom, 0x407D, 0x4201, 0x80, LS_BAD_PARAM,
                 LS_OK}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Listings of a tape ------------------------------------------------------------------

// A ZX80 image: 40 bytes of system variables whose VARS ends the program after them.
Bytes ZX80Image(const Bytes& program)
{
    Bytes image(kZX80Program - 0x4000, 0);
    utils::WriteLE16(image.data() + 8, static_cast<uint16_t>(kZX80Program + program.size()));
    image.insert(image.end(), program.begin(), program.end());
    image.push_back(0x80);
    return image;
}

// A ZX81 image from 0x4009 whose D_FILE says the program is `claimed` bytes long.
Bytes ZX81Image(const Bytes& program, size_t claimed)
{
    Bytes image(kZX81Program - 0x4009, 0);
    utils::WriteLE16(image.data() + 3, static_cast<uint16_t>(kZX81Program + claimed));
    image.insert(image.end(), program.begin(), program.end());
    image.insert(image.end(), kZX81DisplayFile.begin(), kZX81DisplayFile.end());
    image.push_back(0x80);
    return image;
}

Bytes ZX81Image(const Bytes& program) { return ZX81Image(program, program.size()); }

// Line 20 STOP of a ZX81 and line 30 CLS of a ZX80.
const Bytes kZX81Stop = {0x00, 0x14, 0x02, 0x00, 0xE3, 0x76};
const Bytes kZX80Cls = {0x00, 0x1E, 0xE8, 0x76};

TEST_F(ZX81BasicTest, TapeListsEachProgramUnderItsBlock)
{
    auto machine = Make(Rules::ZX81);
    FakeDeck deck;
    Bytes named = {0x38, 0xB5}; // the name "SP" with its last code marked
    const Bytes stopImage = ZX81Image(kZX81Stop);
    named.insert(named.end(), stopImage.begin(), stopImage.end());
    deck.m_blocks = {ZX80Image(kZX80Cls), ZX81Image(kZX81Print5), {0xFF, 1, 2, 3}, named, Bytes(117, 0)};
    deck.m_kinds = {MachineTapeDeck::kZX80ProgramKind, MachineTapeDeck::kZX81ProgramKind, 0x10,
                    MachineTapeDeck::kGeneralisedDataKind, MachineTapeDeck::kZX81ProgramKind};
    Lines lines;
    ASSERT_EQ(machine->DumpBASICFromTape(deck, lines), LS_OK);
    // A header line is numbered 10 after the line before it; an image too short for
    // its system variables gives its header alone; the data block gives nothing.
    EXPECT_EQ(lines, (Lines{{0, "--- ZX80 TAPE BLOCK 1 ---"},
                            {30, "  30 CLS "},
                            {40, "--- ZX81 TAPE BLOCK 2 ---"},
                            {10, "  10 PRINT 5"},
                            {20, "--- ZX81 TAPE BLOCK (TZX) 4 ---"},
                            {20, "  20 STOP "},
                            {30, "--- ZX81 TAPE BLOCK 5 ---"},
                            {40, "--- END OF TAPE ---"}}));

    // The ZX80's own ROM lists the same tape the same way.
    auto zx80 = Make(Rules::ZX80);
    Lines zx80Lines;
    ASSERT_EQ(zx80->DumpBASICFromTape(deck, zx80Lines), LS_OK);
    EXPECT_EQ(zx80Lines, lines);
}

TEST_F(ZX81BasicTest, TapeImageShorterThanItsSystemVariablesSay)
{
    auto machine = Make(Rules::ZX81);
    FakeDeck deck;
    // D_FILE claims 1,000 bytes of program; the image ends two bytes into its line's
    // hidden number. VARS of the ZX80 image claims the rest of the memory.
    Bytes zx81 = ZX81Image(kZX81Print5, 1000);
    zx81.resize(zx81.size() - kZX81DisplayFile.size() - 1 - 2);
    Bytes zx80 = ZX80Image(kZX80Cls);
    utils::WriteLE16(zx80.data() + 8, 0x7FFF);
    zx80.pop_back();
    deck.m_blocks = {zx81, zx80};
    deck.m_kinds = {MachineTapeDeck::kZX81ProgramKind, MachineTapeDeck::kZX80ProgramKind};
    Lines lines;
    ASSERT_EQ(machine->DumpBASICFromTape(deck, lines), LS_OK);
    // Each listing reads what the image holds and no further.
    EXPECT_EQ(lines, (Lines{{0, "--- ZX81 TAPE BLOCK 1 ---"},
                            {10, "<<< reported line length (9) exceeds remaining BASIC program size (7) >>> PRINT 5"},
                            {20, "--- ZX80 TAPE BLOCK 2 ---"},
                            {30, "  30 CLS "},
                            {40, "--- END OF TAPE ---"}}));
}

// ---- A program typed into the real ROMs ------------------------------------------------

struct RomProgramCase {
    const char* name;
    Rules rules;
    RomId rom;
    const char* file;
    Lines listing;
    Variables variables;
};

class ZX81RomProgram : public ZX81BasicTest, public ::testing::WithParamInterface<RomProgramCase> {};

const std::vector<std::string> kTypedProgram = {"10 LET A=1",      "20 LET B$=\"HI\"", "30 DIM C(2)",
                                                "40 FOR I=1 TO 3", "50 NEXT I",        "60 LET LONG=7"};

TEST_P(ZX81RomProgram, TypedProgramListsBackAndRunsIntoItsVariables)
{
    const RomProgramCase& c = GetParam();
    LUMO_REQUIRE_SHARED(rom, std::string("roms/") + c.file);
    SpeccySettingsGuard::UseRomFile(c.rom, rom);
    auto machine = Make(c.rules);
    for (int frame = 0; frame < 100; ++frame) ASSERT_TRUE(machine->RunFrame());
    for (const std::string& line : kTypedProgram) ASSERT_TRUE(lumo::test::TypeCommand(*machine, line));

    Lines lines;
    ASSERT_EQ(machine->DumpBASIC(lines), LS_OK);
    EXPECT_EQ(lines, c.listing);

    ASSERT_TRUE(lumo::test::TypeCommand(*machine, "RUN"));
    Variables entries;
    ASSERT_EQ(machine->DumpUserVariables(entries), LS_OK);
    EXPECT_EQ(entries, c.variables);
}

// The ZX81 keeps floating-point numbers (0 in the integer form DIM leaves), the ZX80
// 16-bit integers; its arrays count from 0 and its loops have no step. The ZX80 stores
// "=", "(" and ")" as keywords, which list with a space after them. Both ROMs keep the
// line after the FOR, where NEXT goes back to.
INSTANTIATE_TEST_SUITE_P(
    Roms, ZX81RomProgram,
    ::testing::Values(
        RomProgramCase{"ZX81",
                       Rules::ZX81,
                       ROM_ZX81,
                       "zx81.rom",
                       {{10, "  10 LET A=1"},
                        {20, "  20 LET B$=\"HI\""},
                        {30, "  30 DIM C(2)"},
                        {40, "  40 FOR I=1 TO 3"},
                        {50, "  50 NEXT I"},
                        {60, "  60 LET LONG=7"}},
                       {{"A", "1.000000"},
                        {"B$", "\"HI\""},
                        {"C(1)", "0"},
                        {"C(2)", "0"},
                        {"I", "FOR 4.000000 TO 3.000000 STEP 1.000000 @ line 41"},
                        {"LONG", "7.000000"}}},
        RomProgramCase{"ZX80",
                       Rules::ZX80,
                       ROM_ZX80,
                       "zx80.rom",
                       {{10, "  10 LET A= 1"},
                        {20, "  20 LET B$= \"HI\""},
                        {30, "  30 DIM C( 2) "},
                        {40, "  40 FOR I= 1 TO 3"},
                        {50, "  50 NEXT I"},
                        {60, "  60 LET LONG= 7"}},
                       {{"A", "1"},
                        {"B$", "\"HI\""},
                        {"C(0)", "0"},
                        {"C(1)", "0"},
                        {"C(2)", "0"},
                        {"I", "FOR 4 TO 3 @ line 41"},
                        {"LONG", "7"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
