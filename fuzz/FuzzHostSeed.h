#pragma once
// The seed of every fuzz target's emulator host: its random numbers, and with them its
// machines' power-up memory, are the same on each run, so that an input replays exactly.
#include <cstdint>

namespace lumo::fuzz {

inline constexpr uint32_t kFuzzHostSeed = 1;

} // namespace lumo::fuzz
