/*
 * Fills lines word by word, measuring each candidate line whole before accepting it.
 */
#include "platform/sdl/SdlText.h"

namespace platform::sdl {
std::vector<std::wstring> BreakSdlText(GlyphRasteriser& glyphs, const std::wstring& text, int32_t width)
{
    const auto fits = [&glyphs, width](const std::wstring& line) {
        const auto extent = glyphs.MeasureText(line);
        // A measurement that fails counts as too wide, so the word starts a new line.
        return extent && extent->width <= width;
    };
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L' ', start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring word = text.substr(start, end - start);
        if (!lines.empty() && fits(lines.back() + L' ' + word)) {
            lines.back() += L' ' + word;
        } else {
            lines.push_back(word);
        }
        // Steps over the blank; with two in a row the next word is empty.
        start = end + 1;
    }
    return lines;
}

} // namespace platform::sdl
