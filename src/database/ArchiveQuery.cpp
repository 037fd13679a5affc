#include "database/ArchiveQuery.h"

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

// Calls `visit` with every non-empty run of `text` between `separator`s.
template <class Visit>
void ForEachToken(const std::string& text, char separator, Visit visit)
{
    size_t start = 0;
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
        if (word.compare(0, kExtensionPrefixLength, kExtensionPrefix) == 0) {
            ForEachToken(LowerCase(word.substr(kExtensionPrefixLength)), ',',
                         [&](const std::string& extension) { extensions.push_back("." + extension); });
            return;
        }
        if (!pattern.empty()) pattern += ' ';
        pattern += word;
    });
}

std::string ArchiveNameExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return LowerCase(name.substr(dot));
}
