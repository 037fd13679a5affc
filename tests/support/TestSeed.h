#pragma once
// The one seed of a test's randomness: the emulator host's random generator (and through
// it a fresh machine's power-up memory) and anything else a test draws. It is fixed, so
// that every run of a test is the same; the environment variable LUMO_TEST_SEED (a
// decimal number) changes it for a whole run, to find the tests whose outcome depends on
// it. A failed test prints the seed it ran with.
#include <cstdint>

namespace lumo::test {

inline constexpr uint32_t kDefaultTestSeed = 1;

// LUMO_TEST_SEED when it is set to a number, kDefaultTestSeed otherwise.
uint32_t TestSeed();

} // namespace lumo::test
