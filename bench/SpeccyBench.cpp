// What one emulated 48K frame costs: the ROM idling in BASIC's keyboard loop (the
// copyright screen, interrupts on), a program that fills the screen with contended
// writes while it changes the border colour, so that contention, beam tracking and the
// border list all run, and z80full, a busy CPU test that prints its results through the
// ROM. Each reports emulated frames per second and how many times real time (50 frames
// a second) that is; the target is 100 times real time. A frame must allocate nothing
// once the machine is running: the "allocations" counter has to stay at 0.
#include <filesystem>
#include <optional>

#include <benchmark/benchmark.h>

#include "AllocationCount.h"
#include "emulation/MachineFactory.h"
#include "emulation/TestMachine.h"
#include "emulation/z80/Z80TestSuiteSupport.h"
#include "emulation/Speccy48.h"
#include "foundation/Settings.h"
#include "foundation/FsPath.h"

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

constexpr double kRealTimeFramesPerSecond = 50.0;

void RunFrames(benchmark::State& state, Speccy48& machine)
{
    // Warm up: the border list and the audio frames reach their working size.
    for (int i = 0; i < 5; ++i) machine.RunFrame();
    const int64_t allocationsBefore = lumo::bench::AllocationCount();
    for (auto _ : state) {
        machine.RunFrame();
        benchmark::DoNotOptimize(machine.GetDisplay()->lines.data());
    }
    state.counters["allocations"] = static_cast<double>(lumo::bench::AllocationCount() - allocationsBefore);
    const auto frames = static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter(frames / kRealTimeFramesPerSecond, benchmark::Counter::kIsRate);
}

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

constexpr int kBootFrames = 150;         // to the copyright message
constexpr uint16_t kScrollCount = 23692; // SCR_CT

void BM_Speccy48IdleInBasic(benchmark::State& state)
{
    if (!UseSharedRom(state)) return;
    lumo::test::FakeHost host;
    auto machineOwner = CreateModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host);
    Speccy48& machine = *machineOwner;
    machine.PowerOn();
    for (int i = 0; i < kBootFrames; ++i) machine.RunFrame();
    RunFrames(state, machine);
}
BENCHMARK(BM_Speccy48IdleInBasic)->Unit(benchmark::kMicrosecond);

void BM_Speccy48ScreenAndBorder(benchmark::State& state)
{
    lumo::test::FakeHost host;
    auto machineOwner = CreateModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host);
    Speccy48& machine = *machineOwner;
    machine.PowerOn();
    uint16_t address = 0x8000;
    for (uint8_t byte : kScreenProgram) machine.WriteByte(address++, byte);
    machine.Cpu().m_pc = 0x8000;
    RunFrames(state, machine);
}
BENCHMARK(BM_Speccy48ScreenAndBorder)->Unit(benchmark::kMicrosecond);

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
    auto machineOwner = CreateModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host);
    Speccy48& machine = *machineOwner;
    machine.PowerOn();
    for (int i = 0; i < kBootFrames; ++i) machine.RunFrame();
    uint16_t address = code->address;
    for (uint8_t byte : code->bytes) machine.WriteByte(address++, byte);
    machine.Cpu().m_pc = code->address;
    // The results fill several screens; a full scroll count, as POKE 23692,255 gives,
    // lets the ROM scroll 255 lines, more than the program prints, without stopping at
    // "scroll?" for a key.
    machine.WriteByte(kScrollCount, 0xFF);
    RunFrames(state, machine);
}
BENCHMARK(BM_Speccy48Z80Full)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
