#pragma once
// Key presses that enter character codes on the emulated keyboards. A key code names
// two keys held down together: the high byte is the first key, the low byte the second,
// 0xFF meaning no key. Some codes take two key codes in a row (a mode change first).
//
// Spectrum key byte: row + 8 x column (row r on address line A(15 - r), column c on data
// bit 4 - c). ZX81 and ZX80 key byte: 5 x row + column (row r on address line A(8 + r),
// column c on data bit c).
//
// The conversion does not follow the machine's keyboard mode: a keyword and the letter
// on the same key share one key press, and the emulated ROM's cursor decides which of
// them the key enters. Codes normally come from TokenizeBasicText.
#include <cstdint>
#include <vector>

#include "foundation/ByteSpan.h"
#include "foundation/LSError.h"

// Each conversion empties `keys` and appends the key codes of every code in order. At
// the first code without a key it returns LS_BAD_PARAM, keeping the key codes of the
// codes before it and appending nothing more. When every code converts and the flag is
// set, ENTER (Spectrum) or NEWLINE (ZX81, ZX80) is pressed last.
LSError SpectrumTextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendEnter);
LSError ZX81TextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendNewline);
LSError ZX80TextToKeys(ByteSpan codes, std::vector<uint16_t>& keys, bool appendNewline);
