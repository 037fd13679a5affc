// One frame of sound from each kind of device: start, changes from the CPU, finish, mix.
// It runs 50 times a second for every device of a machine, and must allocate nothing:
// the "allocations" counter has to stay at 0.
#include <benchmark/benchmark.h>

#include "AllocationCount.h"
#include "chips/AY8912.h"
#include "chips/AudioFrame.h"
#include "chips/Beeper.h"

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

    int64_t allocationsBefore = lumo::bench::AllocationCount();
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
    state.counters["allocations"] = static_cast<double>(lumo::bench::AllocationCount() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kAudioFrameSamples));
}
BENCHMARK(BM_BeeperFrame)->Arg(0)->Arg(100)->Arg(5000)->Arg(69888);

// A busy AY frame on a 128K machine: all three channels on tone and noise at envelope
// volume, with range(0) register writes spread over the frame (a tune writes a few
// dozen; sample players write thousands). The queue grows in the first frame only.
void BM_AYFrame(benchmark::State& state)
{
    constexpr uint32_t kFrame128 = 70908;
    AY8912 chip(kFrame128, 1773280, 0x280000);
    const uint8_t setup[][2] = {{0, 0xFE}, {1, 0x00}, {2, 0x7D}, {3, 0x01}, {4, 0x33}, {5, 0x02},
                                {6, 0x07}, {7, 0x00}, {8, 0x10}, {9, 0x10}, {10, 0x10},
                                {11, 0x20}, {12, 0x00}, {13, 0x0E}};
    for (const auto& [reg, value] : setup) chip.WriteRegisterNow(reg, value);
    AudioFrame frame(kAudioFrameSamples, 0);
    const uint32_t writes = static_cast<uint32_t>(state.range(0));
    const uint32_t spacing = writes == 0 ? kFrame128 : kFrame128 / writes;

    auto runFrame = [&] {
        chip.StartFrame();
        for (uint32_t i = 0; i < writes; ++i) {
            // Tone periods and the noise period move; the mixer and volumes stay busy.
            chip.SelectRegister(static_cast<uint8_t>(i % 7));
            chip.WriteData(static_cast<uint8_t>(0x20 + i), i * spacing);
        }
        chip.FinishFrame();
        std::fill(frame.begin(), frame.end(), int16_t{0});
        chip.MixInto(frame);
        benchmark::DoNotOptimize(frame.data());
    };
    runFrame();

    int64_t allocationsBefore = lumo::bench::AllocationCount();
    for (auto _ : state) runFrame();
    state.counters["allocations"] = static_cast<double>(lumo::bench::AllocationCount() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kAudioFrameSamples));
}
BENCHMARK(BM_AYFrame)->Arg(0)->Arg(40)->Arg(2000);

} // namespace
