#pragma once
// Counts heap allocations, so a test can show that a hot path allocates nothing, or that
// a large input is never copied whole (by the largest block allocated). The counting
// operator new is support/AllocationCounter.cpp, which a test program takes in with
// lumo_add_test_executable(... COUNT_ALLOCATIONS); it adds to `g_allocations` and
// `g_largestAllocation` while `g_countAllocations` is set. A program without it never
// counts, so a test first checks with CountingIsLive that its count means something.
#include <atomic>
#include <cstdint>
#include <memory>

namespace lumo::test {

inline std::atomic<bool> g_countAllocations{false};
inline std::atomic<int64_t> g_allocations{0};
inline std::atomic<size_t> g_largestAllocation{0};

// Runs `work` while counting and returns the number of allocations it made.
template <typename Work> int64_t CountAllocations(Work&& work)
{
    g_allocations = 0;
    g_countAllocations = true;
    work();
    g_countAllocations = false;
    return g_allocations.load();
}

// Runs `work` while counting and returns the size of the largest block it allocated.
template <typename Work> size_t LargestAllocation(Work&& work)
{
    g_largestAllocation = 0;
    CountAllocations(work);
    return g_largestAllocation.load();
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
