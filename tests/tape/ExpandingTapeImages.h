#pragma once
// Tape images that expand to far more than their size, made in memory for the tests of
// the expansion budget and its benchmark.
//
// API:
//   CswVersion2Deflated(pulses)           a .csw of that many one-sample pulses, deflated
//   TzxOfCswBlocks(blocks, pulsesEach)    a .tzx of deflated CSW recording blocks
//   TzxOfPauses(blocks)                   a .tzx of three-byte pause blocks
//   TzxOfGeneralisedBlocks(blocks)        a .tzx of generalised data blocks, 256 symbols each
//   TapOfTinyBlocks(blocks)               a .tap of four-byte blocks
//   PzxOfALongPulseList(runs)             a .pzx whose one pulse list has that many runs
#include <cstdint>

#include "TapeImageBytes.h"

namespace lumo::test {

// `image` followed by `times` copies of `item`.
inline Bytes WithRepeatedItem(Bytes image, const Bytes& item, uint32_t times)
{
    image.reserve(image.size() + item.size() * times);
    for (uint32_t i = 0; i < times; ++i) image.insert(image.end(), item.begin(), item.end());
    return image;
}

// `count` one-sample pulses, run-length coded and deflated: a few kilobytes.
inline Bytes DeflatedPulses(uint32_t count)
{
    return Deflated(Bytes(count, 1));
}

inline Bytes CswVersion2Deflated(uint32_t pulses)
{
    return Join({Text("Compressed Square Wave"), {0x1A, 2, 0}, Le32(44100), Le32(pulses), {2, 0, 0}, Bytes(16, 0),
                 DeflatedPulses(pulses)});
}

inline Bytes TzxCswBlock(uint32_t pulses)
{
    const Bytes data = DeflatedPulses(pulses);
    return Join({{0x18}, Le32(static_cast<uint32_t>(10 + data.size())), Le16(0), Le24(44100), {2}, Le32(pulses), data});
}

inline Bytes TzxOfCswBlocks(uint32_t blocks, uint32_t pulsesEach)
{
    return WithRepeatedItem(Tzx({}), TzxCswBlock(pulsesEach), blocks);
}

inline Bytes TzxOfPauses(uint32_t blocks)
{
    return WithRepeatedItem(Tzx({}), Join({{0x20}, Le16(1)}), blocks);
}

// Generalised data blocks of one data symbol each, every one with a data alphabet of 256
// symbols of no pulses: 276 bytes that unpack into 256 symbol records.
inline Bytes TzxOfGeneralisedBlocks(uint32_t blocks)
{
    const Bytes body = Join({Le16(0), Le32(0), {0, 1}, Le32(1), {0, 0}, Bytes(256, 0), {0}});
    const Bytes block = Join({{0x19}, Le32(static_cast<uint32_t>(body.size())), body});
    return WithRepeatedItem(Tzx({}), block, blocks);
}

// The smallest blocks a .tap can hold: a length of 2, a flag and a checksum.
inline Bytes TapOfTinyBlocks(uint32_t blocks)
{
    return WithRepeatedItem({}, Join({Le16(2), {0xFF, 0xFF}}), blocks);
}

// A PZX pulse list of one-word runs, each of which unpacks into a run record.
inline Bytes PzxOfALongPulseList(uint32_t runs)
{
    Bytes image = Join({Text("PZXT"), Le32(2), {1, 0}, Text("PULS"), Le32(2 * runs)});
    return WithRepeatedItem(image, Le16(100), runs);
}

} // namespace lumo::test
