// The counting operator new of the test programs that check a hot path allocates nothing.
#include <cstdlib>
#include <new>

#include "support/AllocationCounter.h"

// The counting operator new hands out malloc blocks; GCC cannot see that the matching
// deletes free them and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    if (lumo::test::g_countAllocations.load(std::memory_order_relaxed)) {
        lumo::test::g_allocations.fetch_add(1);
        size_t largest = lumo::test::g_largestAllocation.load();
        while (size > largest && !lumo::test::g_largestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
// The library's temporary buffers (std::stable_partition's, say) come from the nothrow
// form: it must hand out the same malloc blocks, for the deletes above free them.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
