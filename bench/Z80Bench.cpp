// Speed of the Z80 alone, in emulated T-states per second of host time, on two
// workloads: a loop with the instruction mix of typical Spectrum code, and the first
// instruction groups of zexdoc. When the z80ex library is available the same
// workloads also run through it, the whole of zexdoc runs through both in pairs, and
// the program ends with our speed as a ratio of its speed (the target is at least 2.0
// times its instruction-timed speed on the whole of zexdoc). The paired run takes a
// minute or two; --benchmark_filter=-BM_ZexdocWholePaired leaves it out.
#include "emulation/z80/FlatBusZ80.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef LUMO_HAVE_Z80EX
#include <z80ex/z80ex.h>
#endif

namespace {

using Memory = std::array<uint8_t, 0x10000>;

// Emulated time per benchmark iteration: long enough that setting up the memory
// image costs nothing measurable.
constexpr uint32_t kTstatesPerIteration = 20'000'000;

constexpr uint16_t kMixStart = 0x8000;
constexpr uint16_t kWarmBoot = 0x0000;

// The instruction mix: indexed loads and arithmetic, a table lookup, CB rotates and
// bit tests, a conditional call with stack traffic, DJNZ, a block copy and absolute
// loads and stores, looping for ever.
constexpr uint8_t kMixProgram[] = {
    0x31, 0x00, 0xF0,       // 8000  ld sp,0xF000
    0xDD, 0x21, 0x00, 0x90, // 8003  ld ix,0x9000
    0xFD, 0x21, 0x00, 0xA0, // 8007  ld iy,0xA000
    0x06, 0x00,             // 800B  outer: ld b,0
    0xDD, 0x7E, 0x00,       // 800D  inner: ld a,(ix+0)
    0xFD, 0x86, 0x01,       // 8010  add a,(iy+1)
    0xDD, 0x77, 0x00,       // 8013  ld (ix+0),a
    0xDD, 0x23,             // 8016  inc ix
    0x5F,                   // 8018  ld e,a
    0x16, 0x00,             // 8019  ld d,0
    0x21, 0x00, 0xB0,       // 801B  ld hl,0xB000
    0x19,                   // 801E  add hl,de
    0x7E,                   // 801F  ld a,(hl)
    0xA9,                   // 8020  xor c
    0x4F,                   // 8021  ld c,a
    0xCB, 0x01,             // 8022  rlc c
    0xCB, 0x5F,             // 8024  bit 3,a
    0x28, 0x03,             // 8026  jr z,skip
    0xCD, 0x80, 0x80,       // 8028  call accumulate
    0x10, 0xE0,             // 802B  skip: djnz inner
    0x21, 0x00, 0x90,       // 802D  ld hl,0x9000
    0x11, 0x00, 0xC0,       // 8030  ld de,0xC000
    0x01, 0x40, 0x00,       // 8033  ld bc,0x0040
    0xED, 0xB0,             // 8036  ldir
    0xDD, 0x21, 0x00, 0x90, // 8038  ld ix,0x9000
    0x3A, 0x00, 0xC0,       // 803C  ld a,(0xC000)
    0x3C,                   // 803F  inc a
    0x32, 0x01, 0xA0,       // 8040  ld (0xA001),a
    0xC3, 0x0B, 0x80,       // 8043  jp outer
};

constexpr uint16_t kMixSubroutine = 0x8080;
constexpr uint8_t kMixSubroutineCode[] = {
    0xC5,             // 8080  accumulate: push bc
    0xE5,             // 8081  push hl
    0x2A, 0x10, 0x90, // 8082  ld hl,(0x9010)
    0x09,             // 8085  add hl,bc
    0x22, 0x10, 0x90, // 8086  ld (0x9010),hl
    0xE1,             // 8089  pop hl
    0xC1,             // 808A  pop bc
    0xC9,             // 808B  ret
};

struct Workload {
    Memory memory{};
    uint16_t pc = 0;
    uint16_t sp = 0xFFFF;
};

Workload MixWorkload()
{
    Workload workload;
    // Deterministic data for the tables the loop reads.
    uint32_t seed = 0x12345678;
    for (uint8_t& byte : workload.memory) {
        seed = seed * 1664525 + 1013904223;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    std::copy(std::begin(kMixProgram), std::end(kMixProgram), workload.memory.begin() + kMixStart);
    std::copy(std::begin(kMixSubroutineCode), std::end(kMixSubroutineCode),
              workload.memory.begin() + kMixSubroutine);
    workload.pc = kMixStart;
    return workload;
}

// zexdoc loaded as under CP/M. Its BDOS calls only print, so the BDOS entry is a bare
// RET; the address after it is the top of memory, where the exerciser puts its stack.
// The warm boot it jumps to at the end finds DI and HALT.
bool ZexdocWorkload(Workload& workload)
{
    const std::filesystem::path path = std::filesystem::path(LUMO_SHARED_DIR) / "testdata/z80/zexdoc.com";
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (program.empty() || program.size() > 0xF000) return false;
    workload.memory.fill(0);
    std::copy(program.begin(), program.end(), workload.memory.begin() + 0x0100);
    workload.memory[kWarmBoot] = 0xF3;
    workload.memory[kWarmBoot + 1] = 0x76;
    workload.memory[0x0005] = 0xC9;
    workload.memory[0x0006] = 0x00;
    workload.memory[0x0007] = 0xFC;
    workload.pc = 0x0100;
    workload.sp = 0xFC00;
    return true;
}

// Our CPU on a flat bus handed to it whole as its fast bus, charging every cycle as a
// machine without contention does (each cycle's page is still tested for contention),
// with no adapter call before each step, run through the run loop the machines use. A
// HALT executed with interrupts off ends a run.
class FlatZ80 : public zude80::test::FlatBusZ80 {
public:
    explicit FlatZ80(const Workload& workload)
    {
        m_memory = workload.memory;
        UseFastBus();
        m_bus.beforeFetch = false;
        m_pc = workload.pc;
        m_sp = workload.sp;
    }

    void OnHalt(uint16_t) override { m_exitRequested = 1; }

    uint64_t RunFor(uint32_t tstates)
    {
        m_tstates = 0;
        Run(tstates);
        return m_tstates - m_startTstates;
    }
};

void SetSpeed(benchmark::State& state, uint64_t tstates)
{
    state.counters["Tstates/s"] = benchmark::Counter(static_cast<double>(tstates), benchmark::Counter::kIsRate);
}

void RunOurs(benchmark::State& state, const Workload& workload)
{
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cpu = std::make_unique<FlatZ80>(workload);
        state.ResumeTiming();
        total += cpu->RunFor(kTstatesPerIteration);
    }
    SetSpeed(state, total);
}

void BM_Z80_Mix(benchmark::State& state) { RunOurs(state, MixWorkload()); }
BENCHMARK(BM_Z80_Mix)->Unit(benchmark::kMillisecond);

void BM_Z80_ZexdocFirstGroups(benchmark::State& state)
{
    Workload workload;
    if (!ZexdocWorkload(workload)) {
        state.SkipWithError("zexdoc.com not found in the shared test data");
        return;
    }
    RunOurs(state, workload);
}
BENCHMARK(BM_Z80_ZexdocFirstGroups)->Unit(benchmark::kMillisecond);

#ifdef LUMO_HAVE_Z80EX
// The same workloads through z80ex, in its two ways of keeping time: by whole
// instructions (z80ex_step's result, its fastest mode), and cycle by cycle through a
// callback after every T-state, which is how an emulator built on it applies memory
// contention, and so the mode that matches what our CPU does.
enum class Z80exTiming { PerInstruction, PerTstate };

// With WatchWarmBoot::Yes the runner notes the opcode fetch from the warm boot address,
// through a read callback of its own so that the other runs pay nothing for it.
enum class WatchWarmBoot { No, Yes };

class Z80exRunner {
public:
    Z80exRunner(const Workload& workload, Z80exTiming timing, WatchWarmBoot watch = WatchWarmBoot::No)
        : m_memory(workload.memory)
    {
        m_cpu = z80ex_create(watch == WatchWarmBoot::Yes ? ReadMemoryWatchingWarmBoot : ReadMemory, this,
                             WriteMemory, this, ReadPort, this, WritePort, this, ReadIntVector, this);
        if (timing == Z80exTiming::PerTstate) z80ex_set_tstate_callback(m_cpu, CountTstate, this);
        z80ex_set_reg(m_cpu, regPC, workload.pc);
        z80ex_set_reg(m_cpu, regSP, workload.sp);
    }
    ~Z80exRunner() { z80ex_destroy(m_cpu); }
    Z80exRunner(const Z80exRunner&) = delete;
    Z80exRunner& operator=(const Z80exRunner&) = delete;

    uint64_t RunFor(uint64_t tstates)
    {
        uint64_t elapsed = 0;
        while (elapsed < tstates) elapsed += static_cast<uint64_t>(z80ex_step(m_cpu));
        benchmark::DoNotOptimize(m_tstatesSeen);
        return elapsed;
    }

    // Runs until the instruction fetched from the warm boot address has executed.
    uint64_t RunToWarmBoot()
    {
        uint64_t elapsed = 0;
        while (!m_warmBoot) elapsed += static_cast<uint64_t>(z80ex_step(m_cpu));
        return elapsed;
    }

private:
    static Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self)
    {
        return static_cast<Z80exRunner*>(self)->m_memory[address];
    }
    static Z80EX_BYTE ReadMemoryWatchingWarmBoot(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* self)
    {
        auto* runner = static_cast<Z80exRunner*>(self);
        if (m1 != 0 && address == kWarmBoot) runner->m_warmBoot = true;
        return runner->m_memory[address];
    }
    static void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self)
    {
        static_cast<Z80exRunner*>(self)->m_memory[address] = value;
    }
    static Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
    static void WritePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
    static Z80EX_BYTE ReadIntVector(Z80EX_CONTEXT*, void*) { return 0xFF; }
    static void CountTstate(Z80EX_CONTEXT*, void* self) { ++static_cast<Z80exRunner*>(self)->m_tstatesSeen; }

    Memory m_memory;
    uint64_t m_tstatesSeen = 0;
    bool m_warmBoot = false;
    Z80EX_CONTEXT* m_cpu = nullptr;
};

void RunZ80ex(benchmark::State& state, const Workload& workload, Z80exTiming timing)
{
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cpu = std::make_unique<Z80exRunner>(workload, timing);
        state.ResumeTiming();
        total += cpu->RunFor(kTstatesPerIteration);
    }
    SetSpeed(state, total);
}

void BM_Z80ex_Mix(benchmark::State& state) { RunZ80ex(state, MixWorkload(), Z80exTiming::PerInstruction); }
BENCHMARK(BM_Z80ex_Mix)->Unit(benchmark::kMillisecond);

void BM_Z80exPerTstate_Mix(benchmark::State& state) { RunZ80ex(state, MixWorkload(), Z80exTiming::PerTstate); }
BENCHMARK(BM_Z80exPerTstate_Mix)->Unit(benchmark::kMillisecond);

void RunZ80exOnZexdoc(benchmark::State& state, Z80exTiming timing)
{
    Workload workload;
    if (!ZexdocWorkload(workload)) {
        state.SkipWithError("zexdoc.com not found in the shared test data");
        return;
    }
    RunZ80ex(state, workload, timing);
}

void BM_Z80ex_ZexdocFirstGroups(benchmark::State& state) { RunZ80exOnZexdoc(state, Z80exTiming::PerInstruction); }
BENCHMARK(BM_Z80ex_ZexdocFirstGroups)->Unit(benchmark::kMillisecond);

void BM_Z80exPerTstate_ZexdocFirstGroups(benchmark::State& state) { RunZ80exOnZexdoc(state, Z80exTiming::PerTstate); }
BENCHMARK(BM_Z80exPerTstate_ZexdocFirstGroups)->Unit(benchmark::kMillisecond);

// Processor time, which a busy host does not stretch as it stretches the wall clock.
double CpuSecondsSince(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The whole of zexdoc, some 46.7 billion T-states, through our CPU and then through
// z80ex in its fastest (instruction-timed) mode: each iteration is one such pair, so
// the two speeds of a pair meet the same load on the host; each is timed in processor
// time, so that their ratio holds even where the host is busy. With repetitions the
// median ratio stands for the pairs.
void BM_ZexdocWholePaired(benchmark::State& state)
{
    Workload workload;
    if (!ZexdocWorkload(workload)) {
        state.SkipWithError("zexdoc.com not found in the shared test data");
        return;
    }
    constexpr uint64_t kBudget = 100'000'000'000ULL;
    double ourSpeed = 0;
    double theirSpeed = 0;
    for (auto _ : state) {
        auto ours = std::make_unique<FlatZ80>(workload);
        std::clock_t start = std::clock();
        if (!ours->RunUntilExit(kBudget)) {
            state.SkipWithError("our CPU did not reach the warm boot");
            return;
        }
        ourSpeed = static_cast<double>(ours->m_elapsedTstates) / CpuSecondsSince(start);

        auto theirs = std::make_unique<Z80exRunner>(workload, Z80exTiming::PerInstruction, WatchWarmBoot::Yes);
        start = std::clock();
        const uint64_t theirTstates = theirs->RunToWarmBoot();
        theirSpeed = static_cast<double>(theirTstates) / CpuSecondsSince(start);
        state.counters["ours_Tstates"] = static_cast<double>(ours->m_elapsedTstates);
        state.counters["z80ex_Tstates"] = static_cast<double>(theirTstates);
    }
    state.counters["ours_M_Tstates/s"] = ourSpeed / 1e6;
    state.counters["z80ex_M_Tstates/s"] = theirSpeed / 1e6;
    state.counters["ratio"] = ourSpeed / theirSpeed;
}
BENCHMARK(BM_ZexdocWholePaired)->Unit(benchmark::kSecond)->Iterations(1);
#endif

// Passes every result on to the console and keeps each benchmark's speed, so that the
// ratios can be printed once all have run.
class SpeedCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, the median stands for the benchmark; it is reported last.
        // Kept by function name: the paired run's full name carries its iteration count.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            for (const char* counter : {"Tstates/s", "ours_M_Tstates/s", "z80ex_M_Tstates/s", "ratio"}) {
                const auto value = run.counters.find(counter);
                if (value != run.counters.end()) m_values[run.run_name.function_name + ":" + counter] = value->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        for (const char* workload : {"Mix", "ZexdocFirstGroups"}) {
            const double ours = Value(std::string("BM_Z80_") + workload, "Tstates/s");
            if (ours <= 0) continue;
            std::printf("%s: %.1f M T-states/s", workload, ours / 1e6);
            PrintRatio("z80ex", std::string("BM_Z80ex_") + workload, ours);
            PrintRatio("z80ex per T-state", std::string("BM_Z80exPerTstate_") + workload, ours);
            std::printf("\n");
        }
        const double ratio = Value("BM_ZexdocWholePaired", "ratio");
        if (ratio > 0) {
            std::printf("Whole zexdoc, paired: %.1f M T-states/s, z80ex %.1f M, ratio %.2f (target: at least 2.0)\n",
                        Value("BM_ZexdocWholePaired", "ours_M_Tstates/s"),
                        Value("BM_ZexdocWholePaired", "z80ex_M_Tstates/s"), ratio);
        }
    }

private:
    double Value(const std::string& run, const char* counter) const
    {
        const auto found = m_values.find(run + ":" + counter);
        return found != m_values.end() ? found->second : 0.0;
    }

    void PrintRatio(const char* label, const std::string& name, double ourSpeed) const
    {
        const double theirs = Value(name, "Tstates/s");
        if (theirs <= 0) return;
        std::printf(", %s %.1f M, ratio %.2f", label, theirs / 1e6, ourSpeed / theirs);
    }

    std::map<std::string, double> m_values;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SpeedCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
