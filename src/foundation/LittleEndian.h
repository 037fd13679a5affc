#pragma once
// Little-endian numbers at a position in a file image, as the tape, snapshot and
// recording formats store them. The readers check that the bytes are there first, the
// writers that there is room.
#include <cstdint>

namespace utils {

inline uint16_t ReadLE16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t ReadLE24(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
}

inline uint32_t ReadLE32(const uint8_t* at)
{
    return ReadLE24(at) | uint32_t{at[3]} << 24;
}

inline void WriteLE16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace utils
