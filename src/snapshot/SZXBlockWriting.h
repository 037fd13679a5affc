#pragma once
// What the SZX writer's steps share when they fill a block: 32-bit little-endian
// stores (the 16-bit ones are the foundation's) and the choice between plain and
// compressed data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/LittleEndian.h"

namespace szx {

inline void PutLE32(uint8_t* at, uint32_t value)
{
    utils::WriteLE16(at, static_cast<uint16_t>(value));
    utils::WriteLE16(at + 2, static_cast<uint16_t>(value >> 16));
}

// `out` receives `data` compressed when `compress` is set and that makes it smaller,
// else a plain copy; true when it is compressed.
bool CompressIfSmaller(std::vector<uint8_t>& out, const uint8_t* data, size_t size, bool compress);

} // namespace szx
