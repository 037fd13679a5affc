/*
 * Writes straight into the caller's pixel vector, which must outlive the object and hold width
 * times height entries; Frame draws through Fill and so shares its clipping.
 */
#include "platform/WindowPixels.h"

#include <algorithm>

namespace platform {
void WindowPixels::Fill(const Rect& rect, uint32_t colour)
{
    for (const Rect& clip : m_clip) {
        // Rectangles that do not meet give an inverted area: it has no rows, or its width counts
        // as 0.
        const Rect area = rect.Intersect(clip).Intersect({0, 0, m_width, m_height});
        for (int32_t y = area.top; y < area.bottom; ++y) {
            std::fill_n(m_pixels.begin() + int64_t{y} * m_width + area.left, std::max(area.Width(), 0), colour);
        }
    }
}

void WindowPixels::Frame(const Rect& rect, uint32_t colour)
{
    // Without this, an empty {5, 5, 5, 9} would still paint the column {5, 5, 6, 9}.
    if (rect.IsEmpty()) return;
    Fill({rect.left, rect.top, rect.right, rect.top + 1}, colour);
    Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

bool WindowPixels::Inside(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return std::any_of(m_clip.begin(), m_clip.end(), [x, y](const Rect& clip) {
        return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
    });
}

} // namespace platform
