// The ZX81 programs of the shared test data load on the real ZX81 ROM through the deck:
// auto-start types LOAD "", the ROM's LOAD meets the trap, which copies the program
// into memory, and the program starts and shows its first screen; its listing from
// memory is the listing of the tape's block. And on both ROMs
// what SAVE hands the deck while it records comes back with LOAD.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeTestHost.h"
#include "basictext/BasicListing.h"
#include "emulation/MachineFactory.h"
#include "emulation/SpeccyTestSupport.h"
#include "emulation/ZX81.h"
#include "support/BasicListingPrinters.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::SpeccySettingsGuard;

constexpr uint16_t kDFile = 0x400C;
constexpr uint8_t kNewline = 0x76;

// The character of a ZX81 code as it shows on the screen: letters, digits and a few
// signs (inverse video shows the same character); '#' for the others.
char ScreenCharacter(uint8_t code)
{
    static constexpr char kCharacters[] = " ??????????\"#$:?()><=+-*/;,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    code &= 0x7F;
    return code < sizeof(kCharacters) - 1 ? kCharacters[code] : '#';
}

// The rows of the display file as text.
std::vector<std::string> ScreenRows(const Machine& machine)
{
    std::vector<std::string> rows;
    auto address = static_cast<uint16_t>(machine.ReadWord(kDFile) + 1);
    for (int row = 0; row < 24; ++row) {
        std::string text;
        for (int column = 0; column < 33; ++column) {
            const uint8_t code = machine.ReadByte(address);
            address = static_cast<uint16_t>(address + 1);
            if (code == kNewline) break;
            text += ScreenCharacter(code);
        }
        rows.push_back(text);
    }
    return rows;
}

bool ScreenShows(const Machine& machine, const std::string& text)
{
    for (const std::string& row : ScreenRows(machine)) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// What a program leaves of its BASIC lines once it runs.
enum class Kept {
    Bytes,   // every byte of them
    Listing, // the listing, which hides the code its REM lines hold (and it changes)
    Nothing,
};

struct ProgramCase {
    const char* file;
    const char* shows; // a text of the program's first screen ("0/0": the ROM's report after it)
    Kept kept;
    std::vector<ListingLine> listed; // lines of its listing, read from the file by hand
};

// The BASIC program of an image: from 0x407D up to its display file.
std::vector<uint8_t> ProgramLines(const std::vector<uint8_t>& image)
{
    constexpr size_t kProgram = 0x407D - 0x4009;
    const size_t dFile = (image[kDFile - 0x4009] | image[kDFile - 0x4009 + 1] << 8) - 0x4009;
    return std::vector<uint8_t>(image.begin() + kProgram, image.begin() + static_cast<ptrdiff_t>(dFile));
}

class ZX81TapeTrap : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<ProgramCase> {
protected:
    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
};

TEST_P(ZX81TapeTrap, ProgramLoadsAndShowsItsFirstScreen)
{
    LUMO_REQUIRE_SHARED(rom, "roms/zx81.rom");
    LUMO_REQUIRE_SHARED(program, std::string("testdata/media/zx81/") + GetParam().file);
    SpeccySettingsGuard::UseRomFile(ROM_ZX81, rom);
    m_host.m_factory = ConstructMachine;
    m_host.UseTestMachine(MACHINE_ZXSPECTRUM48);

    ASSERT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(program.string()), true), LS_OK);
    ASSERT_EQ(m_host.m_createdModels, std::vector<MachineType>{MACHINE_ZX81});
    Machine& machine = m_host.GetMachineRef();
    int frames = 0;
    const auto started = [&] {
        return m_host.Deck().GetPhase() == TapePhase::Stopped && ScreenShows(machine, GetParam().shows);
    };
    while (frames < 1500 && !started()) {
        ASSERT_TRUE(machine.RunFrame());
        ++frames;
    }
    std::string screen;
    for (const std::string& row : ScreenRows(machine)) screen += row + "\n";
    EXPECT_TRUE(ScreenShows(machine, GetParam().shows)) << "after " << frames << " frames:\n" << screen;
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 0u);

    // The tape's listing holds the lines read by hand, under its block's line; while
    // the program keeps its lines, the listing from memory is the same.
    std::vector<ListingLine> fromTape;
    ASSERT_EQ(machine.DumpBASICFromTape(m_host.Deck(), fromTape), LS_OK);
    ASSERT_GE(fromTape.size(), 2u);
    EXPECT_EQ(fromTape.front(), (ListingLine{0, "--- ZX81 TAPE BLOCK 1 ---"}));
    EXPECT_EQ(fromTape.back().text, "--- END OF TAPE ---");
    const std::vector<ListingLine> tapeProgram(fromTape.begin() + 1, fromTape.end() - 1);
    for (const ListingLine& line : GetParam().listed) {
        EXPECT_NE(std::find(tapeProgram.begin(), tapeProgram.end(), line), tapeProgram.end())
            << line.number << " " << line.text;
    }
    if (GetParam().kept == Kept::Nothing) return;
    std::vector<ListingLine> listing;
    ASSERT_EQ(machine.DumpBASIC(listing), LS_OK);
    EXPECT_EQ(listing, tapeProgram);

    if (GetParam().kept != Kept::Bytes) return;
    const std::vector<uint8_t> lines = ProgramLines(m_host.Deck().GetBlocks()[0].Payload<CassetteBlock::ZX81Block>().data);
    std::vector<uint8_t> inMemory;
    for (size_t i = 0; i < lines.size(); ++i) inMemory.push_back(machine.ReadByte(static_cast<uint16_t>(0x407D + i)));
    EXPECT_EQ(inMemory, lines);
}

INSTANTIATE_TEST_SUITE_P(Programs, ZX81TapeTrap,
                         ::testing::Values(ProgramCase{"pipepanic.p", "SET CONTROLS", Kept::Listing,
                                                       {{30, "  30 SAVE \"PIPEPANIC\""}, {40, "  40 RUN "}}},
                                           // Line 10 is a REM that holds 3,460 bytes of code.
                                           ProgramCase{"tetris.p", "TEN YEARS LATE", Kept::Listing,
                                                       {{10, "  10 REM [3460 bytes of data hidden by Lumoscrive]"},
                                                        {20, "  20 SAVE \"z\""},
                                                        {30, "  30 RAND USR 16514"}}},
                                           ProgramCase{"mine81.p", "GIVEN ONLY", Kept::Listing,
                                                       {{20, "  20 SAVE \"z\""}, {30, "  30 RAND USR 16514"}}},
                                           ProgramCase{"aydemo.p", "AY SOUND ADDON DEMO", Kept::Listing, {}},
                                           ProgramCase{"tetrishr.p", "ZX81 TETRIS, HIGH RES VERSION", Kept::Listing,
                                                       {}},
                                           ProgramCase{"mctemplate.p", "0/0", Kept::Bytes, {}},
                                           ProgramCase{"prog.p", "0/0", Kept::Bytes, {{1, "   1 REM TAN "}}},
                                           ProgramCase{"sp.p", "0/0", Kept::Nothing,
                                                       {{3, "   3 RAND USR VAL \"20616\""}}},
                                           ProgramCase{"tetris1k.p", "??????????", Kept::Listing, {}},
                                           // A high-resolution picture: no text to read.
                                           ProgramCase{"hs4.p", "", Kept::Listing, {}}),
                         [](const auto& info) {
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('.'));
                         });

// ---- SAVE and LOAD on both ROMs ----------------------------------------------------------

struct RoundTripCase {
    const char* name;
    MachineType model;
    RomId rom;
    const char* file;
    const char* save;      // the command that saves the program
    const char* load;      // and the one that loads it
    uint16_t imageStart;   // where the saved image begins
    uint16_t eLine;        // the system variable E_LINE, where it ends
    uint16_t programEnd;   // the system variable where the BASIC lines end (D_FILE, VARS)
    uint16_t program;      // where the BASIC lines begin
    const char* programName;
};

class ZX8xSaveTrap : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<RoundTripCase> {
protected:
    static std::vector<uint8_t> Read(const Machine& machine, uint16_t from, uint16_t to)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t address = from; address < to; ++address) bytes.push_back(machine.ReadByte(static_cast<uint16_t>(address)));
        return bytes;
    }

    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
};

TEST_P(ZX8xSaveTrap, WhatTheRomSavesLoadsBack)
{
    const RoundTripCase& c = GetParam();
    LUMO_REQUIRE_SHARED(rom, std::string("roms/") + c.file);
    SpeccySettingsGuard::UseRomFile(c.rom, rom);
    m_host.m_factory = ConstructMachine;
    Machine& machine = *m_host.SwitchToConfiguredMachine(c.model);
    for (int frame = 0; frame < 100; ++frame) ASSERT_TRUE(machine.RunFrame());
    ASSERT_TRUE(lumo::test::TypeCommand(machine, "10 PRINT 12345"));
    const std::vector<uint8_t> lines = Read(machine, c.program, machine.ReadWord(c.programEnd));
    ASSERT_GT(lines.size(), 5u) << "the line was not entered";

    CassettePlayer& deck = m_host.Deck();
    CassettePlayerTestAccess::SetPhase(deck, TapePhase::Recording);
    ASSERT_TRUE(lumo::test::TypeCommand(machine, c.save));
    ASSERT_EQ(deck.GetBlockCount(), 1u) << "the SAVE was not trapped";
    const CassetteBlock& block = deck.GetBlocks()[0];
    const std::vector<uint8_t>* image = GetBlockDataBytes(block);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(block.m_kind, c.model == MACHINE_ZX80 ? CassetteBlockKind::ZX80Program : CassetteBlockKind::ZX81Program);
    if (c.model == MACHINE_ZX81) {
        EXPECT_EQ(block.Payload<CassetteBlock::ZX81Block>().name, c.programName);
    }
    // The image runs from the system variables to the edit line, the lines inside it.
    const size_t linesAt = c.program - c.imageStart;
    ASSERT_GE(image->size(), linesAt + lines.size());
    EXPECT_EQ(machine.ReadWord(static_cast<uint16_t>(c.eLine)), c.imageStart + image->size());
    EXPECT_EQ(std::vector<uint8_t>(image->begin() + static_cast<ptrdiff_t>(linesAt),
                                   image->begin() + static_cast<ptrdiff_t>(linesAt + lines.size())),
              lines);

    // Gone with NEW, back with LOAD.
    ASSERT_TRUE(lumo::test::TypeCommand(machine, "NEW"));
    EXPECT_NE(Read(machine, c.program, static_cast<uint16_t>(c.program + lines.size())), lines);
    deck.Stop();
    CassettePlayerTestAccess::SetPhase(deck, TapePhase::Stopped);
    m_host.MarkLoaded();
    ASSERT_TRUE(lumo::test::TypeCommand(machine, c.load));
    EXPECT_EQ(Read(machine, c.program, static_cast<uint16_t>(c.program + lines.size())), lines);
}

INSTANTIATE_TEST_SUITE_P(Roms, ZX8xSaveTrap,
                         ::testing::Values(RoundTripCase{"ZX81", MACHINE_ZX81, ROM_ZX81, "zx81.rom", "SAVE \"PROG\"",
                                                         "LOAD \"\"", 0x4009, 0x4014, 0x400C, 0x407D, "PROG"},
                                           RoundTripCase{"ZX80", MACHINE_ZX80, ROM_ZX80, "zx80.rom", "SAVE", "LOAD",
                                                         0x4000, 0x400A, 0x4008, 0x4028, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
