#pragma once
// A render device on an SDL window's renderer. Textures keep their texels in memory in
// their Direct3D format's layout (which SDL's packed formats share), so the saver writes
// them as it would on Windows; what it writes is uploaded to the renderer's texture
// when it unlocks, and drawn with point sampling, the rectangle's colour as SDL's colour
// and alpha modulation and alpha blending where asked. Alpha testing has no SDL form: a
// blended texel below the reference is all but transparent anyway.
//
// A full-screen device's back buffer is scaled to its window (keeping its shape), since
// the window covers the display without changing its mode. A device presents at most
// once per refresh, and where it paces its presents itself (the renderer cannot wait for
// the display, as a software renderer or a virtual display cannot, or was not asked to)
// at most as often as the emulated machines make pictures. It never loses the screen.
//
// What the saver draws is recorded and handed to SDL at the end of the scene, and only
// when it differs from what the window shows (or the window was uncovered): a frame
// that repeats the last one is neither drawn nor presented. A copy between textures
// uploads only the rows that changed. A texture asked for in the nearest format the
// renderer has comes in the renderer's own 32-bit format when SDL would otherwise
// convert it on every upload and draw.
#include <cstdint>
#include <memory>
#include <span>

#include <SDL.h>

#include "platform/RenderDevice.h"
#include "platform/sdl/SdlScene.h"

namespace platform::sdl {

class SdlWindows;

class SdlDevice final : public RenderDevice {
public:
    // `parameters` must have a back-buffer size.
    SdlDevice(SdlWindows& windows, SDL_Renderer* renderer, WindowId focusWindow, const PresentParameters& parameters,
              uint32_t refreshRate);
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    // Fills in a windowed device's zero back-buffer size from its window; false when the
    // back buffer would be empty.
    static bool BackBufferSize(SdlWindows& windows, WindowId window, PresentParameters& parameters);

    int32_t TestCooperativeLevel() override { return 0; }
    int32_t Reset(PresentParameters& parameters) override;
    int32_t Present() override;
    Rect FocusClientRect() override;
    uint32_t MaxTextureWidth() override;
    bool CanAlphaBlend() override { return true; }
    int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool, bool nearestFormat,
                          std::unique_ptr<Texture>& texture) override;
    int32_t UpdateTexture(Texture& source, Texture& destination, const Rect& area) override;
    int32_t Clear(uint32_t colour) override;
    int32_t BeginScene() override;
    int32_t EndScene() override;
    int32_t DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style) override;

private:
    void ApplyParameters(const PresentParameters& parameters);
    // The format a texture of `format` gets when the nearest the renderer has will do.
    uint32_t NearestFormat(uint32_t format);

    SdlWindows& m_windows;
    SDL_Renderer* m_renderer;
    WindowId m_focusWindow;
    WindowId m_deviceWindow;
    PresentParameters m_parameters;
    bool m_inScene = false;
    // The frame being drawn, the frame the window shows, and whether the scene just
    // ended gave the window something new to present.
    SdlScene m_scene;
    SdlScene m_shown;
    bool m_frameIsNew = false;
    // Presents are paced by this device: nanoseconds between them (0: not paced) and
    // when the next is due on SDL's performance counter.
    uint64_t m_presentPeriod = 0;
    uint64_t m_nextPresent = 0;
    uint32_t m_refreshRate;
};

} // namespace platform::sdl
