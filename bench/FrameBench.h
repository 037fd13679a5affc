#pragma once
// One emulated frame per benchmark iteration, as the machine benchmarks measure it:
// frames per second, how many times real time that is (at the model's own frame rate,
// its clock over its frame length) and the heap allocations of the measured frames,
// which must stay at 0 once the machine is running.
#include <benchmark/benchmark.h>

class Machine;

namespace lumo::bench {

// Runs `warmUpFrames` frames unmeasured (so that the machine's buffers reach their
// working size and the program reaches the state to measure), then one per iteration.
void RunFrames(benchmark::State& state, Machine& machine, int warmUpFrames);

} // namespace lumo::bench
