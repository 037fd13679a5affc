#pragma once
// A long Z80 source for the assembler's benchmark and for the comparison with pasmo:
// groups of eight lines (a label and seven statements, comments or blank lines) with
// instructions of every kind, data statements, jumps and calls to labels before and
// after, relative jumps to the nearest labels, and an ORG every 250 groups. The same
// length and seed always give the same text.
//
// Each ORG region holds at most 7,000 bytes; five regions fit below 0x10000 one after
// the other, and a longer source starts again at the first, writing over it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo::bench {

std::string GenerateZ80Source(size_t lines, uint32_t seed = 1);

} // namespace lumo::bench
