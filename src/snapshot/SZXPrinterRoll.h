#pragma once
// The ZX Printer's paper roll as the SZX paper block stores it: 32 bytes per printed
// line, dot 0 (the left edge) in bit 7 of the first byte, as the Spectrum lays out a
// row of screen pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peripherals/ZXPrinter.h"

namespace szx {

inline constexpr size_t kPrinterLineSize = ZXPrinter::kDotsPerLine / 8;
// The paper block's fields before its line data: flags, line count, data length,
// reserved.
inline constexpr size_t kPaperFixedSize = 12;

// `bytes` holds whole lines.
std::vector<ZXPrinter::Line> RollFromBytes(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesFromRoll(const std::vector<ZXPrinter::Line>& roll);

} // namespace szx
