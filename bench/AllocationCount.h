#pragma once
// Heap allocations made so far by the benchmark program. A benchmark whose hot path must
// not allocate reports the difference over its loop; AllocationCount.cpp, linked into the
// program, replaces operator new to count.
#include <cstdint>

namespace lumo::bench {

int64_t AllocationCount();

} // namespace lumo::bench
