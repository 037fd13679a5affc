// What one emulated frame of the machines without a video chip costs, each idling in
// its ROM's editor: the ZX81 drawing its picture from display-file fetches with an NMI
// every 207 T-states, and the Jupiter ACE redrawing its picture at frame end. Each
// reports emulated frames per second and how many times real time that is (the target
// is 150 times); a frame must allocate nothing once the machine is running: the
// "allocations" counter has to stay at 0.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "FrameBench.h"
#include "emulation/MachineFactory.h"
#include "emulation/TestMachine.h"
#include "emulation/Jupiter.h"
#include "emulation/ZX81.h"
#include "foundation/Settings.h"
#include "foundation/FsPath.h"

namespace {

// Points the ROM cache at the shared image; false when it is missing.
bool UseSharedRom(RomId id, const char* fileName)
{
    const std::filesystem::path rom = std::filesystem::path(LUMO_SHARED_DIR) / "roms" / fileName;
    std::error_code error;
    if (!std::filesystem::exists(rom, error)) return false;
    RomSetting& setting = GetSettings().romSettings[id];
    setting.romFile = platform::FromFsPath(rom);
    setting.useRom = true;
    return true;
}

// Past the ROM's RAM test and start-up, so that the editor idles.
constexpr int kWarmUpFrames = 300;

void BM_ZX81IdleInBasic(benchmark::State& state)
{
    if (!UseSharedRom(ROM_ZX81, "zx81.rom")) {
        state.SkipWithError("the ZX81 ROM is not in the shared folder");
        return;
    }
    lumo::test::FakeHost host;
    auto machineOwner = ConstructModel<ZX81>(MACHINE_ZX81, &host, MachineConfig::From(GetSettings()));
    ZX81& machine = *machineOwner;
    lumo::bench::RunFrames(state, machine, kWarmUpFrames);
}
BENCHMARK(BM_ZX81IdleInBasic)->Unit(benchmark::kMicrosecond);

void BM_JupiterIdleInForth(benchmark::State& state)
{
    if (!UseSharedRom(ROM_JUPITERACE, "ace.rom")) {
        state.SkipWithError("the Jupiter ACE ROM is not in the shared folder");
        return;
    }
    lumo::test::FakeHost host;
    auto machineOwner = ConstructModel<Jupiter>(MACHINE_JUPITERACE, &host, MachineConfig::From(GetSettings()));
    Jupiter& machine = *machineOwner;
    lumo::bench::RunFrames(state, machine, kWarmUpFrames);
}
BENCHMARK(BM_JupiterIdleInForth)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
