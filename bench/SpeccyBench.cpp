// What one emulated Spectrum frame costs. On the 48K: the ROM idling in BASIC's
// keyboard loop (the copyright screen, interrupts on), a program that fills the screen
// with contended writes while it changes the border colour, so that contention, beam
// tracking and the border list all run, z80full, a busy CPU test that prints its
// results through the ROM, the ROM loading a tape in real time from the cassette deck,
// and a program that waits in HALT for each interrupt. On the 128 and the +3 (with its
// disk motor running): a program that keeps all three AY channels, noise and envelope
// sounding while it retunes them, pages a new RAM page in at 0xC000 and copies the
// screen into it on every turn. Each reports emulated frames per second and how many
// times real time that is; the targets are 250 times real time on the 48K and 150 on
// the others. A frame must allocate nothing once the machine is running: the
// "allocations" counter has to stay at 0. The tape frame also reports its
// edges, so that its extra cost over the idle frame can be put per edge (a few hundred
// nanoseconds at most).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "FrameBench.h"
#include "emulation/MachineFactory.h"
#include "emulation/TestMachine.h"
#include "emulation/z80/Z80TestSuiteSupport.h"
#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/Settings.h"
#include "foundation/FsPath.h"
#include "tape/CassettePlayer.h"
#include "tape/ForwardingTapeDeck.h"
#include "tape/QuietTapeHost.h"

namespace {

// Fills the screen and attributes from a counter while the border follows it.
constexpr uint8_t kScreenProgram[] = {
    0x21, 0x00, 0x40, // 8000  ld hl,0x4000
    0x01, 0x00, 0x1B, // 8003  ld bc,0x1B00
    0x7D,             // 8006  ld a,l
    0xAA,             // 8007  xor d
    0x77,             // 8008  ld (hl),a
    0xD3, 0xFE,       // 8009  out (0xFE),a
    0x23,             // 800B  inc hl
    0x0B,             // 800C  dec bc
    0x78,             // 800D  ld a,b
    0xB1,             // 800E  or c
    0x20, 0xF5,       // 800F  jr nz,0x8006
    0x14,             // 8011  inc d
    0x18, 0xEC,       // 8012  jr 0x8000
};

// Sets the AY's registers from a table, then on every turn retunes channel A and the
// noise from a counter, pages RAM page (counter AND 7) in at 0xC000 (the 48 BASIC ROM
// staying in), and copies 256 bytes of the screen into its upper half (which is not
// this program's when page 2 comes in there).
constexpr uint8_t kAyProgram[] = {
    0xF3,             // 8000  di
    0x21, 0x40, 0x80, // 8001  ld hl,registers
    0xAF,             // 8004  xor a
    0x01, 0xFD, 0xFF, // 8005  select: ld bc,0xFFFD
    0xED, 0x79,       // 8008  out (c),a
    0x06, 0xBF,       // 800A  ld b,0xBF
    0xED, 0xA3,       // 800C  outi
    0x3C,             // 800E  inc a
    0xFE, 0x0E,       // 800F  cp 14
    0x20, 0xF2,       // 8011  jr nz,select
    0x14,             // 8013  turn: inc d
    0x3E, 0x00,       // 8014  ld a,0
    0x01, 0xFD, 0xFF, // 8016  ld bc,0xFFFD
    0xED, 0x79,       // 8019  out (c),a
    0x06, 0xBF,       // 801B  ld b,0xBF
    0xED, 0x51,       // 801D  out (c),d
    0x3E, 0x06,       // 801F  ld a,6
    0x06, 0xFF,       // 8021  ld b,0xFF
    0xED, 0x79,       // 8023  out (c),a
    0x06, 0xBF,       // 8025  ld b,0xBF
    0xED, 0x51,       // 8027  out (c),d
    0x7A,             // 8029  ld a,d
    0xE6, 0x07,       // 802A  and 7
    0xF6, 0x10,       // 802C  or 0x10
    0x01, 0xFD, 0x7F, // 802E  ld bc,0x7FFD
    0xED, 0x79,       // 8031  out (c),a
    0x21, 0x00, 0x40, // 8033  ld hl,0x4000
    0x11, 0x00, 0xE0, // 8036  ld de,0xE000
    0x01, 0x00, 0x01, // 8039  ld bc,0x0100
    0xED, 0xB0,       // 803C  ldir
    0x18, 0xD3,       // 803E  jr turn
    // 8040  registers: tones A, B and C, noise, every tone and noise on, A from the
    // envelope, B and C loud, a fast repeating envelope
    0x40, 0x01, 0x80, 0x00, 0x20, 0x01, 0x10, 0x00, 0x10, 0x0F, 0x0C, 0x00, 0x08, 0x0E,
};

// Waits in HALT for every interrupt; the ROM's handler runs once a frame.
constexpr uint8_t kHaltProgram[] = {
    0xFB,       // 8000  ei
    0x76,       // 8001  halt
    0x18, 0xFD, // 8002  jr 0x8001
};

// Warm-up: the border list and the audio frames reach their working size.
constexpr int kWarmUpFrames = 5;

std::filesystem::path SharedFile(const char* relative)
{
    return std::filesystem::path(LUMO_SHARED_DIR) / relative;
}

// Serves the shared 48K ROM to the machines; false (and the benchmark skipped) when the
// shared folder does not have it.
bool UseSharedRom(benchmark::State& state)
{
    const std::filesystem::path rom = SharedFile("roms/48.rom");
    std::error_code error;
    if (!std::filesystem::exists(rom, error)) {
        state.SkipWithError("the 48K ROM is not in the shared folder");
        return false;
    }
    RomSetting& setting = GetSettings().romSettings[ROM_ZXSPECTRUM48];
    setting.romFile = platform::FromFsPath(rom);
    setting.useRom = true;
    return true;
}

constexpr uint16_t kProgramStart = 0x8000;
constexpr int kBootFrames = 150;         // to the copyright message
constexpr uint16_t kScrollCount = 23692; // SCR_CT

void LoadProgram(Machine& machine, std::span<const uint8_t> program, uint16_t start = kProgramStart)
{
    uint16_t address = start;
    for (uint8_t byte : program) machine.WriteByte(address++, byte);
    machine.GetZ80()->m_pc = start;
}

// Measures the frames of a fresh model running `program` (none: the ROM's own loop).
// With `bootFrames` the ROM first reaches BASIC and the program goes in after; `ready`
// (when given) sets the hardware up and says whether it could.
template <typename Model>
void RunProgram(benchmark::State& state, MachineType type, std::span<const uint8_t> program, int bootFrames,
                bool (*ready)(Model&) = nullptr)
{
    lumo::test::FakeHost host;
    auto machineOwner = ConstructModel<Model>(type, &host, MachineConfig::From(GetSettings()));
    Model& machine = *machineOwner;
    machine.PowerOn();
    for (int i = 0; i < bootFrames; ++i) machine.RunFrame();
    if (ready != nullptr && !ready(machine)) {
        state.SkipWithError("the hardware could not be set up");
        return;
    }
    if (!program.empty()) LoadProgram(machine, program);
    lumo::bench::RunFrames(state, machine, kWarmUpFrames);
}

void BM_Speccy48IdleInBasic(benchmark::State& state)
{
    if (UseSharedRom(state)) RunProgram<Speccy48>(state, MACHINE_ZXSPECTRUM48, {}, kBootFrames);
}
BENCHMARK(BM_Speccy48IdleInBasic)->Unit(benchmark::kMicrosecond);

void BM_Speccy48ScreenAndBorder(benchmark::State& state)
{
    RunProgram<Speccy48>(state, MACHINE_ZXSPECTRUM48, kScreenProgram, 0);
}
BENCHMARK(BM_Speccy48ScreenAndBorder)->Unit(benchmark::kMicrosecond);

// A frame of HALT with the ROM's interrupt handler: what a game waiting for the next
// frame costs.
void BM_Speccy48HaltUntilInterrupt(benchmark::State& state)
{
    if (UseSharedRom(state)) RunProgram<Speccy48>(state, MACHINE_ZXSPECTRUM48, kHaltProgram, kBootFrames);
}
BENCHMARK(BM_Speccy48HaltUntilInterrupt)->Unit(benchmark::kMicrosecond);

// The AY program needs no ROM: it runs with interrupts off.
void BM_Speccy128AyBusy(benchmark::State& state)
{
    RunProgram<Speccy128>(state, MACHINE_ZXSPECTRUM128, kAyProgram, 0);
}
BENCHMARK(BM_Speccy128AyBusy)->Unit(benchmark::kMicrosecond);

void BM_SpeccyPlus3AyBusyMotorOn(benchmark::State& state)
{
    const auto startMotor = [](SpeccyPlus3& machine) {
        machine.WritePort(0x1FFD, SpeccyPlus3::kMotorBit);
        return (machine.GetLast1FFD() & SpeccyPlus3::kMotorBit) != 0;
    };
    RunProgram<SpeccyPlus3>(state, MACHINE_ZXSPECTRUMPLUS3, kAyProgram, 0, +startMotor);
}
BENCHMARK(BM_SpeccyPlus3AyBusyMotorOn)->Unit(benchmark::kMicrosecond);

// z80full runs for some 16,500 frames, far longer than the benchmark, so every frame
// measured is busy: the CPU tests themselves, with the ROM printing and scrolling their
// results.
void BM_Speccy48Z80Full(benchmark::State& state)
{
    if (!UseSharedRom(state)) return;
    const std::optional<lumo::test::CodeBlock> code =
        lumo::test::FindCodeBlock(lumo::test::ReadFile(SharedFile("testdata/z80/z80test/z80full.tap")));
    if (!code) {
        state.SkipWithError("z80full.tap is not in the shared folder");
        return;
    }
    lumo::test::FakeHost host;
    auto machineOwner = ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host, MachineConfig::From(GetSettings()));
    Speccy48& machine = *machineOwner;
    machine.PowerOn();
    for (int i = 0; i < kBootFrames; ++i) machine.RunFrame();
    LoadProgram(machine, code->bytes, code->address);
    // The results fill several screens; a full scroll count, as POKE 23692,255 gives,
    // lets the ROM scroll 255 lines, more than the program prints, without stopping at
    // "scroll?" for a key.
    machine.WriteByte(kScrollCount, 0xFF);
    lumo::bench::RunFrames(state, machine, kWarmUpFrames);
}
BENCHMARK(BM_Speccy48Z80Full)->Unit(benchmark::kMicrosecond);

// Passes the machine's tape events on to the deck and counts the edges.
struct EdgeCounter final : lumo::test::ForwardingTapeDeck {
    explicit EdgeCounter(CassettePlayer& deck) : deck(deck) {}
    CassettePlayer& Target() const override { return deck; }
    bool OnMachineTapeEdge(uint64_t t, bool& earHigh) override
    {
        ++edges;
        return ForwardingTapeDeck::OnMachineTapeEdge(t, earHigh);
    }
    CassettePlayer& deck;
    uint64_t edges = 0;
};

// A .tap file of one CODE header and 40,000 bytes for 25000: some four minutes of tape,
// more than a benchmark run plays.
std::vector<uint8_t> LongTap()
{
    constexpr uint16_t kStart = 25000;
    constexpr uint16_t kLength = 40000;
    std::vector<uint8_t> header = {0x00, 0x03, 'b', 'e', 'n', 'c', 'h', ' ', ' ', ' ', ' ', ' ',
                                   kLength & 0xFF, kLength >> 8, kStart & 0xFF, kStart >> 8, 0x00, 0x80, 0x00};
    std::vector<uint8_t> data(kLength + 2);
    data[0] = 0xFF;
    for (size_t i = 1; i <= kLength; ++i) data[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> file;
    for (std::vector<uint8_t>* block : {&header, &data}) {
        uint8_t checksum = 0;
        for (size_t i = 0; i + 1 < block->size(); ++i) checksum ^= (*block)[i];
        block->back() = checksum;
        file.push_back(static_cast<uint8_t>(block->size()));
        file.push_back(static_cast<uint8_t>(block->size() >> 8));
        file.insert(file.end(), block->begin(), block->end());
    }
    return file;
}

// The ROM loads the long block in real time: the frames are the loader's edge loop with
// some 55 tape edges each.
void BM_Speccy48LoadingTape(benchmark::State& state)
{
    if (!UseSharedRom(state)) return;
    lumo::test::QuietTapeHost host(MachineConfig::From(GetSettings()));
    EdgeCounter counter(host.Deck());
    host.SetDeckSeen(&counter);
    Speccy48& machine = host.Spectrum();
    machine.PowerOn();
    for (int i = 0; i < kBootFrames; ++i) machine.RunFrame();
    auto source = std::make_shared<DataSource>();
    const std::vector<uint8_t> tap = LongTap();
    source->SetMemory(ByteSpan(tap), L"bench.tap");
    if (host.Deck().LoadTape(source, false) != LS_OK || machine.QueueKeyboardCommand("LOAD \"\"CODE", true) != LS_OK) {
        state.SkipWithError("the tape did not load");
        return;
    }
    host.Deck().Play();
    // Past the header and into the data block's bits.
    for (int i = 0; i < 500; ++i) machine.RunFrame();
    const uint64_t edgesBefore = counter.edges;
    lumo::bench::RunFrames(state, machine, kWarmUpFrames);
    state.counters["edges_per_frame"] = static_cast<double>(counter.edges - edgesBefore) /
                                        static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_Speccy48LoadingTape)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
