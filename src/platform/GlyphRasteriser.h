#pragma once
// Draws the letters of a font, white on black, into a greyscale canvas, for the saver's
// bitmap font. It keeps the shapes of the Windows text functions: a font chosen by face,
// height and style, text measured as an advance width and a cell height, and text drawn
// with the top-left corner of its cell at a point over an opaque black cell.
//
// On Linux the letters come from FreeType with the Liberation fonts (metric-compatible
// with the Windows core fonts), on Windows from GDI.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FontRequest {
    std::wstring face;
    // The height of the letters' em square in pixels (Windows takes it negated).
    uint32_t emPixels = 0;
    bool bold = false;
    bool italic = false;
};

struct TextExtent {
    int32_t width = 0;  // the advance of the whole text
    int32_t height = 0; // the font's cell height
};

class GlyphRasteriser {
public:
    virtual ~GlyphRasteriser() = default;

    // Logical pixels per inch down the screen, by which point sizes become pixels.
    virtual int32_t PixelsPerInch() = 0;
    // Chooses the font that the calls below use; false when it cannot be had.
    virtual bool SelectFont(const FontRequest& request) = 0;
    // Nothing without a font.
    virtual std::optional<TextExtent> MeasureText(std::wstring_view text) = 0;
    // A black canvas of `width` x `height` pixels, replacing any earlier one.
    virtual bool CreateCanvas(uint32_t width, uint32_t height) = 0;
    // Draws `text` antialiased with its cell's top-left corner at (x, y), clearing the
    // cell first; false without a font or a canvas.
    virtual bool DrawText(int32_t x, int32_t y, std::wstring_view text) = 0;
    // The canvas, row by row: how much of each pixel the letters cover, 0 to 255.
    virtual const std::vector<uint8_t>& Coverage() const = 0;
};

// The system's rasteriser.
std::unique_ptr<GlyphRasteriser> CreateGlyphRasteriser();

} // namespace platform
