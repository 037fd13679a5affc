// A tape made by Debian's pasmo loads on the real ROMs in real time, through the deck's
// auto-start: on the 48K the typed LOAD "", on the 128 the Tape Loader of its menu. The
// program it carries then runs and fills the screen with a pattern the test checks.
// And what the 48K ROM saves while the deck records comes back with LOAD.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeTestHost.h"
#include "emulation/SpeccyTestSupport.h"
#include "emulation/MachineFactory.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::SpeccySettingsGuard;

struct LoadingCase {
    const char* name;
    MachineType model;
    RomId firstRom;
    const char* firstFile;
    RomId secondRom; // ROM_NONE on the 48K
    const char* secondFile;
};

class SpectrumTapeLoading : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<LoadingCase> {
protected:
    // The pattern the program leaves in the pixel memory.
    static bool ShowsThePattern(const Machine& machine)
    {
        for (uint32_t address = 0x4000; address < 0x5800; ++address) {
            const auto expected = static_cast<uint8_t>((address & 0xFF) ^ (address >> 8));
            if (machine.ReadByte(static_cast<uint16_t>(address)) != expected) return false;
        }
        return true;
    }

    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
};

TEST_P(SpectrumTapeLoading, RunsTheProgramFromATapOfPasmo)
{
    const LoadingCase& c = GetParam();
    LUMO_REQUIRE_SHARED(firstRom, std::string("roms/") + c.firstFile);
    LUMO_REQUIRE_TOOL("pasmo");
    lumo::test::TempFolder folder;
    const std::filesystem::path tap = folder / "pattern.tap";
    const std::filesystem::path source = lumo::test::FixturesDir() / "tape" / "screen_pattern.asm";
    ASSERT_TRUE(lumo::test::ToolOutput("pasmo --tapbas '" + source.string() + "' '" + tap.string() + "'"));

    SpeccySettingsGuard::UseRomFile(c.firstRom, firstRom);
    if (c.secondRom != ROM_NONE) {
        SpeccySettingsGuard::UseRomFile(c.secondRom, lumo::test::SharedDir() / "roms" / c.secondFile);
    }
    // Real time: the tape starts 4 s after the reset, and nothing speeds it up.
    GetSettings().TapeAutoStopStart = false;
    m_host.m_factory = CreateMachine;
    m_host.UseTestMachine(c.model);

    ASSERT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(tap.string()), true), LS_OK);
    ASSERT_EQ(m_host.m_createdModels, std::vector<MachineType>{c.model});
    Machine& machine = m_host.GetMachineRef();
    EXPECT_EQ(m_host.m_messages.size(), 0u) << "a ROM could not be read";

    // The program runs after 4 s of waiting and 17.6 s of tape, in the pause that ends
    // the tape; the deck stops a second later.
    constexpr int kTapeFrames = 50 * 21;
    int frames = 0;
    while (frames < kTapeFrames + 250 && !ShowsThePattern(machine)) {
        ASSERT_TRUE(machine.RunFrame());
        ++frames;
    }
    EXPECT_TRUE(ShowsThePattern(machine)) << "after " << frames << " frames";
    EXPECT_GT(frames, kTapeFrames);
    for (int pause = 0; pause < 60 && m_host.Deck().IsPlaying(); ++pause) ASSERT_TRUE(machine.RunFrame());
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SpectrumTapeLoading,
    ::testing::Values(LoadingCase{"Spectrum48TypesLoad", MACHINE_ZXSPECTRUM48, ROM_ZXSPECTRUM48, "48.rom", ROM_NONE, ""},
                      LoadingCase{"Spectrum128UsesItsTapeLoader", MACHINE_ZXSPECTRUM128, ROM_ZXSPECTRUM128_0,
                                  "128-0.rom", ROM_ZXSPECTRUM128_1, "128-1.rom"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes at 32768 saved by the ROM's SAVE ... CODE while the deck records, then loaded
// back at 40000 from the two blocks the deck recorded.
TEST(SpectrumTapeSaving, WhatTheRomSavesLoadsBack)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    lumo::test::SettingsFixture::RestoreBuiltSettings();
    SpeccySettingsGuard guard;
    SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, rom);
    lumo::test::TapeTestHost host;
    host.m_factory = CreateMachine;
    auto& machine = static_cast<Speccy&>(*host.CreateMachineWithPeripherals(MACHINE_ZXSPECTRUM48));
    const std::vector<uint8_t>& basicRom = machine.GetRoms().back().bytes;
    const auto shows = [&](const std::string& text) { return lumo::test::ShowsText(*machine.GetDisplay(), basicRom, text); };
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 300, [&] { return shows("1982 Sinclair Research Ltd"); }), 300);

    std::vector<uint8_t> bytes;
    for (uint16_t i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(i * 3 + 1));
    for (uint16_t i = 0; i < bytes.size(); ++i) machine.WriteByte(static_cast<uint16_t>(32768 + i), bytes[i]);
    CassettePlayerTestAccess::SetPhase(host.Deck(), TapePhase::Recording);
    ASSERT_EQ(machine.QueueKeyboardCommand("SAVE \"pat\" CODE 32768,100", true), LS_OK);
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 600, [&] { return shows("Start tape, then press any key."); }), 600);
    ASSERT_EQ(machine.QueueKeyboardCommand(" ", false), LS_OK);
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 300, [&] { return shows("0 OK, 0:1"); }), 300);

    // The header and the data, as the ROM built them.
    CassettePlayer& deck = host.Deck();
    ASSERT_EQ(deck.GetBlockCount(), 2u);
    SpectrumTapeHeaderInfo header;
    ASSERT_TRUE(DecodeSpectrumTapeHeader(deck.GetBlocks()[0], header));
    EXPECT_EQ(header.type, 3u);
    EXPECT_EQ(header.name, "pat       ");
    EXPECT_EQ(header.startAddress, 32768);
    std::vector<uint8_t> data{0xFF};
    data.insert(data.end(), bytes.begin(), bytes.end());
    uint8_t checksum = 0;
    for (uint8_t byte : data) checksum ^= byte;
    data.push_back(checksum);
    EXPECT_EQ(*deck.GetBlockBytes(1), data);

    // Played back into LOAD ""CODE 40000.
    deck.Stop();
    host.MarkLoaded();
    ASSERT_EQ(machine.QueueKeyboardCommand("LOAD \"\"CODE 40000", true), LS_OK);
    ASSERT_TRUE(deck.PlayFromBlock(0));
    const auto loaded = [&] {
        for (uint16_t i = 0; i < bytes.size(); ++i) {
            if (machine.ReadByte(static_cast<uint16_t>(40000 + i)) != bytes[i]) return false;
        }
        return true;
    };
    EXPECT_LE(lumo::test::RunFramesUntil(machine, 50 * 15, loaded), 50 * 15);
}

} // namespace
