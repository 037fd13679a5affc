// Arbitrary bytes as a ZX80 .o image through the cassette deck: the ZX80 reader, then
// its block played as the ZX80's tape signal (see TapeImageFuzzing.h).
#include <cstddef>
#include <cstdint>

#include "TapeImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumo::fuzz::FuzzTapeImage(data, size, L"fuzz.o");
    return 0;
}
