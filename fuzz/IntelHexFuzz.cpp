// Arbitrary text through the Intel HEX decoder, as the assembler's INCHEX reads files.
#include "foundation/IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> text(data, data + size);
    std::vector<uint8_t> out;
    std::optional<uint16_t> start;
    utils::DecodeIntelHex(text, out, start);
    if (out.size() > size / 2) __builtin_trap(); // two digits per byte at least
    return 0;
}
