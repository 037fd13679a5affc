#pragma once
// What the SZX writer's steps share when they fill a block: little-endian stores and
// the choice between plain and compressed data.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace szx {

inline void PutLE16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLE32(uint8_t* at, uint32_t value)
{
    PutLE16(at, value);
    PutLE16(at + 2, value >> 16);
}

// `out` receives `data` compressed when `compress` is set and that makes it smaller,
// else a plain copy; true when it is compressed.
bool CompressIfSmaller(std::vector<uint8_t>& out, const uint8_t* data, size_t size, bool compress);

} // namespace szx
