/*
 * SetUp works out the rectangle once from the window's client area, and Draw reuses it unchanged,
 * so a resized window needs another SetUp.
 */
#include "saver/ScreenQuad.h"

#include "saver/SpectrumDisplay.h"

void ScreenQuad::SetUp(platform::RenderDevice& device, int32_t width, int32_t height)
{
    // Only the pointer is kept, so the device must outlive later Draw calls.
    m_device = &device;
    const platform::Rect client = device.FocusClientRect();
    const float clientWidth = static_cast<float>(client.Width());
    const float clientHeight = static_cast<float>(client.Height());
    float scale = clientWidth / static_cast<float>(width);
    // The width is tried first: 256 x 192 in a 1920 x 1080 client area gives 7.5, which needs 1440
    // rows, so the height decides: 5.625, a 1440 x 1080 quad with left at 240.
    if (scale * static_cast<float>(height) > clientHeight) scale = clientHeight / static_cast<float>(height);
    const float quadWidth = static_cast<float>(width) * scale;
    const float quadHeight = static_cast<float>(height) * scale;
    m_rect.left = (clientWidth - quadWidth) / 2;
    m_rect.top = (clientHeight - quadHeight) / 2;
    m_rect.right = m_rect.left + quadWidth;
    m_rect.bottom = m_rect.top + quadHeight;
    m_rect.textureLeft = 0;
    m_rect.textureTop = 0;
    m_rect.textureRight = static_cast<float>(width) / SpectrumDisplay::kTextureSize;
    m_rect.textureBottom = static_cast<float>(height) / SpectrumDisplay::kTextureSize;
    m_rect.colour = 0xFFFFFFFF;
}

void ScreenQuad::Draw(const platform::Texture& texture) const
{
    if (m_device != nullptr) m_device->DrawRects(texture, {&m_rect, 1}, {});
}
