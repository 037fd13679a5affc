/*
 * Builds one texture holding the printable characters and draws strings from it as rectangles.
 * CreateGlyphTexture selects the font, finds a texture size by laying the characters out without
 * drawing, then repeats the same layout to draw them and record their cells. DrawString turns
 * those cells back into screen pixels, so the cells, the spacing, the texture size and the text
 * scale must all come from the same layout.
 */
#include "saver/BitmapFont.h"

#include <cmath>

#include "platform/GraphicsSystem.h"
#include "saver/SaverError.h"

namespace {

namespace d3d = platform::d3d;

constexpr uint32_t kFirstTextureSize = 128;
constexpr uint32_t kPointsPerInch = 72;
// Letters whose alpha is below this are not drawn.
constexpr uint8_t kAlphaReference = 8;

// Windows' MulDiv: a x b / c rounded to the nearest.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    // The double keeps a large product from overflowing 32 bits. For 12 points at 96 pixels an
    // inch: 12 x 96 / 72 = 16 pixels.
    return static_cast<int32_t>(std::lround(static_cast<double>(a) * b / c));
}

} // namespace

BitmapFont::BitmapFont(std::wstring_view face, uint32_t points, uint32_t flags)
    : m_face(face.substr(0, 79)), m_points(points), m_flags(flags)
{
}

bool BitmapFont::SelectFont(platform::GlyphRasteriser& rasteriser) const
{
    platform::FontRequest request;
    request.face = m_face;
    // The text scale shrinks the resolution, not the point size. At 96 pixels an inch and a scale
    // of 0.9 this is 86, and 12 points become 14 pixels instead of 16.
    const int32_t pixelsPerInch = static_cast<int32_t>(static_cast<float>(rasteriser.PixelsPerInch()) * m_textScale);
    request.emPixels = static_cast<uint32_t>(MulDiv(static_cast<int32_t>(m_points), pixelsPerInch, kPointsPerInch));
    request.bold = (m_flags & kBold) != 0;
    request.italic = (m_flags & kItalic) != 0;
    return rasteriser.SelectFont(request);
}

int32_t BitmapFont::RenderGlyphs(platform::GlyphRasteriser& rasteriser, bool measureOnly)
{
    const std::optional<platform::TextExtent> x = rasteriser.MeasureText(L"x");
    if (!x) return kErrorFail;
    // Padding on both sides of a letter, so strokes that reach past its measured width stay inside
    // its cell. An "x" extent 16 high gives 4.8, rounded up to 5.
    m_spacing = static_cast<uint32_t>(std::ceil(x->height * 0.3));
    const int32_t width = static_cast<int32_t>(m_textureWidth);
    const int32_t height = static_cast<int32_t>(m_textureHeight);
    const int32_t spacing = static_cast<int32_t>(m_spacing);
    int32_t left = spacing;
    int32_t top = 0;
    for (wchar_t c = kFirstChar; c <= kLastChar; ++c) {
        const std::wstring_view text(&c, 1);
        const std::optional<platform::TextExtent> extent = rasteriser.MeasureText(text);
        if (!extent) return kErrorFail;
        // `left` is where the letter starts; its cell starts `spacing` before it. In a texture 128
        // wide with spacing 5 and letters 10 wide, letters start at 5, 25, 45, 65, 85 and 105; the
        // next would start at 125 and moves to a new row. The extra texel keeps rows apart.
        if (left + extent->width + spacing > width) {
            left = spacing;
            top += extent->height + 1;
        }
        if (top + extent->height > height) return d3d::kResultMoreData;
        if (!measureOnly) {
            if (!rasteriser.DrawText(left, top, text)) return kErrorFail;
            // Cells are stored as fractions of the texture, padding included, which is the form
            // the textured rectangles take.
            m_glyphs[c - kFirstChar] = {static_cast<float>(left - spacing) / width, static_cast<float>(top) / height,
                                        static_cast<float>(left + extent->width + spacing) / width,
                                        static_cast<float>(top + extent->height) / height};
        }
        left += extent->width + 2 * spacing;
    }
    return kOk;
}

int32_t BitmapFont::FitTexture(platform::GlyphRasteriser& rasteriser)
{
    m_textureWidth = m_textureHeight = kFirstTextureSize;
    int32_t result = kOk;
    // No texture exists yet, so the size may grow past the device's limit here; the capped case
    // below needs to know by how much.
    while ((result = RenderGlyphs(rasteriser, true)) == d3d::kResultMoreData) {
        m_textureWidth *= 2;
        m_textureHeight *= 2;
    }
    if (Failed(result)) return result;

    const uint32_t maxWidth = m_device->MaxTextureWidth();
    if (m_textureWidth <= maxWidth) return kOk;
    // Smaller letters in the largest texture the device has.
    m_textScale = static_cast<float>(maxWidth) / static_cast<float>(m_textureWidth);
    m_textureWidth = m_textureHeight = maxWidth;
    for (;;) {
        if (!SelectFont(rasteriser)) return kErrorFail;
        result = RenderGlyphs(rasteriser, true);
        if (result != d3d::kResultMoreData) return result;
        // The first scale is only an estimate, since spacing is rounded and rows break at whole
        // letters. Each round takes off another tenth: 0.5, 0.45, 0.405, until the characters fit.
        m_textScale *= 0.9f;
    }
}

int32_t BitmapFont::CreateGlyphTexture(platform::RenderDevice& device)
{
    // Set before FitTexture, which asks the device for its largest texture.
    m_device = &device;
    m_textScale = 1.0f;
    const std::unique_ptr<platform::GlyphRasteriser> rasteriser = platform::CreateGlyphRasteriser();
    if (!SelectFont(*rasteriser)) return kErrorFail;
    int32_t result = FitTexture(*rasteriser);
    if (Failed(result)) return result;

    result = device.CreateTexture(m_textureWidth, m_textureHeight, d3d::kFormatA4R4G4B4,
                                  platform::TexturePool::Managed, false, m_texture);
    if (Failed(result)) return result;
    // The canvas has to wait for the final size, as its coverage is read with the texture's width
    // as the row length.
    if (!rasteriser->CreateCanvas(m_textureWidth, m_textureHeight)) return kErrorFail;
    result = RenderGlyphs(*rasteriser, false);
    if (Failed(result)) return result;
    FillTexture(rasteriser->Coverage());
    return kOk;
}

// White texels whose alpha is the coverage in 16 steps; nothing where no letter is.
void BitmapFont::FillTexture(const std::vector<uint8_t>& coverage)
{
    platform::TexelArea area;
    const platform::Rect all{0, 0, static_cast<int32_t>(m_textureWidth), static_cast<int32_t>(m_textureHeight)};
    if (!m_texture->Lock(all, area)) return;
    for (uint32_t y = 0; y < m_textureHeight; ++y) {
        // Texture rows are `pitch` apart, which can be more than their texels need, while coverage
        // rows follow each other without a gap.
        auto* row = reinterpret_cast<uint16_t*>(area.bits + static_cast<ptrdiff_t>(area.pitch) * y);
        for (uint32_t x = 0; x < m_textureWidth; ++x) {
            // Coverage 200 gives alpha 12 and the texel 0xCFFF; coverage below 16 gives 0.
            const uint32_t alpha = coverage[size_t{y} * m_textureWidth + x] / 16;
            row[x] = static_cast<uint16_t>(alpha > 0 ? alpha * 4096 + 0x0FFF : 0);
        }
    }
    m_texture->Unlock();
}

int32_t BitmapFont::Restore()
{
    // Blending where the screen can take it; the alpha test alone elsewhere.
    m_alphaBlend = m_device == nullptr || m_device->CanAlphaBlend();
    return kOk;
}

void BitmapFont::ReleaseDevice()
{
    m_texture.reset();
    m_device = nullptr;
}

int32_t BitmapFont::DrawString(float x, float y, uint32_t colour, std::wstring_view text)
{
    if (m_device == nullptr) return kErrorFail;
    if (!m_texture) return kOk;
    const float width = static_cast<float>(m_textureWidth);
    const float height = static_cast<float>(m_textureHeight);
    const float lineHeight = (m_glyphs[0].bottom - m_glyphs[0].top) * height;
    // The first cell's padding hangs to the left of x, so at a text scale of 1 the letter itself
    // starts at x.
    float left = x - static_cast<float>(m_spacing);
    const float start = left;
    // Letters past the screen's right or bottom edge are not drawn.
    const platform::Rect screen = m_device->FocusClientRect();
    const auto screenRight = static_cast<float>(screen.Width());
    const auto screenBottom = static_cast<float>(screen.Height());
    m_rects.clear();
    for (const wchar_t c : text) {
        // Lines only move down, so once one is below the screen the rest of the text is too.
        if (c == L'\0' || y >= screenBottom) break;
        if (c == L'\n') {
            left = start;
            y += lineHeight;
        }
        // The line feed handled above is also dropped here, being below 32. Past the right edge
        // the loop goes on, because a later line feed can bring the text back into view.
        if (c < kFirstChar || c > kLastChar || left >= screenRight) continue;
        const GlyphCell& cell = m_glyphs[c - kFirstChar];
        // Dividing by the text scale brings shrunken letters back to their intended size: 10
        // texels at a scale of 0.5 cover 20 pixels.
        const float w = (cell.right - cell.left) * width / m_textScale;
        const float h = (cell.bottom - cell.top) * height / m_textScale;
        if (c != L' ') {
            m_rects.push_back({left, y, left + w, y + h, cell.left, cell.top, cell.right, cell.bottom, colour});
        }
        // Neighbouring cells overlap by their padding. At a text scale of 1, a cell 20 wide with
        // spacing 5 advances by 10, the letter's measured width.
        left += w - 2 * static_cast<float>(m_spacing);
    }
    if (!m_rects.empty()) {
        m_device->DrawRects(*m_texture, m_rects, {.alphaBlend = m_alphaBlend, .alphaReference = kAlphaReference});
    }
    return kOk;
}
