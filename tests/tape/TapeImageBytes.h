#pragma once
// Small tape images written byte by byte for the reader tests: little-endian numbers,
// texts, the TZX header and memory sources named like files.
//
// API:
//   Le16(v), Le24(v), Le32(v), Text("abc"), Join({...})    pieces of an image
//   Tzx({block, ...}, minor = 20)                            "ZXTape!" 0x1A, 1.minor, blocks
//   Deflated(bytes)                                          one zlib stream (the bytes must compress)
//   MemorySource(bytes, L"name.tzx")                         a DataSource over the bytes
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ZlibBuffer.h"
#include "support/MemorySource.h"

namespace lumo::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Le16(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

inline Bytes Le24(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16)};
}

inline Bytes Le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Tzx(std::initializer_list<Bytes> blocks, uint8_t minorVersion = 20)
{
    Bytes image = Join({Text("ZXTape!"), {0x1A, 1, minorVersion}});
    for (const Bytes& block : blocks) image.insert(image.end(), block.begin(), block.end());
    return image;
}

inline Bytes Deflated(const Bytes& plain)
{
    Bytes out;
    EXPECT_TRUE(utils::Deflate(out, plain.data(), plain.size())) << "the test data must compress";
    return out;
}

} // namespace lumo::test
