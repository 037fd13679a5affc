#pragma once
// Small text helpers used all over the program: hexadecimal texts, the
// "$" forms used in log lines and dumps, page-qualified addresses, and a few byte-text
// utilities for names in file headers and line-based formats.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/ByteSpan.h"
#include "foundation/PagedAddress.h"

namespace utils {

std::string Hex2(uint8_t value);
std::string Hex4(uint16_t value);
std::string Hex8(uint32_t value);
std::string DollarHex2(uint8_t value);
std::string DollarHex4(uint16_t value);

// Lower-case hexadecimal as some log lines write it: as few digits as the value needs
// ("1f"), or always two ("0a").
std::string LowerHex(uint64_t value);
std::string LowerHex2(uint8_t value);

// "true" or "false", as state dumps and log lines spell a flag.
const char* TrueFalse(bool value);

// "$02:0038" for ROM 2, "$05:C000" for RAM page 5, "$C000" when no page is given.
// The ROM id wins when both are given.
std::string FormatPagedAddress(const PagedAddress& address);

// Every byte below 0x20 and every byte from 0x80 up becomes "?".
std::string ReplaceControlChars(const std::string& text);
// Every byte below 0x20 and DEL become "?"; the rest, UTF-8 sequences included, stay.
// A text from outside logged this way cannot break its line or forge another.
std::string ReplaceAsciiControls(const std::string& text);

bool IsAsciiLetter(char c);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// `text` without the white space (blank, tab, CR, LF, VT, FF) at either end.
std::string_view TrimWhiteSpace(std::string_view text);

// The text of a fixed-width header field: up to the first zero byte or `width` bytes.
std::string StringFromFixedField(const uint8_t* bytes, size_t width);

// Calls `onLine` for each line of `text`, without its terminator (CR LF, CR or LF).
// Lines are numbered from 0; a final terminator adds no empty line. The walk stops
// when `onLine` returns false.
void ForEachLine(ByteSpan text, const std::function<bool(std::string_view line, size_t index)>& onLine);

} // namespace utils
