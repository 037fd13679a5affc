/*
 * Decodes UTF-8 into UTF-16 units, joins surrogate pairs back into code points and looks each one
 * up in a sorted table of ranges. Code points outside the ranges are encoded again as UTF-8, and
 * the others each become one question mark.
 */
#include "foundation/ShowableText.h"

#include <algorithm>
#include <iterator>

#include "foundation/TextEncoding.h"

namespace utils {
namespace {

struct CodePointRange {
    uint32_t first;
    uint32_t last;
};

// The control characters, the line and paragraph separators, and the format characters
// of Unicode 15.0 (category Cf), in ascending order.
constexpr CodePointRange kNotShown[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsShown(uint32_t codePoint)
{
    // Finds the first range that starts beyond the code point; only the range before it can
    // contain the point. For 0x200C that is 0x200B to 0x200F, so it is not shown. The search
    // relies on ascending, non-overlapping ranges.
    const auto* after = std::upper_bound(std::begin(kNotShown), std::end(kNotShown), codePoint,
                                         [](uint32_t point, const CodePointRange& range) { return point < range.first; });
    return after == std::begin(kNotShown) || std::prev(after)->last < codePoint;
}

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::string ShowableText(const uint8_t* begin, const uint8_t* end)
{
    const std::wstring units = DecodeUtf8(begin, end);
    std::string shown;
    shown.reserve(units.size());
    for (size_t at = 0; at < units.size(); ++at) {
        uint32_t codePoint = static_cast<uint32_t>(units[at]) & 0xFFFF;
        if (IsHighSurrogate(units[at]) && at + 1 < units.size() && IsLowSurrogate(units[at + 1])) {
            // Pairs must be joined before the lookup because the table has ranges above 0xFFFF.
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + ((static_cast<uint32_t>(units[at + 1]) & 0xFFFF) - 0xDC00);
            ++at;
        }
        if (IsShown(codePoint)) {
            AppendUtf8(codePoint, shown);
        } else {
            shown += '?';
        }
    }
    return shown;
}

} // namespace utils
