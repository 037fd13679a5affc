#pragma once
// One block of the assembler's output: a memory image and the range of addresses the
// assembly actually wrote into it.
#include <cstdint>
#include <vector>

#include "foundation/ByteSpan.h"

struct AssembledMemory {
    static constexpr int32_t kNothingWritten = -1;
    // The page key of the flat 64K image; any other key is a 16K RAM bank.
    static constexpr uint8_t kFlatPage = 0xFF;

    std::vector<uint8_t> bytes;
    // Z80 address of bytes[0].
    int32_t baseAddress = 0;
    int32_t lowestWritten = kNothingWritten;
    int32_t highestWritten = kNothingWritten;

    // The written range within `bytes`, cut short at the end of the image; empty when
    // nothing was written.
    ByteSpan GetWrittenBytes() const;
    // The lowest written address, 0 when nothing was written.
    int32_t GetStartAddress() const;
};
