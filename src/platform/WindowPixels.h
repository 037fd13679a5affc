#pragma once
// A window's client area as ARGB pixels, row by row, and the drawing the saver's Painter
// does in it: rectangles filled and framed, clipped to the client area and to the parts
// being repainted. Backends that paint windows themselves (headless, SDL) draw with it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

inline constexpr uint32_t kPaintWindowColour = 0xFFFFFFFF;
inline constexpr uint32_t kPaintBlackColour = 0xFF000000;

class WindowPixels {
public:
    WindowPixels(std::vector<uint32_t>& pixels, int32_t width, int32_t height, std::vector<Rect> clip)
        : m_pixels(pixels), m_width(width), m_height(height), m_clip(std::move(clip))
    {
    }

    void Fill(const Rect& rect, uint32_t colour);
    // A frame one pixel wide just inside `rect`.
    void Frame(const Rect& rect, uint32_t colour);
    // Whether (x, y) may be drawn.
    bool Inside(int32_t x, int32_t y) const;
    uint32_t& At(int32_t x, int32_t y) { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

private:
    std::vector<uint32_t>& m_pixels;
    int32_t m_width;
    int32_t m_height;
    std::vector<Rect> m_clip;
};

} // namespace platform
