// Arbitrary bytes as a .tzx image through the cassette deck: the TZX reader, then every
// block it accepted played through the deck's phases (see TapeImageFuzzing.h).
#include <cstddef>
#include <cstdint>

#include "TapeImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumo::fuzz::FuzzTapeImage(data, size, L"fuzz.tzx");
    return 0;
}
