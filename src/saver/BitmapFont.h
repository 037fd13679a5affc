#pragma once
// Text on the saver screens: the printable ASCII characters (32 to 126) rasterised once
// into a texture of white letters whose alpha is their coverage, and each string drawn
// as one textured rectangle a character, in screen pixels.
//
// The font is made with a face, a size in points and style flags; the glyph texture is
// built when a device is created (it survives resets), the drawing state is decided at
// every restore, and the texture goes with the device. A texture larger than the device
// allows is capped at its limit and the letters shrunk to fit (the text scale).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GlyphRasteriser.h"
#include "platform/RenderDevice.h"

class BitmapFont {
public:
    static constexpr uint32_t kBold = 1;
    static constexpr uint32_t kItalic = 2;
    static constexpr uint32_t kDepthTest = 4;

    BitmapFont(std::wstring_view face, uint32_t points, uint32_t flags);

    // Chooses the texture size, rasterises the glyphs and fills the glyph texture.
    int32_t CreateGlyphTexture(platform::RenderDevice& device);
    // Decides how letters are mixed into the screen on the device.
    int32_t Restore();
    // Forgets the texture and the device.
    void ReleaseDevice();

    // Draws `text` with its first cell's top-left corner at (x, y) in `colour` (ARGB);
    // a line feed starts a new line at x; characters outside 32-126 are left out; a NUL
    // ends the text.
    int32_t DrawString(float x, float y, uint32_t colour, std::wstring_view text);

    float TextScale() const { return m_textScale; }
    uint32_t TextureWidth() const { return m_textureWidth; }

private:
    static constexpr wchar_t kFirstChar = 32;
    static constexpr wchar_t kLastChar = 126;

    struct GlyphCell {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    // Selects the font at the current text scale; false when it cannot be had.
    bool SelectFont(platform::GlyphRasteriser& rasteriser) const;
    // Lays the characters out in the current texture size, drawing them unless only
    // measuring: 0, d3d::kResultMoreData when they do not fit, or a failure.
    int32_t RenderGlyphs(platform::GlyphRasteriser& rasteriser, bool measureOnly);
    // Chooses the texture size (and the text scale when capped): 0 or a failure.
    int32_t FitTexture(platform::GlyphRasteriser& rasteriser);
    void FillTexture(const std::vector<uint8_t>& coverage);

    std::wstring m_face;
    uint32_t m_points;
    uint32_t m_flags;
    platform::RenderDevice* m_device = nullptr;
    std::unique_ptr<platform::Texture> m_texture;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    float m_textScale = 1.0f;
    std::array<GlyphCell, kLastChar - kFirstChar + 1> m_glyphs{};
    uint32_t m_spacing = 0;
    bool m_alphaBlend = true;
    std::vector<platform::TexturedRect> m_rects; // reused by every string
};
