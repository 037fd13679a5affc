#pragma once
// The rectangle the emulated screen is drawn in: the screen area of the display texture,
// centred in the device's window, scaled as large as fits with its proportions kept. The
// device's clear colour fills the bars beside or above and below it.
#include <cstdint>

#include "platform/RenderDevice.h"

class ScreenQuad {
public:
    // Fits an area of `width` x `height` texels (at the texture's top left) into the
    // client area of the window `device` follows; again whenever the window may differ.
    void SetUp(platform::RenderDevice& device, int32_t width, int32_t height);
    // Draws `texture`'s area; nothing before SetUp.
    void Draw(const platform::Texture& texture) const;

private:
    platform::RenderDevice* m_device = nullptr;
    platform::TexturedRect m_rect;
};
