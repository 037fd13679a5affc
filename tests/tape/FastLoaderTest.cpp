// The Spectrum's fast loader on the real 48K ROM. Flash loading: pasmo's tape of a
// program loads in a few frames and leaves memory and registers at the program's start
// as the real-time load does. Edge-reader detection: a loader of its own (the ROM's
// LD-BYTES at other addresses, assembled with pasmo) is confirmed at its eighth
// counting pass, resumes the paused tape, loads a turbo block through it, and the tape
// pauses again once the program polls the keyboard instead.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "emulation/MachineFactory.h"
#include "emulation/SpeccyTestSupport.h"
#include "foundation/FileUtils.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::Bytes;
using lumo::test::Join;
using lumo::test::Le16;
using lumo::test::Le24;
using lumo::test::SpeccySettingsGuard;
using std::filesystem::path;

constexpr uint16_t kProgramStart = 0x8000;

class FastLoader48 : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        m_rom = lumo::test::SharedDir() / "roms" / "48.rom";
        SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, m_rom);
        m_host.m_factory = ConstructMachine;
    }

    // pasmo's tape of the screen pattern program (BASIC loader and code).
    static std::optional<path> PatternTap(const lumo::test::TempFolder& folder)
    {
        const path tap = folder / "pattern.tap";
        const path source = lumo::test::FixturesDir() / "tape" / "screen_pattern.asm";
        if (!lumo::test::ToolOutput("pasmo --tapbas '" + source.string() + "' '" + tap.string() + "'")) return std::nullopt;
        return tap;
    }

    SpeccySettingsGuard m_roms;
    lumo::test::TapeTestHost m_host;
    path m_rom;
};

// What a load leaves at the program's first instruction: the memory from 0x4000 and the
// registers by name (R counts the time each load took).
struct ProgramStart {
    int frames = 0;
    std::vector<uint8_t> memory;
    std::vector<std::pair<std::string, uint32_t>> registers;
};

std::vector<std::pair<std::string, uint32_t>> RegistersOf(const zude80::Z80& cpu)
{
    return {{"AF", cpu.m_af},         {"BC", cpu.m_bc},         {"DE", cpu.m_de},         {"HL", cpu.m_hl},
            {"IX", cpu.m_ix},         {"IY", cpu.m_iy},         {"SP", cpu.m_sp},         {"AF'", cpu.m_afAlt},
            {"BC'", cpu.m_bcAlt},     {"DE'", cpu.m_deAlt},     {"HL'", cpu.m_hlAlt},     {"I", cpu.m_i},
            {"IM", cpu.m_im},         {"IFF1", cpu.m_iff1},     {"IFF2", cpu.m_iff2}};
}

// Loads pasmo's tape by auto-start and stops at the program's first instruction.
ProgramStart LoadToProgramStart(lumo::test::TapeTestHost& host, const path& tap, bool flashLoad)
{
    host.m_flashLoad = flashLoad;
    ProgramStart start;
    EXPECT_EQ(host.Deck().LoadTape(std::make_shared<DataSource>(tap.string()), true), LS_OK);
    Machine& machine = host.GetMachineRef();
    Breakpoint atStart;
    atStart.type = BreakpointType::kOpRead;
    atStart.address = PagedAddress{kProgramStart, PagedAddress::kNoPage, PagedAddress::kNoPage};
    machine.ReadPagedByte(atStart.address); // the RAM page mapped there
    machine.AddBreakpoint(atStart);
    while (start.frames < 50 * 30 && machine.RunFrame()) ++start.frames;
    EXPECT_EQ(machine.GetZ80()->m_pc, kProgramStart);
    for (uint32_t address = 0x4000; address < 0x10000; ++address) {
        start.memory.push_back(machine.ReadByte(static_cast<uint16_t>(address)));
    }
    start.registers = RegistersOf(*machine.GetZ80());
    return start;
}

TEST_F(FastLoader48, FlashLoadLeavesWhatTheRealTimeLoadLeaves)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    LUMO_REQUIRE_TOOL("pasmo");
    lumo::test::TempFolder folder;
    const std::optional<path> tap = PatternTap(folder);
    ASSERT_TRUE(tap);
    GetSettings().TapeAutoStopStart = false;

    const ProgramStart realTime = LoadToProgramStart(m_host, *tap, false);
    const ProgramStart flash = LoadToProgramStart(m_host, *tap, true);
    // The real-time load waits 4 s for the tape and plays about 17 s of it; the flash
    // load needs only the time the ROM takes to type and run the BASIC loader.
    EXPECT_GT(realTime.frames, 50 * 21);
    EXPECT_LT(flash.frames, 150) << "the flash load took " << flash.frames << " frames";
    RecordProperty("RealTimeFrames", realTime.frames);
    RecordProperty("FlashLoadFrames", flash.frames);

    // What the two loads may leave differently: the system variables the keyboard
    // interrupt counts in time (KSTATE, FRAMES), and the dead bytes below the two stacks
    // the BASIC loader ran on (under SP, and under the UDGs before its CLEAR), where the
    // ROM's edge routines left their return addresses in real time.
    const uint32_t sp = realTime.registers[6].second;
    const uint32_t udg = realTime.memory[23675 - 0x4000] | realTime.memory[23676 - 0x4000] << 8;
    const auto mayDiffer = [&](uint32_t address) {
        return (address >= 23552 && address < 23560) || (address >= 23672 && address < 23675) ||
               (address >= sp - 32 && address < sp) || (address >= udg - 32 && address < udg);
    };
    ASSERT_EQ(flash.memory.size(), realTime.memory.size());
    for (size_t i = 0; i < realTime.memory.size(); ++i) {
        if (mayDiffer(static_cast<uint32_t>(0x4000 + i))) continue;
        EXPECT_EQ(flash.memory[i], realTime.memory[i]) << "at " << 0x4000 + i;
    }
    // The ROM's byte loop leaves in AF' what its flag step made of C, the edge state;
    // the flash load touches no register but those its byte loop returns, so AF'
    // keeps the flag byte and LOAD's carry it was given.
    std::vector<std::pair<std::string, uint32_t>> realRegisters = realTime.registers;
    std::vector<std::pair<std::string, uint32_t>> flashRegisters = flash.registers;
    ASSERT_EQ(flashRegisters[7].first, "AF'");
    EXPECT_EQ(flashRegisters[7].second >> 8, 0xFFu);
    EXPECT_EQ(flashRegisters[7].second & 0x01, 0x01u);
    realRegisters.erase(realRegisters.begin() + 7);
    flashRegisters.erase(flashRegisters.begin() + 7);
    EXPECT_EQ(flashRegisters, realRegisters);
}

// The data block the loader of its own asks for: flag 0xFF, 256 bytes, checksum; as a
// TZX turbo block whose pulses are a little shorter than the ROM's.
Bytes TurboDataBlock(const Bytes& payload)
{
    Bytes block{0xFF};
    block.insert(block.end(), payload.begin(), payload.end());
    uint8_t checksum = 0;
    for (uint8_t byte : block) checksum ^= byte;
    block.push_back(checksum);
    return lumo::test::Tzx({Join({{0x11}, Le16(2100), Le16(640), Le16(700), Le16(800), Le16(1600), Le16(3224), {8},
                                  Le16(1000), Le24(static_cast<uint32_t>(block.size())), block})});
}

TEST_F(FastLoader48, LoaderOfItsOwnIsConfirmedAndLoadsTheTurboBlock)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    LUMO_REQUIRE_TOOL("pasmo");
    lumo::test::TempFolder folder;
    const path binary = folder / "edge_loader.bin";
    const path source = lumo::test::FixturesDir() / "tape" / "edge_loader.asm";
    ASSERT_TRUE(lumo::test::ToolOutput("pasmo '" + source.string() + "' '" + binary.string() + "'"));
    std::vector<uint8_t> code;
    ASSERT_TRUE(utils::ReadFileBytes(binary.wstring(), code));
    Bytes payload;
    for (int i = 0; i < 256; ++i) payload.push_back(static_cast<uint8_t>(i * 7 + 3));
    const path tzx = folder / "turbo.tzx";
    ASSERT_TRUE(utils::WriteFileBytes(tzx.wstring(), TurboDataBlock(payload)));

    Settings& settings = GetSettings();
    settings.TapeAutoStopStart = true;
    settings.TapeEdgeDetection = true;
    auto& machine = static_cast<Speccy&>(*m_host.SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM48));
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 200, [] { return false; }), 201);
    ASSERT_EQ(m_host.Deck().LoadTape(std::make_shared<DataSource>(tzx.string()), false), LS_OK);
    // Inserted as auto-start leaves it: playing, held before its first pulse.
    CassettePlayer& deck = m_host.Deck();
    deck.Play();
    deck.Pause();
    for (size_t i = 0; i < code.size(); ++i) machine.WriteByte(static_cast<uint16_t>(kProgramStart + i), code[i]);
    machine.Cpu().m_pc = kProgramStart;
    machine.Cpu().m_halted = 0;
    // Stepped one instruction at a time, the machine fires no events: the frame's
    // interrupt would stay requested, so it starts with interrupts off as it goes on.
    machine.Cpu().m_iff1 = machine.Cpu().m_iff2 = 0;

    // The sampler's IN at 0x810A: evaluated from its first read, confirmed at the ninth.
    constexpr uint16_t kSamplerIn = 0x810A;
    int reads = 0;
    for (int steps = 0; steps < 100000 && machine.GetFastLoader().GetState() != FastLoader::EdgeReaderState::Confirmed;
         ++steps) {
        if (machine.Cpu().m_pc == kSamplerIn) ++reads;
        machine.Step();
        if (reads == 1) {
            EXPECT_TRUE(deck.IsPaused());
        }
    }
    EXPECT_EQ(machine.GetFastLoader().GetCandidate(), kSamplerIn) << "PC " << machine.Cpu().m_pc;
    EXPECT_EQ(reads, 9);
    EXPECT_FALSE(deck.IsPaused());

    // The block loads; then the keyboard loop is rejected and the tape paused again.
    constexpr uint16_t kIdleLoop = 0x8014;
    const auto polling = [&] { return machine.Cpu().m_pc >= kIdleLoop && machine.Cpu().m_pc < kIdleLoop + 4; };
    machine.WriteByte(39999, 0xAA);
    EXPECT_LE(lumo::test::RunFramesUntil(machine, 50 * 10, polling), 50 * 10);
    EXPECT_EQ(machine.ReadByte(39999), 1) << "the loader reported an error";
    for (size_t i = 0; i < payload.size(); ++i) {
        ASSERT_EQ(machine.ReadByte(static_cast<uint16_t>(40000 + i)), payload[i]) << "byte " << i;
    }
    EXPECT_LE(lumo::test::RunFramesUntil(machine, 10, [&] { return deck.IsPaused(); }), 10);
    EXPECT_EQ(machine.GetFastLoader().GetState(), FastLoader::EdgeReaderState::None);
}

// ---- Flash loading, request by request --------------------------------------------------

// The ROM's request as LD-BYTES makes it, stopped at its sampler's IN.
struct FlashCase {
    const char* name;
    Bytes block;         // the tape's first block (flag, bytes, checksum)
    uint8_t expectedFlag;
    bool load;           // else VERIFY
    uint16_t length;     // DE
    Bytes inMemory;      // at 0x8000 before the request
    bool flashLoaded;
    uint16_t ix = 0;     // after the flash load
    uint16_t de = 0;
    uint16_t hl = 0;
    Bytes memoryAfter = {};
};

class FlashLoad : public FastLoader48, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashLoad, AnswersTheRomsRequest)
{
    const FlashCase& c = GetParam();
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    m_host.m_flashLoad = true;
    auto& machine = static_cast<Speccy&>(*m_host.SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM48));
    const Bytes tap = Join({Le16(static_cast<uint32_t>(c.block.size())), c.block, Le16(2), {0xFF, 0xFF}});
    ASSERT_EQ(m_host.Deck().LoadTape(lumo::test::MemorySource(tap, L"request.tap"), false), LS_OK);
    m_host.Deck().Play();

    zude80::Z80& cpu = machine.Cpu();
    for (size_t i = 0; i < c.inMemory.size(); ++i) machine.WriteByte(static_cast<uint16_t>(0x8000 + i), c.inMemory[i]);
    cpu.m_afAlt = static_cast<uint16_t>(c.expectedFlag << 8 | (c.load ? 0x01 : 0x00));
    cpu.m_ix = 0x8000;
    cpu.m_de = c.length;
    cpu.m_hl = 0x1234;
    cpu.m_sp = 0x9000;
    machine.WriteByte(0x9000, 0x6F);
    machine.WriteByte(0x9001, 0x05);
    cpu.m_pc = 0x05F1;
    cpu.m_iff1 = cpu.m_iff2 = 0;
    machine.Step();

    if (!c.flashLoaded) {
        EXPECT_EQ(cpu.m_pc, 0x05F3);
        EXPECT_EQ(cpu.m_sp, 0x9000);
        EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 0u);
        return;
    }
    EXPECT_EQ(cpu.m_pc, 0x05DF);
    EXPECT_EQ(cpu.m_sp, 0x9002);
    EXPECT_EQ(cpu.m_ix, c.ix);
    EXPECT_EQ(cpu.m_de, c.de);
    EXPECT_EQ(cpu.m_hl, c.hl);
    EXPECT_EQ(cpu.m_af >> 8, c.hl >> 8) << "the IN leaves the parity in A";
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
    for (size_t i = 0; i < c.memoryAfter.size(); ++i) {
        EXPECT_EQ(machine.ReadByte(static_cast<uint16_t>(0x8000 + i)), c.memoryAfter[i]) << "at " << i;
    }
}

// A header block: flag 0, 17 bytes, checksum.
Bytes HeaderBlock()
{
    Bytes block{0x00, 0x03, 'p', 'a', 't', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x64, 0x00, 0x00, 0x80, 0x00, 0x80};
    uint8_t checksum = 0;
    for (uint8_t byte : block) checksum ^= byte;
    block.push_back(checksum);
    return block;
}

// Its 17 bytes, without flag and checksum.
Bytes HeaderBytes()
{
    const Bytes block = HeaderBlock();
    return Bytes(block.begin() + 1, block.end() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FlashLoad,
    ::testing::Values(
        FlashCase{"HeaderLoadsWhole", HeaderBlock(), 0x00, true, 17, {}, true, 0x8011, 0, 0x0080, HeaderBytes()},
        // The third byte differs: IX stops at it, DE still counts it, L holds the tape's
        // byte and H the parity of the flag and the two bytes before it.
        FlashCase{"VerifyStopsAtTheFirstDifference", HeaderBlock(), 0x00, false, 17,
                  {0x03, 'p', 'X', 't'}, true, 0x8002, 15, static_cast<uint16_t>((0x00 ^ 0x03 ^ 'p') << 8 | 'a'),
                  {0x03, 'p', 'X', 't'}},
        FlashCase{"VerifyOfEqualBytesEndsWithNoParity", HeaderBlock(), 0x00, false, 17, HeaderBytes(), true, 0x8011, 0,
                  0x0080, HeaderBytes()},
        FlashCase{"NoBytesForAFlagAndChecksum", {0xFF, 0x12}, 0xFF, true, 0, {0x55}, true, 0x8000, 0,
                  (0xFF ^ 0x12) << 8, {0x55}},
        FlashCase{"AnotherFlagIsNotLoaded", HeaderBlock(), 0xFF, true, 17, {}, false},
        FlashCase{"AnotherLengthIsNotLoaded", HeaderBlock(), 0x00, true, 16, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Edge-reader detection, read by read ------------------------------------------------

class EdgeDetection : public FastLoader48 {
protected:
    // A 48K with a tape playing and a read site at `site`: IN A,(0xFE) there (the ROM
    // has one at 0x05F1), in RAM followed by a jump back.
    Speccy& Start(uint16_t site)
    {
        Settings& settings = GetSettings();
        settings.TapeEdgeDetection = true;
        settings.TapeAutoStopStart = false;
        settings.TapeLogLevel = 3;
        auto& machine = static_cast<Speccy&>(*m_host.SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM48));
        InsertTape();
        uint16_t address = kProgramStart;
        for (uint8_t byte : {0xDB, 0xFE, 0x18, 0xFC}) machine.WriteByte(address++, byte);
        machine.WriteByte(kIdle, 0x18); // JR $
        machine.WriteByte(kIdle + 1, 0xFE);
        machine.Cpu().m_iff1 = machine.Cpu().m_iff2 = 0;
        m_site = site;
        return machine;
    }

    void InsertTape()
    {
        const Bytes tap = Join({Le16(3), {0xFF, 0x01, 0xFE}});
        ASSERT_EQ(m_host.Deck().LoadTape(lumo::test::MemorySource(tap, L"edges.tap"), false), LS_OK);
        m_host.Deck().Play();
    }

    // One read at the site, at least `gap` T-states after the last, with A and B as given.
    void Read(Speccy& machine, uint8_t a, uint8_t b, uint32_t gap = 40)
    {
        zude80::Z80& cpu = machine.Cpu();
        cpu.m_pc = kIdle;
        machine.ExecuteFor(gap);
        cpu.m_pc = m_site;
        cpu.m_af = static_cast<uint16_t>(a << 8 | (cpu.m_af & 0xFF));
        cpu.m_bc = static_cast<uint16_t>(b << 8 | (cpu.m_bc & 0xFF));
        machine.Step();
    }

    // The loader's lines, without the CPU dump that level 3 adds and the times.
    std::vector<std::string> LoaderLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : m_log.Texts()) {
            if (text.rfind("[SFLD] ", 0) != 0) continue;
            const std::string line = text.substr(7);
            lines.push_back(line.substr(0, line.find(" (Total TS: ")));
        }
        return lines;
    }

    static constexpr uint16_t kIdle = 0x9000;
    lumo::test::LogCapture m_log;
    uint16_t m_site = 0;
};

TEST_F(EdgeDetection, SiteThatChangesAIsRememberedUntilAnotherTape)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Speccy& machine = Start(kProgramStart);
    Read(machine, 0x7F, 0);
    Read(machine, 0x7E, 1);
    Read(machine, 0x7F, 2);
    Read(machine, 0x7F, 3);
    EXPECT_EQ(LoaderLines(), (std::vector<std::string>{
                                 "Resetting edge-detection due to the tape changing",
                                 "Evaluating new candidate at $8000",
                                 "Continuing to evaluate read at $8000. Pass 0",
                                 "Read at $8000 failed - The A register has changed since last time",
                                 "Stopping tape on read at $8000",
                                 "Discarding failed candidate at $8000"}));

    m_log.Clear();
    InsertTape();
    Read(machine, 0x7F, 4);
    EXPECT_EQ(LoaderLines(), (std::vector<std::string>{"Resetting edge-detection due to the tape changing",
                                                       "Evaluating new candidate at $8000"}));
}

// The ROM's LD-BYTES entered while edges arrive: its sampler, confirmed for the block
// before, times its first edge and waits, so that between two reads no register counted
// by one. The site fails that window but is not remembered: its next read is evaluated
// afresh and confirmed again.
TEST_F(EdgeDetection, ConfirmedSiteIsNotRememberedAsFailed)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    Speccy& machine = Start(kProgramStart);
    constexpr uint16_t kOtherSite = 0x8100; // IN A,(0xFE) there too
    machine.WriteByte(kOtherSite, 0xDB);
    machine.WriteByte(kOtherSite + 1, 0xFE);
    for (uint8_t b = 0; b < 9; ++b) Read(machine, 0x7F, b);
    ASSERT_EQ(machine.GetFastLoader().GetState(), FastLoader::EdgeReaderState::Confirmed);

    m_site = kOtherSite;
    Read(machine, 0x7F, 0);
    m_site = kProgramStart;
    m_log.Clear();
    Read(machine, 0x7F, 0x01);
    Read(machine, 0x7F, 0x03);
    Read(machine, 0x7F, 0x04);
    EXPECT_EQ(LoaderLines(), (std::vector<std::string>{"Evaluating new candidate at $8000",
                                                       "Continuing to evaluate read at $8000. Pass 0",
                                                       "Read at $8000 failed - no registers incrementing or decrementing",
                                                       "Stopping tape on read at $8000",
                                                       "Evaluating new candidate at $8000"}));
    for (uint8_t b = 5; b < 13; ++b) Read(machine, 0x7F, b);
    EXPECT_EQ(machine.GetFastLoader().GetState(), FastLoader::EdgeReaderState::Confirmed);
}

TEST_F(EdgeDetection, SlowReadsFailExceptAtTheRomsSampler)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    for (const uint16_t site : {uint16_t{0x05F1}, kProgramStart}) {
        SCOPED_TRACE(site);
        Speccy& machine = Start(site);
        m_log.Clear();
        Read(machine, 0x7F, 0);
        Read(machine, 0x7F, 1, 1000);
        const bool romSampler = site == 0x05F1;
        EXPECT_EQ(machine.GetFastLoader().GetState(),
                  romSampler ? FastLoader::EdgeReaderState::Evaluating : FastLoader::EdgeReaderState::None);
        // Rejected for its timing alone, the site is evaluated afresh at its next read.
        Read(machine, 0x7F, 2);
        EXPECT_EQ(machine.GetFastLoader().GetCandidate(), site);
        const std::vector<std::string> lines = LoaderLines();
        const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("failed - delta since last EAR read: ") != std::string::npos;
        });
        EXPECT_EQ(failed != lines.end(), !romSampler) << ::testing::PrintToString(lines);
        if (!romSampler) {
            EXPECT_EQ(failed->rfind("Read at $8000 failed - delta since last EAR read: 10", 0), 0u) << *failed;
            EXPECT_TRUE(failed->ends_with(" >= 128")) << *failed;
            EXPECT_EQ(lines.back(), "Evaluating new candidate at $8000");
        }
    }
}

} // namespace
