// One frame of beeper sound: start, level changes from the CPU, finish, mix. It runs 50
// times a second for every one-bit output of a machine, and must allocate nothing: the
// "allocations" counter has to stay at 0.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "peripherals/AudioFrame.h"
#include "peripherals/Beeper.h"

namespace {
std::atomic<int64_t> g_allocations{0};
} // namespace

// The counting operator new below hands out malloc blocks; GCC cannot see that the
// matching deletes free them and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

constexpr uint32_t kFrame48 = 69888;

// range(0) level changes spread evenly over a 48K frame, as a tone routine makes them.
void BM_BeeperFrame(benchmark::State& state)
{
    Beeper beeper(AudioRole::Speaker);
    beeper.SetTStatesPerFrame(kFrame48);
    AudioFrame frame(kAudioFrameSamples, 0);
    const uint32_t changes = static_cast<uint32_t>(state.range(0));
    const uint32_t step = changes == 0 ? kFrame48 : kFrame48 / changes;

    int64_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        beeper.StartFrame();
        int16_t high = beeper.Amplitude();
        for (uint32_t i = 0; i < changes; ++i) {
            beeper.SetLevel(i * step, (i & 1) != 0 ? int16_t{0} : high);
        }
        beeper.FinishFrame();
        std::fill(frame.begin(), frame.end(), int16_t{0});
        beeper.MixInto(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kAudioFrameSamples));
}
BENCHMARK(BM_BeeperFrame)->Arg(0)->Arg(100)->Arg(5000)->Arg(69888);

} // namespace
