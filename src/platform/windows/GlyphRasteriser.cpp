/*
 * Turns text into a coverage map of one byte per pixel. DrawText needs both a font and a canvas,
 * made in either order, while MeasureText needs the font alone. Each stays selected in the one
 * device context until it is replaced or the rasteriser ends, and a call that lacks what it needs
 * reports failure.
 */
#include "platform/GlyphRasteriser.h"

#include <string>

#include <windows.h>

// GDI draws the letters, white on black, into a 32-bit DIB section selected into a memory
// device context; the coverage is its blue channel, copied out after each drawing.
namespace platform {
namespace {

// Larger canvases are refused: no font texture comes near it.
constexpr uint32_t kGdiMaxCanvasSide = 8192;

class GdiRasteriser final : public GlyphRasteriser {
public:
    GdiRasteriser() : m_dc(CreateCompatibleDC(nullptr)) {}
    ~GdiRasteriser() override
    {
        // Font and bitmap are taken out of the device context and deleted before the context
        // itself goes.
        ReleaseFont();
        ReleaseCanvas();
        if (m_dc) DeleteDC(m_dc);
    }
    GdiRasteriser(const GdiRasteriser&) = delete;
    GdiRasteriser& operator=(const GdiRasteriser&) = delete;

    int32_t PixelsPerInch() override { return m_dc ? GetDeviceCaps(m_dc, LOGPIXELSY) : 96; }

    bool SelectFont(const FontRequest& request) override
    {
        // The old font goes first, so after a failure here measuring and drawing refuse until a
        // later call succeeds.
        ReleaseFont();
        if (!m_dc || request.emPixels == 0 || request.emPixels > kGdiMaxCanvasSide) return false;
        // A negative height asks for the em size rather than the taller line cell: 32 pixels are
        // passed as -32.
        m_font = CreateFontW(-static_cast<int>(request.emPixels), 0, 0, 0, request.bold ? FW_BOLD : FW_NORMAL,
                             request.italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, VARIABLE_PITCH, request.face.c_str());
        if (!m_font) return false;
        m_previousFont = SelectObject(m_dc, m_font);
        return true;
    }

    std::optional<TextExtent> MeasureText(std::wstring_view text) override
    {
        if (!m_font) return std::nullopt;
        SIZE size{};
        if (!GetTextExtentPoint32W(m_dc, text.data(), static_cast<int>(text.size()), &size)) return std::nullopt;
        // An empty text still has a line height, which comes from the font's metrics.
        if (text.empty()) {
            TEXTMETRICW metrics{};
            GetTextMetricsW(m_dc, &metrics);
            size.cy = metrics.tmHeight;
        }
        return TextExtent{size.cx, size.cy};
    }

    bool CreateCanvas(uint32_t width, uint32_t height) override
    {
        ReleaseCanvas();
        if (!m_dc || width == 0 || height == 0 || width > kGdiMaxCanvasSide || height > kGdiMaxCanvasSide) return false;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_bitmap) return false;
        m_bits = static_cast<const uint32_t*>(bits);
        m_previousBitmap = SelectObject(m_dc, m_bitmap);
        m_width = width;
        m_height = height;
        // Pixels of 32 bits leave no padding between rows, so one index serves both the bitmap and
        // the coverage: in a canvas 100 wide, column 3 of row 2 is at 203.
        m_coverage.assign(size_t{width} * height, 0);
        return true;
    }

    bool DrawText(int32_t x, int32_t y, std::wstring_view text) override
    {
        if (!m_font || !m_bitmap) return false;
        SetTextColor(m_dc, RGB(255, 255, 255));
        SetBkColor(m_dc, RGB(0, 0, 0));
        // Black is painted only behind the text's own cells; the rest of the canvas keeps what
        // earlier calls drew.
        SetBkMode(m_dc, OPAQUE);
        SetTextAlign(m_dc, TA_TOP | TA_LEFT);
        if (!ExtTextOutW(m_dc, x, y, ETO_OPAQUE, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr)) {
            return false;
        }
        // GDI may hold drawing calls back in a batch, so they must be finished before the pixels
        // are read straight from memory.
        GdiFlush();
        // Antialiasing in greys gives the three colours the same value, so the low byte is enough:
        // 0x00808080 becomes 0x80.
        for (size_t i = 0; i < m_coverage.size(); ++i) m_coverage[i] = static_cast<uint8_t>(m_bits[i] & 0xFF);
        return true;
    }

    // This is the live buffer, not a copy: the next CreateCanvas or DrawText changes it.
    const std::vector<uint8_t>& Coverage() const override { return m_coverage; }

private:
    void ReleaseFont()
    {
        if (!m_font) return;
        SelectObject(m_dc, m_previousFont);
        DeleteObject(m_font);
        m_font = nullptr;
    }

    void ReleaseCanvas()
    {
        if (!m_bitmap) return;
        SelectObject(m_dc, m_previousBitmap);
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
        m_bits = nullptr;
    }

    HDC m_dc = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_previousFont = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previousBitmap = nullptr;
    // Points into the bitmap's own memory, so it ends with m_bitmap and is never freed by itself.
    const uint32_t* m_bits = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint8_t> m_coverage;
};

} // namespace

std::unique_ptr<GlyphRasteriser> CreateGlyphRasteriser() { return std::make_unique<GdiRasteriser>(); }

} // namespace platform
