/*
 * Finds known names near a mistyped one by prefix or by edit distance, and words the hits as a
 * question. Both sides are upper-cased first, because the distance itself compares bytes exactly.
 */
#include "foundation/Suggestions.h"

#include <algorithm>

#include "foundation/AsciiCase.h"

namespace utils {

namespace {

// Longer inputs are not worth comparing: they are not names anyone mistyped.
constexpr size_t kLongestInput = 32;
constexpr size_t kShortestPrefix = 3;

std::string UpperCase(std::string text)
{
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

} // namespace

size_t EditDistance(std::string_view a, std::string_view b)
{
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    // One row of the distance table is enough: row[j] is the distance from the bytes of a taken so
    // far to the first j bytes of b. The old value to the upper left is overwritten as the row
    // advances, so diagonal keeps it.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = a[i - 1] == b[j - 1] ? diagonal : 1 + std::min({row[j - 1], above, diagonal});
            diagonal = above;
        }
    }
    return row.back();
}

bool SuggestSimilar(const std::vector<std::string>& candidates, const std::string& input, std::string& message)
{
    if (input.size() > kLongestInput) return false;
    const std::string wanted = UpperCase(input);
    // Six bytes allow 3 edits, four allow 2, and three or fewer allow 1. An empty input therefore
    // matches one-byte names.
    const size_t threshold = wanted.size() > 3 ? wanted.size() / 2 : 1;

    std::string list;
    size_t matches = 0;
    for (const std::string& candidate : candidates) {
        const std::string name = UpperCase(candidate);
        const bool prefix = wanted.size() >= kShortestPrefix && name.starts_with(wanted);
        if (!prefix && EditDistance(wanted, name) > threshold) continue;
        if (matches++ > 0) list += ", ";
        list += name;
    }
    if (matches == 0) return false;

    if (!message.empty()) message += ". ";
    message += matches == 1 ? "Did you mean " + list + "?" : "Did you mean one of the following? " + list;
    return true;
}

} // namespace utils
