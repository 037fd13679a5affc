#pragma once
// Counts heap allocations, so a test can show that a hot path allocates nothing. The
// counting operator new is support/AllocationCounter.cpp, which a test program takes in
// with lumo_add_test_executable(... COUNT_ALLOCATIONS); it adds to `g_allocations` while
// `g_countAllocations` is set. A program without it never counts, so a test first checks
// with CountingIsLive that its count means something.
#include <atomic>
#include <cstdint>
#include <memory>

namespace lumo::test {

inline std::atomic<bool> g_countAllocations{false};
inline std::atomic<int64_t> g_allocations{0};

// Runs `work` while counting and returns the number of allocations it made.
template <typename Work> int64_t CountAllocations(Work&& work)
{
    g_allocations = 0;
    g_countAllocations = true;
    work();
    g_countAllocations = false;
    return g_allocations.load();
}

// Whether this program counts at all: one deliberate allocation must be seen.
inline bool CountingIsLive()
{
    return CountAllocations([] {
               auto block = std::make_unique<volatile int>(0);
               *block = 1;
           }) >= 1;
}

} // namespace lumo::test
