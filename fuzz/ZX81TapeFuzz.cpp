// Arbitrary bytes as a ZX81 .p81 image through the cassette deck: the ZX81 reader with
// its program name in front, then its block played as the ZX81's tape signal (see
// TapeImageFuzzing.h).
#include <cstddef>
#include <cstdint>

#include "TapeImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumo::fuzz::FuzzTapeImage(data, size, L"fuzz.p81");
    return 0;
}
