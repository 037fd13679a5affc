/*
 * Converts a paper roll between packed bytes and one bit set per line, each function undoing the
 * other for whole lines.
 */
#include "snapshot/SZXPrinterRoll.h"

namespace szx {

std::vector<ZXPrinter::Line> RollFromBytes(const std::vector<uint8_t>& bytes)
{
    // Rounds down, so the bytes of an incomplete last line are ignored.
    std::vector<ZXPrinter::Line> roll(bytes.size() / kPrinterLineSize);
    for (size_t dot = 0; dot < roll.size() * ZXPrinter::kDotsPerLine; ++dot) {
        const size_t line = dot / ZXPrinter::kDotsPerLine;
        const size_t column = dot % ZXPrinter::kDotsPerLine;
        if ((bytes[dot / 8] & (0x80 >> (column % 8))) != 0) roll[line].set(column);
    }
    return roll;
}

std::vector<uint8_t> BytesFromRoll(const std::vector<ZXPrinter::Line>& roll)
{
    std::vector<uint8_t> bytes(roll.size() * kPrinterLineSize, 0);
    for (size_t line = 0; line < roll.size(); ++line) {
        for (size_t column = 0; column < ZXPrinter::kDotsPerLine; ++column) {
            if (!roll[line].test(column)) continue;
            bytes[line * kPrinterLineSize + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
        }
    }
    return bytes;
}

} // namespace szx
