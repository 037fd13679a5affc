#pragma once
// Text broken into lines for the painting of the SDL backend's windows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/GlyphRasteriser.h"

namespace platform::sdl {

// `text` broken at blanks into lines no wider than `width` in the rasteriser's font,
// greedily; a word wider than the line gets a line of its own.
std::vector<std::wstring> BreakSdlText(GlyphRasteriser& glyphs, const std::wstring& text, int32_t width);

} // namespace platform::sdl
