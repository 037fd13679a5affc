#pragma once
// Snapshot and tape files for the host tests.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/DataSource.h"

namespace lumo::test {

// A 48K SNA file: registers 0, SP 0x8000 with `pc` on the stack, and the byte `fill`
// in the rest of RAM.
inline std::vector<uint8_t> Sna48K(uint16_t pc, uint8_t fill = 0)
{
    constexpr size_t kHeader = 27;
    std::vector<uint8_t> file(kHeader + 0xC000, fill);
    std::fill_n(file.begin(), kHeader, uint8_t{0});
    file[23] = 0x00; // SP = 0x8000
    file[24] = 0x80;
    file[kHeader + 0x4000] = static_cast<uint8_t>(pc);
    file[kHeader + 0x4001] = static_cast<uint8_t>(pc >> 8);
    return file;
}

// One TAP block of three bytes, flag 0xFF, 0x42 and the checksum, as an in-memory
// "small.tap"; its pilot alone plays for about two seconds.
inline std::shared_ptr<DataSource> SmallTap()
{
    static const std::vector<uint8_t> bytes = {3, 0, 0xFF, 0x42, 0xBD};
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(bytes), L"small.tap");
    return source;
}

// A Jupiter ACE tape laid out as a .tap: the 26-byte header of a 3-byte file and the
// data block with its checksum. No machine here reads it: the deck refuses it.
inline std::vector<uint8_t> AceTap()
{
    std::vector<uint8_t> tape{26, 0, 0x20, 'p', 'i', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 3, 0};
    tape.resize(2 + 26, 0);
    const uint8_t data[] = {4, 0, 1, 2, 3, 0};
    tape.insert(tape.end(), std::begin(data), std::end(data));
    return tape;
}

} // namespace lumo::test
