#pragma once
// A render device without a screen: a CPU framebuffer that draws the saver's textured
// rectangles exactly (point sampling, the texels multiplied by the rectangle's colour,
// the alpha test and alpha blending in 8-bit integer arithmetic), and shows it in its
// window's pixels when presented. The back buffer holds 8 bits a channel whatever its
// format; a full-screen back buffer lands 1:1 at the top left of the monitor's window.
//
// It behaves as a Direct3D 9 device does where the saver could go wrong: it loses the
// screen as its adapter's losses say, refuses a reset while a Default-pool texture
// lives, and refuses drawing outside a scene or from a system-memory texture.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/RenderDevice.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"
#include "platform/headless/HeadlessTexture.h"

namespace platform::headless {

class HeadlessDesktop;

class HeadlessDevice final : public RenderDevice {
public:
    // `parameters` must have a back-buffer size (see BackBufferSize).
    HeadlessDevice(const HeadlessAdapter& adapter, HeadlessDesktop& desktop, HeadlessClock& clock,
                   std::vector<std::string>& journal, WindowId focusWindow, const PresentParameters& parameters);
    ~HeadlessDevice() override;
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    // Fills in a windowed device's zero back-buffer size from its window; false when the
    // back buffer would be empty.
    static bool BackBufferSize(HeadlessDesktop& desktop, WindowId focusWindow, PresentParameters& parameters);

    int32_t TestCooperativeLevel() override;
    int32_t Reset(PresentParameters& parameters) override;
    int32_t Present() override;
    Rect FocusClientRect() override;
    uint32_t MaxTextureWidth() override { return m_adapter.maxTextureWidth; }
    bool CanAlphaBlend() override { return m_adapter.canAlphaBlend; }
    int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool, bool nearestFormat,
                          std::unique_ptr<Texture>& texture) override;
    int32_t UpdateTexture(Texture& source, Texture& destination, const Rect& area) override;
    int32_t Clear(uint32_t colour) override;
    int32_t BeginScene() override;
    int32_t EndScene() override;
    int32_t DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style) override;

private:
    // The texture as one of this device's own; null for any other.
    template <class TextureType> auto* OwnTexture(TextureType& texture) const
    {
        using Own = std::conditional_t<std::is_const_v<TextureType>, const HeadlessTexture, HeadlessTexture>;
        auto* own = dynamic_cast<Own*>(&texture);
        return own != nullptr && own->Owner() == m_resources.get() ? own : nullptr;
    }
    void DrawRect(const HeadlessTexture& texture, const TexturedRect& rect, DrawStyle style);
    // Whether the current loss (if any) has begun.
    bool InLoss();

    const HeadlessAdapter& m_adapter;
    HeadlessDesktop& m_desktop;
    HeadlessClock& m_clock;
    std::vector<std::string>& m_journal;
    WindowId m_focusWindow;
    PresentParameters m_parameters;
    std::shared_ptr<DeviceResources> m_resources = std::make_shared<DeviceResources>();
    std::vector<uint32_t> m_backBuffer; // ARGB, row by row
    bool m_inScene = false;
    // The next of the adapter's losses this device meets, and the resets still to fail.
    size_t m_loss = 0;
    uint32_t m_failedResetsLeft = 0;
    bool m_lost = false;
    std::vector<uint32_t> m_columnTexels; // reused by every rectangle
};

} // namespace platform::headless
