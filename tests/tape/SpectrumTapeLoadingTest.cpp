// A tape made by Debian's pasmo loads on the real ROMs in real time, through the deck's
// auto-start: on the 48K the typed LOAD "", on the 128 the Tape Loader of its menu. The
// program it carries then runs and fills the screen with a pattern the test checks.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TapeTestHost.h"
#include "emulation/SpeccyTestSupport.h"
#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "support/ExternalTools.h"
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
    ASSERT_TRUE(lumo::test::RunTool("pasmo --tapbas '" + source.string() + "' '" + tap.string() + "'"));

    SpeccySettingsGuard::UseRomFile(c.firstRom, firstRom);
    if (c.secondRom != ROM_NONE) {
        SpeccySettingsGuard::UseRomFile(c.secondRom, lumo::test::SharedDir() / "roms" / c.secondFile);
    }
    // Real time: the tape starts 4 s after the reset, and nothing speeds it up.
    GetSettings().TapeAutoStopStart = false;
    m_host.m_factory = [](MachineType model, MachineHostServices* host) -> std::unique_ptr<Machine> {
        if (model == MACHINE_ZXSPECTRUM48) return std::make_unique<Speccy48>(model, host);
        return std::make_unique<Speccy128>(model, host);
    };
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

} // namespace
