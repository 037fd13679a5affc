#pragma once
// A render device over an IDirect3DDevice9 and its textures. Every rectangle becomes two
// pre-transformed triangles (screen positions with a reciprocal w of 1), so no
// transformation or projection matrix is involved; the vertices move half a pixel up and
// left, where Direct3D 9 has its pixel centres. Textures are sampled by the nearest texel.
#include <vector>

#include <d3d9.h>
#include <wrl/client.h>

#include "platform/RenderDevice.h"

namespace platform::windows {

class WindowsTexture final : public Texture {
public:
    WindowsTexture(Microsoft::WRL::ComPtr<IDirect3DTexture9> texture, uint32_t format, uint32_t width,
                   uint32_t height, TexturePool pool)
        : m_texture(std::move(texture)), m_format(format), m_width(width), m_height(height), m_pool(pool)
    {
    }

    uint32_t Format() const override { return m_format; }
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    TexturePool Pool() const override { return m_pool; }
    bool Lock(const Rect& area, TexelArea& locked) override;
    void Unlock() override;

    IDirect3DTexture9* Direct3DTexture() const { return m_texture.Get(); }

private:
    Microsoft::WRL::ComPtr<IDirect3DTexture9> m_texture;
    uint32_t m_format;
    uint32_t m_width;
    uint32_t m_height;
    TexturePool m_pool;
};

class WindowsDevice final : public RenderDevice {
public:
    WindowsDevice(Microsoft::WRL::ComPtr<IDirect3D9> direct3d, Microsoft::WRL::ComPtr<IDirect3DDevice9> device,
                  uint32_t adapter, D3DDEVTYPE deviceType, HWND focusWindow, const PresentParameters& parameters);

    int32_t TestCooperativeLevel() override;
    int32_t Reset(PresentParameters& parameters) override;
    int32_t Present() override;
    Rect FocusClientRect() override;
    uint32_t MaxTextureWidth() override { return m_caps.MaxTextureWidth; }
    bool CanAlphaBlend() override;
    int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool, bool nearestFormat,
                          std::unique_ptr<Texture>& texture) override;
    int32_t UpdateTexture(Texture& source, Texture& destination, const Rect& area) override;
    int32_t Clear(uint32_t colour) override;
    int32_t BeginScene() override;
    int32_t EndScene() override;
    int32_t DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style) override;

private:
    // Pre-transformed, coloured, one texture coordinate pair.
    struct ScreenVertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    static constexpr DWORD kScreenVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    // The format a texture of `format` gets: that one when the device offers it, or with
    // `nearestFormat` the offered one nearest it; nothing when none fits.
    std::optional<uint32_t> TextureFormat(uint32_t format, bool nearestFormat);
    bool OffersTextureFormat(uint32_t format);
    void SetDrawingStates(DrawStyle style);

    Microsoft::WRL::ComPtr<IDirect3D9> m_direct3d;
    Microsoft::WRL::ComPtr<IDirect3DDevice9> m_device;
    uint32_t m_adapter;
    D3DDEVTYPE m_deviceType;
    HWND m_focusWindow;
    uint32_t m_backBufferFormat;
    bool m_hasDepthBuffer;
    D3DCAPS9 m_caps{};
    // Kept between draws so that drawing allocates nothing once it has grown.
    std::vector<ScreenVertex> m_vertices;
};

} // namespace platform::windows
