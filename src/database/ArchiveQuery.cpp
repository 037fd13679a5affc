/*
 * Splits search text into extensions and a name pattern, and tests file names against such a list
 * by binary search. The split appends in the order of the words and does not sort, so the list
 * must be sorted by byte value before the lookup gets it.
 */
#include "database/ArchiveQuery.h"

#include <algorithm>
#include <cstddef>

#include "foundation/AsciiCase.h"

namespace {

constexpr char kExtensionPrefix[] = "ext:";
constexpr size_t kExtensionPrefixLength = sizeof(kExtensionPrefix) - 1;

std::string LowerCase(std::string text)
{
    for (char& c : text) c = utils::AsciiLower(c);
    return text;
}

// `listed`, lower-cased, against `text` with its ASCII letters lowered, byte by byte as
// unsigned values, as std::string orders texts: below, equal to or above 0.
int CompareLowered(std::string_view listed, std::string_view text)
{
    const size_t common = std::min(listed.size(), text.size());
    for (size_t index = 0; index < common; ++index) {
        const auto left = static_cast<unsigned char>(listed[index]);
        // Where char is signed, bytes from 0x80 up would otherwise compare below ASCII, against
        // the order the list is sorted in, and the search could miss.
        const auto right = static_cast<unsigned char>(utils::AsciiLower(text[index]));
        if (left != right) return left < right ? -1 : 1;
    }
    if (listed.size() == text.size()) return 0;
    return listed.size() < text.size() ? -1 : 1;
}

// Calls `visit` with every non-empty run of `text` between `separator`s.
template <class Visit>
void ForEachToken(const std::string& text, char separator, Visit visit)
{
    size_t start = 0;
    // After a trailing separator `start` equals the size: that pass finds an empty run, and `end +
    // 1` then ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) visit(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void ParseArchiveQuery(const std::string& query, std::vector<std::string>& extensions, std::string& pattern)
{
    ForEachToken(query, ' ', [&](const std::string& word) {
        // The prefix matches in lower case only: "ext:Z80,,tap Manic" gives ".z80", ".tap" and the
        // pattern "Manic", while "EXT:tap" joins the pattern.
        if (word.compare(0, kExtensionPrefixLength, kExtensionPrefix) == 0) {
            ForEachToken(LowerCase(word.substr(kExtensionPrefixLength)), ',',
                         [&](const std::string& extension) { extensions.push_back("." + extension); });
            return;
        }
        if (!pattern.empty()) pattern += ' ';
        pattern += word;
    });
}

bool HasListedExtension(std::string_view name, const std::vector<std::string>& extensions)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    const auto listedBefore = [](const std::string& listed, std::string_view text) {
        return CompareLowered(listed, text) < 0;
    };
    const auto found = std::lower_bound(extensions.begin(), extensions.end(), extension, listedBefore);
    // The bound is only the first entry not below: ".tzx" in {".tap", ".z80"} lands on ".z80".
    return found != extensions.end() && CompareLowered(*found, extension) == 0;
}
