/*
 * Turns numbers into hexadecimal text and back, and cleans, trims and splits byte text. The
 * fixed-width forms share HexDigits, and the dollar and paged-address forms build on those. The
 * text helpers work on single bytes and do not decode UTF-8.
 */
#include "foundation/HexText.h"

namespace utils {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills from the right, one digit per four bits, so short values keep their leading zeros and bits
// beyond digitCount are dropped: 0x2F with four digits gives "002F".
std::string HexDigits(uint32_t value, int digitCount)
{
    std::string text(static_cast<size_t>(digitCount), '0');
    for (int i = digitCount - 1; i >= 0; --i) {
        text[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

} // namespace

std::string Hex2(uint8_t value) { return HexDigits(value, 2); }
std::string Hex4(uint16_t value) { return HexDigits(value, 4); }
std::string Hex8(uint32_t value) { return HexDigits(value, 8); }

std::string LowerHex(uint64_t value)
{
    static constexpr char kLowerDigits[] = "0123456789abcdef";
    std::string text;
    // Tests after the first digit, so that 0 gives "0" and not an empty text.
    do {
        text.insert(text.begin(), kLowerDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string LowerHex2(uint8_t value)
{
    std::string text = LowerHex(value);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }
std::string DollarHex2(uint8_t value) { return std::string("$").append(Hex2(value)); }
std::string DollarHex4(uint16_t value) { return std::string("$").append(Hex4(value)); }

std::string FormatPagedAddress(const PagedAddress& address)
{
    std::string text = "$";
    if (address.romId != PagedAddress::kNoPage) {
        text.append(Hex2(address.romId)).append(":");
    } else if (address.ramPage != PagedAddress::kNoPage) {
        text.append(Hex2(address.ramPage)).append(":");
    }
    return text.append(Hex4(address.address));
}

std::string ReplaceControlChars(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and count them as
        // below 0x20.
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte >= 0x80) c = '?';
    }
    return out;
}

std::string ReplaceAsciiControls(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return out;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string_view TrimWhiteSpace(std::string_view text)
{
    // The range from tab to CR takes in LF, VT and FF. The standard isspace would depend on the
    // locale.
    const auto isWhiteSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string StringFromFixedField(const uint8_t* bytes, size_t width)
{
    size_t length = 0;
    while (length < width && bytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

void ForEachLine(ByteSpan text, const std::function<bool(std::string_view line, size_t index)>& onLine)
{
    const std::string_view all(reinterpret_cast<const char*>(text.data), text.size);
    size_t start = 0;
    size_t index = 0;
    while (start < all.size()) {
        size_t end = all.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = all.size();
        if (!onLine(all.substr(start, end - start), index++)) return;
        if (end == all.size()) return;
        // CR LF must count as one terminator, or it would add an empty line. "a\r\n\nb" gives "a",
        // "" and "b", numbered 0 to 2.
        const bool crLf = all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
}

} // namespace utils
