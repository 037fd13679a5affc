/*
 * Times a machine's frames after an unmeasured warm-up and turns the iteration count into rates,
 * reading the allocation count on both sides of the timed loop.
 */
#include "FrameBench.h"

#include <cstdint>

#include "AllocationCount.h"
#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"

namespace lumo::bench {

void RunFrames(benchmark::State& state, Machine& machine, int warmUpFrames)
{
    for (int i = 0; i < warmUpFrames; ++i) machine.RunFrame();
    const int64_t allocationsBefore = AllocationCount();
    for (auto _ : state) {
        machine.RunFrame();
        benchmark::DoNotOptimize(machine.GetDisplay()->lines.data());
    }
    state.counters["allocations"] = static_cast<double>(AllocationCount() - allocationsBefore);
    const auto frames = static_cast<double>(state.iterations());
    const MachineTimings& timings = machine.GetTimings();
    // At 3,500,000 Hz and 69,888 T-states a frame this is about 50.08, so 5,008 frames run in one
    // second count as 100 times real time.
    const double realFramesPerSecond = static_cast<double>(timings.clockHz) / timings.tstatesPerFrame;
    state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["times_real_time"] =
        benchmark::Counter(frames / realFramesPerSecond, benchmark::Counter::kIsRate);
}

} // namespace lumo::bench
