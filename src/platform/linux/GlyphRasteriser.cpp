#include "platform/GlyphRasteriser.h"

#include <algorithm>
#include <array>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

// FreeType with Debian's Liberation Sans (fonts-liberation2). Every face maps to it, as
// the Windows font mapper falls back to a near face: the saver asks for Arial only, and
// Liberation Sans has Arial's metrics. Hinting and antialiasing are FreeType's defaults.
namespace platform {
namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/liberation2/";
// Indexed by italic * 2 + bold.
constexpr std::array<const char*, 4> kFontFiles = {
    "LiberationSans-Regular.ttf",
    "LiberationSans-Bold.ttf",
    "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf",
};
// Windows' logical pixels per inch at the default scaling.
constexpr int32_t kPixelsPerInch = 96;
// Larger canvases are refused: no font texture comes near it.
constexpr uint32_t kMaxCanvasSide = 8192;

int32_t RoundedPixels(FT_Pos value) { return static_cast<int32_t>((value + 32) >> 6); }

class FreeTypeRasteriser final : public GlyphRasteriser {
public:
    FreeTypeRasteriser()
    {
        if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
    }
    ~FreeTypeRasteriser() override
    {
        ReleaseFace();
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }
    FreeTypeRasteriser(const FreeTypeRasteriser&) = delete;
    FreeTypeRasteriser& operator=(const FreeTypeRasteriser&) = delete;

    int32_t PixelsPerInch() override { return kPixelsPerInch; }

    bool SelectFont(const FontRequest& request) override
    {
        ReleaseFace();
        if (m_library == nullptr || request.emPixels == 0 || request.emPixels > kMaxCanvasSide) return false;
        const std::string path = std::string(kFontFolder) + kFontFiles[(request.italic ? 2 : 0) + (request.bold ? 1 : 0)];
        if (FT_New_Face(m_library, path.c_str(), 0, &m_face) != 0) {
            m_face = nullptr;
            return false;
        }
        if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(request.emPixels)) != 0) {
            ReleaseFace();
            return false;
        }
        // FreeType rounds the ascender up and the descender down to whole pixels.
        m_ascent = static_cast<int32_t>(m_face->size->metrics.ascender >> 6);
        m_cellHeight = m_ascent - static_cast<int32_t>(m_face->size->metrics.descender >> 6);
        return true;
    }

    std::optional<TextExtent> MeasureText(std::wstring_view text) override
    {
        if (m_face == nullptr) return std::nullopt;
        TextExtent extent{0, m_cellHeight};
        for (const wchar_t c : text) {
            if (FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0) return std::nullopt;
            extent.width += RoundedPixels(m_face->glyph->advance.x);
        }
        return extent;
    }

    bool CreateCanvas(uint32_t width, uint32_t height) override
    {
        if (width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
        m_width = width;
        m_height = height;
        m_coverage.assign(size_t{width} * height, 0);
        return true;
    }

    bool DrawText(int32_t x, int32_t y, std::wstring_view text) override
    {
        if (m_face == nullptr) return false;
        const std::optional<TextExtent> extent = MeasureText(text);
        if (!extent) return false;
        Fill(x, y, x + extent->width, y + extent->height, 0);
        int32_t pen = x;
        for (const wchar_t c : text) {
            if (FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) return false;
            const FT_GlyphSlot glyph = m_face->glyph;
            if (glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || glyph->bitmap.pitch < 0) return false;
            Blend(glyph->bitmap, pen + glyph->bitmap_left, y + m_ascent - glyph->bitmap_top);
            pen += RoundedPixels(glyph->advance.x);
        }
        return true;
    }

    const std::vector<uint8_t>& Coverage() const override { return m_coverage; }

private:
    void ReleaseFace()
    {
        if (m_face != nullptr) FT_Done_Face(m_face);
        m_face = nullptr;
    }

    // Sets the canvas pixels of [left, right) x [top, bottom) that exist to `value`.
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t value)
    {
        const int64_t width = m_width;
        const int64_t height = m_height;
        for (int64_t row = std::max<int64_t>(top, 0); row < std::min<int64_t>(bottom, height); ++row) {
            for (int64_t column = std::max<int64_t>(left, 0); column < std::min<int64_t>(right, width); ++column) {
                m_coverage[static_cast<size_t>(row * width + column)] = value;
            }
        }
    }

    // Lays a glyph's coverage over the canvas with its top-left pixel at (left, top);
    // where letters overlap the stronger coverage stays.
    void Blend(const FT_Bitmap& bitmap, int32_t left, int32_t top)
    {
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            const int64_t y = int64_t{top} + row;
            if (y < 0 || y >= m_height) continue;
            const uint8_t* source = bitmap.buffer + size_t{row} * static_cast<size_t>(bitmap.pitch);
            for (uint32_t column = 0; column < bitmap.width; ++column) {
                const int64_t x = int64_t{left} + column;
                if (x < 0 || x >= m_width) continue;
                uint8_t& target = m_coverage[static_cast<size_t>(y * m_width + x)];
                target = std::max(target, source[column]);
            }
        }
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    int32_t m_ascent = 0;
    int32_t m_cellHeight = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_coverage;
};

} // namespace

std::unique_ptr<GlyphRasteriser> CreateGlyphRasteriser() { return std::make_unique<FreeTypeRasteriser>(); }

} // namespace platform
