#pragma once
// A read-only view over bytes that a reader shortens from the front as it consumes
// fields. It never owns the bytes it points at.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;

    ByteSpan() = default;
    ByteSpan(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    ByteSpan(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    explicit ByteSpan(std::string_view text)
        : data(reinterpret_cast<const uint8_t*>(text.data())), size(text.size())
    {
    }

    bool empty() const { return size == 0; }
};

namespace utils {

// Steps over `count` bytes when that many remain; otherwise leaves the span unchanged
// and returns false.
inline bool SkipBytes(ByteSpan& span, size_t count)
{
    if (count > span.size) return false;
    span.data += count;
    span.size -= count;
    return true;
}

} // namespace utils
