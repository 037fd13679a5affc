// A tape made by Debian's pasmo loads on the real ROMs in real time, through the deck's
// auto-start: on the 48K the typed LOAD "", on the 128 the Tape Loader of its menu. The
// program it carries then runs and fills the screen with a pattern the test checks. The
// same program loads on the 48K from the other image formats: pasmo's own TZX, a TZX of
// turbo blocks, and Debian's tape2wav recording of the TAP as a WAV file and as a CSW.
// So does a tape the program makes itself, as TAP, TZX and PZX, of assembled code with
// its own BASIC loader. And what the 48K ROM saves while the deck records comes back
// with LOAD. A 128 or +3 that went over to 48 BASIC with USR 0 loads a tape with the
// LOAD "" typed into it, as a 48K would.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RealRomFiles.h"
#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "emulation/SpeccyTestSupport.h"
#include "devtools/Z80Assembler.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy128.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "support/BasicListingPrinters.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "tape/TapeImageWriter.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::Bytes;
using lumo::test::Join;
using lumo::test::k128Roms;
using lumo::test::kPlus3Roms;
using lumo::test::Le16;
using lumo::test::Le24;
using lumo::test::Le32;
using lumo::test::RomFiles;
using lumo::test::SpeccySettingsGuard;
using std::filesystem::path;

std::optional<Bytes> ReadBytes(const path& file)
{
    std::vector<uint8_t> bytes;
    if (!utils::ReadFileBytes(file.wstring(), bytes)) return std::nullopt;
    return bytes;
}

// Each TAP block as a turbo speed block with pulses of its own, a little shorter than
// the ROM's and inside what its loader accepts. The pilots keep the ROM's length: the
// first header must still be playing when the typed LOAD "" starts to listen.
Bytes TurboTzxFromTap(const Bytes& tap)
{
    Bytes tzx = lumo::test::Tzx({});
    for (size_t at = 0; at + 2 <= tap.size();) {
        const size_t length = tap[at] | tap[at + 1] << 8;
        const Bytes block(tap.begin() + static_cast<ptrdiff_t>(at + 2),
                          tap.begin() + static_cast<ptrdiff_t>(at + 2 + length));
        const uint16_t pilots = block[0] < 0x80 ? 8064 : 3224;
        tzx = Join({tzx, {0x11}, Le16(2100), Le16(640), Le16(700), Le16(800), Le16(1600), Le16(pilots), {8},
                    Le16(1000), Le24(static_cast<uint32_t>(length)), block});
        at += 2 + length;
    }
    return tzx;
}

// A mono 8-bit WAV as a version 1 CSW: the run lengths of its levels.
Bytes CswFromWav(const Bytes& wav)
{
    constexpr size_t kSamplesStart = 44;
    const bool firstHigh = wav[kSamplesStart] >= 0x80;
    Bytes csw = Join({lumo::test::Text("Compressed Square Wave"), {0x1A, 1, 1}, Le16(wav[24] | wav[25] << 8), {1},
                      {static_cast<uint8_t>(firstHigh ? 1 : 0), 0, 0, 0}});
    uint32_t run = 0;
    bool level = firstHigh;
    const auto endRun = [&] {
        if (run < 256) {
            csw.push_back(static_cast<uint8_t>(run));
        } else {
            csw = Join({csw, {0}, Le32(run)});
        }
    };
    for (size_t i = kSamplesStart; i < wav.size(); ++i) {
        const bool high = wav[i] >= 0x80;
        if (high != level) {
            endRun();
            run = 0;
            level = high;
        }
        ++run;
    }
    endRun();
    return csw;
}

// Makes the image the case loads from pasmo's TAP in `folder`; its path, or nothing.
using TapeMaker = std::function<std::optional<path>(const lumo::test::TempFolder& folder, const path& tap)>;

std::optional<path> TapAsItIs(const lumo::test::TempFolder&, const path& tap)
{
    return tap;
}

std::optional<path> PasmoTzxImage(const lumo::test::TempFolder& folder, const path&)
{
    const path tzx = folder / "pattern.tzx";
    const path source = lumo::test::FixturesDir() / "tape" / "screen_pattern.asm";
    if (!lumo::test::ToolOutput("pasmo --tzxbas '" + source.string() + "' '" + tzx.string() + "'")) return std::nullopt;
    return tzx;
}

std::optional<path> TurboTzx(const lumo::test::TempFolder& folder, const path& tap)
{
    const std::optional<Bytes> bytes = ReadBytes(tap);
    const path tzx = folder / "turbo.tzx";
    if (!bytes || !utils::WriteFileBytes(tzx.wstring(), TurboTzxFromTap(*bytes))) return std::nullopt;
    return tzx;
}

std::optional<path> Tape2wavWav(const lumo::test::TempFolder& folder, const path& tap)
{
    const path wav = folder / "pattern.wav";
    if (!lumo::test::ToolOutput("tape2wav '" + tap.string() + "' '" + wav.string() + "'")) return std::nullopt;
    return wav;
}

std::optional<path> Tape2wavCsw(const lumo::test::TempFolder& folder, const path& tap)
{
    const std::optional<path> wav = Tape2wavWav(folder, tap);
    const std::optional<Bytes> bytes = wav ? ReadBytes(*wav) : std::nullopt;
    const path csw = folder / "pattern.csw";
    if (!bytes || !utils::WriteFileBytes(csw.wstring(), CswFromWav(*bytes))) return std::nullopt;
    return csw;
}

// Assembled output that wrote every byte of `bytes`, from `base` on.
AssembledMemory WrittenRegion(std::vector<uint8_t> bytes, int32_t base)
{
    AssembledMemory memory;
    memory.bytes = std::move(bytes);
    memory.baseAddress = base;
    memory.lowestWritten = base;
    memory.highestWritten = base + static_cast<int32_t>(memory.bytes.size()) - 1;
    return memory;
}

// A model and the ROM files it reads from ../shared/roms.
struct RealModel {
    MachineType model;
    RomId firstRom;
    const char* firstFile;
    RomId secondRom; // ROM_NONE on the 48K
    const char* secondFile;
};
constexpr RealModel kSpectrum48 = {MACHINE_ZXSPECTRUM48, ROM_ZXSPECTRUM48, "48.rom", ROM_NONE, ""};
constexpr RealModel kSpectrum128 = {MACHINE_ZXSPECTRUM128, ROM_ZXSPECTRUM128_0, "128-0.rom", ROM_ZXSPECTRUM128_1,
                                    "128-1.rom"};

class RealRomTest : public lumo::test::SettingsFixture {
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

    // The model's ROMs, `firstRom` being the path of its first, and tapes started in
    // real time: 4 s after the reset, with nothing to speed them up.
    void UseRealRoms(const RealModel& model, const path& firstRom)
    {
        SpeccySettingsGuard::UseRomFile(model.firstRom, firstRom);
        if (model.secondRom != ROM_NONE) {
            SpeccySettingsGuard::UseRomFile(model.secondRom, lumo::test::SharedDir() / "roms" / model.secondFile);
        }
        GetSettings().TapeAutoStopStart = false;
        m_host.m_factory = ConstructMachine;
        m_host.UseTestMachine(model.model);
        m_model = model.model;
    }

    // Inserts `tape` with auto-start and runs frames until the pattern shows or
    // `maxFrames` have run; returns the frames run.
    int LoadAndRunUntilThePattern(const path& tape, int maxFrames)
    {
        EXPECT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(tape.string()), true), LS_OK);
        EXPECT_EQ(m_host.m_createdModels, std::vector<MachineType>{m_model});
        Machine& machine = m_host.GetMachineRef();
        EXPECT_EQ(m_host.m_messages.size(), 0u) << "a ROM could not be read";
        int frames = 0;
        while (frames < maxFrames && !ShowsThePattern(machine)) {
            if (!machine.RunFrame()) break;
            ++frames;
        }
        EXPECT_TRUE(ShowsThePattern(machine)) << "after " << frames << " frames";
        return frames;
    }

    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
    MachineType m_model = MACHINE_ZXSPECTRUM48;
};

struct LoadingCase {
    const char* name;
    RealModel model;
    TapeMaker makeTape;
    size_t lastBlock;
    int realTimeFrames; // the least the loading takes without any speed-up
    MachineType running = MACHINE_NONE; // another model running before the load
};

class SpectrumTapeLoading : public RealRomTest, public ::testing::WithParamInterface<LoadingCase> {};

TEST_P(SpectrumTapeLoading, RunsTheProgramOfPasmo)
{
    const LoadingCase& c = GetParam();
    LUMO_REQUIRE_SHARED(firstRom, std::string("roms/") + c.model.firstFile);
    LUMO_REQUIRE_TOOL("pasmo");
    LUMO_REQUIRE_TOOL("tape2wav");
    lumo::test::TempFolder folder;
    const path tap = folder / "pattern.tap";
    const path source = lumo::test::FixturesDir() / "tape" / "screen_pattern.asm";
    ASSERT_TRUE(lumo::test::ToolOutput("pasmo --tapbas '" + source.string() + "' '" + tap.string() + "'"));
    const std::optional<path> tape = c.makeTape(folder, tap);
    ASSERT_TRUE(tape);
    UseRealRoms(c.model, firstRom);
    if (c.running != MACHINE_NONE) m_host.UseTestMachine(c.running);

    // The program runs after 4 s of waiting and about 17 s of tape, in the pause that
    // ends the tape; the deck stops a second later.
    constexpr int kTapeFrames = 50 * 21;
    EXPECT_GT(LoadAndRunUntilThePattern(*tape, kTapeFrames + 250), c.realTimeFrames) << "loaded faster than real time";
    Machine& machine = m_host.GetMachineRef();
    for (int pause = 0; pause < 100 && m_host.Deck().IsPlaying(); ++pause) ASSERT_TRUE(machine.RunFrame());
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), c.lastBlock);
}

INSTANTIATE_TEST_SUITE_P(
    Models, SpectrumTapeLoading,
    ::testing::Values(
        LoadingCase{"Spectrum48TypesLoad", kSpectrum48, TapAsItIs, 3, 50 * 21},
        LoadingCase{"Spectrum128UsesItsTapeLoader", kSpectrum128, TapAsItIs, 3, 50 * 21},
        // A ZX81 reads no Spectrum tape: the tape gets a 48K.
        LoadingCase{"ZX81MakesWayForA48K", kSpectrum48, TapAsItIs, 3, 50 * 21, MACHINE_ZX81},
        LoadingCase{"Spectrum48FromPasmoTzx", kSpectrum48, PasmoTzxImage, 3, 50 * 21},
        LoadingCase{"Spectrum48FromTurboTzx", kSpectrum48, TurboTzx, 3, 50 * 14},
        LoadingCase{"Spectrum48FromWav", kSpectrum48, Tape2wavWav, 0, 50 * 21},
        LoadingCase{"Spectrum48FromCsw", kSpectrum48, Tape2wavCsw, 0, 50 * 21}),
    [](const auto& info) { return std::string(info.param.name); });

struct GeneratedCase {
    const char* name;
    RealModel model;
    const char* extension;
};

class GeneratedTapeLoading : public RealRomTest, public ::testing::WithParamInterface<GeneratedCase> {};

// Code assembled into plain memory by pasmo for the 48K; for the 128 by the program's
// own assembler, with a routine in RAM page 1 that the loader pages in with its support
// routine before loading it.
TEST_P(GeneratedTapeLoading, RunsAssembledCodeWithItsOwnLoader)
{
    const GeneratedCase& c = GetParam();
    LUMO_REQUIRE_SHARED(firstRom, std::string("roms/") + c.model.firstFile);
    const bool paged = c.model.secondRom != ROM_NONE;
    lumo::test::TempFolder folder;
    const path source = lumo::test::FixturesDir() / "tape" / (paged ? "paged_pattern.asm" : "screen_pattern.asm");
    std::map<uint8_t, AssembledMemory> regions;
    if (paged) {
        zude80::Z80Assembler assembler([](const std::string& line) { ADD_FAILURE() << line; });
        zude80::Z80Assembler::Options options;
        options.source = std::make_shared<DataSource>(source.string());
        options.readOnly = true;
        ASSERT_EQ(assembler.Assemble(options), LS_OK);
        regions = assembler.GetPages();
        ASSERT_EQ(regions.size(), 2u);
    } else {
        LUMO_REQUIRE_TOOL("pasmo");
        const path binary = folder / "code.bin";
        ASSERT_TRUE(lumo::test::ToolOutput("pasmo '" + source.string() + "' '" + binary.string() + "'"));
        std::ifstream file(binary, std::ios::binary);
        regions[0xFF] = WrittenRegion({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}, 0x8000);
    }

    const path tape = folder / (std::string("pattern") + c.extension);
    TapeImageWriter writer(utils::Utf8ToWide(tape.string()));
    const std::unique_ptr<Machine> maker = ConstructMachine(c.model.model, &m_host, lumo::test::ConfigFromSettings());
    ASSERT_EQ(maker->GenerateTapeImage(regions, {utils::Utf8ToWide(source.string()), L"", 32768}, writer), LS_OK);
    UseRealRoms(c.model, firstRom);

    // Each item is about 9.5 s of tape: the loader and the code, on the 128 also the
    // support routine and the paged routine.
    const int tapeFrames = 50 * (4 + (paged ? 38 : 19));
    EXPECT_GT(LoadAndRunUntilThePattern(tape, tapeFrames + 250), tapeFrames - 50 * 3) << "loaded faster than real time";
}

INSTANTIATE_TEST_SUITE_P(Formats, GeneratedTapeLoading,
                         ::testing::Values(GeneratedCase{"Spectrum48Tap", kSpectrum48, ".tap"},
                                           GeneratedCase{"Spectrum48Tzx", kSpectrum48, ".tzx"},
                                           GeneratedCase{"Spectrum48Pzx", kSpectrum48, ".pzx"},
                                           GeneratedCase{"Spectrum128Tap", kSpectrum128, ".tap"},
                                           GeneratedCase{"Spectrum128Tzx", kSpectrum128, ".tzx"},
                                           GeneratedCase{"Spectrum128Pzx", kSpectrum128, ".pzx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tape with code for a 128's RAM page, loaded on the real 48K: its loader stops with
// its message once the support routine found no paging.
TEST_F(RealRomTest, GeneratedTapeStopsOnA48KWhenItNeedsA128)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    UseRealRoms(kSpectrum48, rom);
    lumo::test::TempFolder folder;
    const path tap = folder / "paged.tap";
    TapeImageWriter writer(utils::Utf8ToWide(tap.string()));
    const std::map<uint8_t, AssembledMemory> regions = {{1, WrittenRegion({0xC9}, 0xC000)},
                                                        {0xFF, WrittenRegion({0xCD, 0x00, 0xC0, 0xC9}, 0x8000)}};
    const std::unique_ptr<Machine> maker =
        ConstructMachine(MACHINE_ZXSPECTRUM48, &m_host, lumo::test::ConfigFromSettings());
    ASSERT_EQ(maker->GenerateTapeImage(regions, {L"paged.asm", L"", 32768}, writer), LS_OK);
    ASSERT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(tap.string()), true), LS_OK);

    // 4 s of waiting, then the loader and the support routine, about 9.5 s each.
    auto& machine = static_cast<Speccy&>(m_host.GetMachineRef());
    const std::vector<uint8_t>& basicRom = machine.GetRoms().back().bytes;
    const auto shows = [&](const std::string& text) {
        return lumo::test::ShowsText(*machine.GetDisplay(), basicRom, text);
    };
    EXPECT_LE(lumo::test::RunFramesUntil(machine, 50 * 30, [&] { return shows("128K Machine Required"); }), 50 * 30);
    EXPECT_LE(lumo::test::RunFramesUntil(machine, 100, [&] { return shows("9 STOP statement"); }), 100);
}

// ---- 48 BASIC on a 128 after USR 0 -------------------------------------------------------

// A two-block tape: the program "10 REM loaded", without an auto-start line.
Bytes RemProgramTap()
{
    const Bytes program{0x00, 0x0A, 8, 0, 0xEA, 'l', 'o', 'a', 'd', 'e', 'd', 0x0D};
    const auto size = static_cast<uint32_t>(program.size());
    Bytes tap;
    for (Bytes block : {Join({{0x00, 0x00}, lumo::test::Text("loaded    "), Le16(size), Le16(0x8000), Le16(size)}),
                        Join({{0xFF}, program})}) {
        uint8_t checksum = 0;
        for (const uint8_t byte : block) checksum ^= byte;
        block.push_back(checksum);
        tap = Join({tap, Le16(static_cast<uint32_t>(block.size())), block});
    }
    return tap;
}

struct Basic48Case {
    const char* name;
    MachineType model;
    RomFiles roms;
    const char* menuChoice;   // the menu's line for 128 BASIC
    const char* copyright;    // what 48 BASIC shows after USR 0
    bool autoStartCommand;    // typed: the deck's auto-start command, or LOAD "" from the queue
};

class Basic48AfterUsr0 : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<Basic48Case> {
protected:
    Speccy& Spectrum() { return static_cast<Speccy&>(m_host.GetMachineRef()); }
    bool Shows(const std::string& text)
    {
        return lumo::test::ShowsText(*Spectrum().GetDisplay(), Spectrum().GetRoms().back().bytes, text);
    }

    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
};

// 128K software hands over to 48 BASIC with RANDOMIZE USR 0, which pages in the 48 BASIC
// ROM and leaves the paging unlocked; what is typed then must go in as the 48K takes it.
TEST_P(Basic48AfterUsr0, LoadCommandLoadsTheTape)
{
    const Basic48Case& c = GetParam();
    for (const auto& [id, file] : c.roms) {
        LUMO_REQUIRE_SHARED(rom, std::string("roms/") + file);
        SpeccySettingsGuard::UseRomFile(id, rom);
    }
    GetSettings().TapeAutoStopStart = false;
    m_host.m_factory = ConstructMachine;
    ASSERT_NE(m_host.SwitchToConfiguredMachine(c.model), nullptr);
    Speccy& machine = Spectrum();

    // From the menu into 128 BASIC (cursor down, ENTER), then over to 48 BASIC.
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 300, [&] { return Shows(c.menuChoice); }), 300);
    ASSERT_TRUE(lumo::test::TypeCommand(machine, "\n"));
    ASSERT_FALSE(Shows("Calculator")) << "the menu did not take the keys";
    ASSERT_TRUE(lumo::test::TypeCommand(machine, "RANDOMIZE USR 0"));
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 300, [&] { return Shows(c.copyright); }), 300);
    ASSERT_TRUE(machine.Runs48Basic());
    ASSERT_EQ(machine.GetLast7FFD() & Speccy128::kLockBit, 0) << "USR 0 leaves the paging unlocked";

    // The tape goes into the machine there is, without auto-start.
    m_host.m_autoLoad = false;
    ASSERT_EQ(m_host.Deck().LoadTape(lumo::test::MemorySource(RemProgramTap(), L"rem.tap"), true), LS_OK);
    ASSERT_EQ(&Spectrum(), &machine);
    std::string command = "LOAD \"\"";
    if (c.autoStartCommand) {
        const std::optional<std::string> autoStart = machine.GetTapeLoadCommand(m_host.Deck());
        ASSERT_TRUE(autoStart);
        command = *autoStart;
    }
    EXPECT_EQ(command, "LOAD \"\"");
    ASSERT_TRUE(lumo::test::TypeCommand(machine, command, 900, 0));
    m_host.Deck().Play();

    // About 5 s of tape; then the ROM's report.
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 50 * 10, [&] { return Shows("0 OK, 0:1"); }), 50 * 10)
        << "the typed command did not load the tape";
    std::vector<ListingLine> lines;
    ASSERT_EQ(machine.DumpBASIC(lines), LS_OK);
    EXPECT_EQ(lines, (std::vector<ListingLine>{{10, "  10 REM loaded"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Models, Basic48AfterUsr0,
    ::testing::Values(Basic48Case{"Spectrum128Typed", MACHINE_ZXSPECTRUM128, k128Roms, "128 BASIC",
                                  "1982 Sinclair Research Ltd", false},
                      Basic48Case{"Spectrum128AutoStartCommand", MACHINE_ZXSPECTRUM128, k128Roms, "128 BASIC",
                                  "1982 Sinclair Research Ltd", true},
                      Basic48Case{"Plus3Typed", MACHINE_ZXSPECTRUMPLUS3, kPlus3Roms, "+3 BASIC", "1982 Amstrad", false},
                      Basic48Case{"Plus3AutoStartCommand", MACHINE_ZXSPECTRUMPLUS3, kPlus3Roms, "+3 BASIC",
                                  "1982 Amstrad", true}),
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
    host.m_factory = ConstructMachine;
    auto& machine = static_cast<Speccy&>(*host.SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM48));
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
