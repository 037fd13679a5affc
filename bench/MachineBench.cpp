// What the machine framework costs per emulated frame beside the CPU's own work: the
// same program runs for one frame of 69,888 T-states on a bare CPU over a flat 64 KB
// array, on the minimal test machine's CPU alone (memory through the 1 KB page tables),
// and through the machine's frame loop (page tables, event scheduler, the frame start,
// INT and frame end events and the audio frames of two beepers). The last two should
// differ by little; the gap to the first is the page tables' share.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "emulation/z80/FlatBusZ80.h"
#include "emulation/TestMachine.h"

namespace {

constexpr uint32_t kFrame = lumo::test::TestMachine::kFrameLength;

// A block copy, a loop of reads and arithmetic, and an OUT to the speaker each turn.
constexpr uint8_t kProgram[] = {
    0xF3,             // 8000  di
    0x21, 0x00, 0x90, // 8001  ld hl,0x9000
    0x11, 0x00, 0xA0, // 8004  ld de,0xA000
    0x01, 0x00, 0x01, // 8007  ld bc,0x0100
    0xED, 0xB0,       // 800A  ldir
    0x06, 0x40,       // 800C  ld b,0x40
    0x7E,             // 800E  ld a,(hl)
    0x86,             // 800F  add a,(hl)
    0x23,             // 8010  inc hl
    0x10, 0xFB,       // 8011  djnz 0x800E
    0xD3, 0xFE,       // 8013  out (0xFE),a
    0x18, 0xEA,       // 8015  jr 0x8001
};

template <typename Write>
void LoadProgram(Write write)
{
    for (uint16_t i = 0; i < sizeof(kProgram); ++i) write(static_cast<uint16_t>(0x8000 + i), kProgram[i]);
}

void BareCpuFrame(benchmark::State& state)
{
    zude80::test::FlatBusZ80 cpu;
    LoadProgram([&](uint16_t address, uint8_t value) { cpu.m_memory[address] = value; });
    cpu.m_pc = 0x8000;
    for (auto _ : state) {
        cpu.m_tstates = 0;
        cpu.Run(kFrame);
        benchmark::DoNotOptimize(cpu.m_af);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BareCpuFrame)->Unit(benchmark::kMicrosecond);

class BenchMachine {
public:
    BenchMachine()
    {
        m_machine.PowerOn();
        LoadProgram([&](uint16_t address, uint8_t value) { m_machine.WriteByte(address, value); });
        m_machine.Cpu().m_pc = 0x8000;
    }

    lumo::test::FakeHost m_host;
    lumo::test::TestMachine m_machine{&m_host};
};

void PagedCpuFrame(benchmark::State& state)
{
    BenchMachine bench;
    zude80::Z80& cpu = bench.m_machine.Cpu();
    for (auto _ : state) {
        cpu.m_tstates = 0;
        cpu.Run(kFrame);
        benchmark::DoNotOptimize(cpu.m_af);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(PagedCpuFrame)->Unit(benchmark::kMicrosecond);

void MachineFrame(benchmark::State& state)
{
    BenchMachine bench;
    for (auto _ : state) {
        bool complete = bench.m_machine.RunFrame();
        benchmark::DoNotOptimize(complete);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["tstates_per_frame"] =
        static_cast<double>(bench.m_machine.GetTotalTstates()) / static_cast<double>(state.iterations());
}
BENCHMARK(MachineFrame)->Unit(benchmark::kMicrosecond);

// A frame whose CPU only steps through HALT: mostly the events, the audio frames and
// the loop around them.
void FrameOverheadOnly(benchmark::State& state)
{
    BenchMachine bench;
    bench.m_machine.WriteByte(0x8000, 0x76); // halt
    for (auto _ : state) {
        bool complete = bench.m_machine.RunFrame();
        benchmark::DoNotOptimize(complete);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(FrameOverheadOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
