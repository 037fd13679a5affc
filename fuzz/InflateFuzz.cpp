// Arbitrary bytes as a zlib stream, as compressed snapshot and tape blocks arrive; the
// output must never pass the limit the caller gives.
#include "foundation/ZlibBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kLimit = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    utils::Inflate(data, size, out, kLimit);
    if (out.size() > kLimit) __builtin_trap();
    return 0;
}
