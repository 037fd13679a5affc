/*
 * Creates textures and draws coloured, textured rectangles with Direct3D 9, handing result codes
 * back as plain integers. Texels are written through Lock and Unlock into a system-memory texture,
 * which UpdateTexture copies to one that DrawRects can use. DrawRects belongs between BeginScene
 * and EndScene, with Present after them. When the device is lost, TestCooperativeLevel tells
 * whether Reset may be tried. The back buffer format and depth flag follow the last successful
 * Reset, and CanAlphaBlend and Clear depend on them.
 */
#include "platform/windows/WindowsDevice.h"

#include <array>

#include "platform/GraphicsSystem.h"
#include "platform/windows/WindowsGraphics.h"

namespace platform::windows {
namespace {

// The formats a texture falls back to, best first: with alpha for a format that has it,
// then the plain colour formats.
constexpr std::array<uint32_t, 4> kAlphaTextureFormats = {d3d::kFormatA8R8G8B8, d3d::kFormatA4R4G4B4,
                                                          d3d::kFormatA1R5G5B5, d3d::kFormatA8R3G3B2};
constexpr std::array<uint32_t, 4> kColourTextureFormats = {d3d::kFormatX8R8G8B8, d3d::kFormatR5G6B5,
                                                           d3d::kFormatX1R5G5B5, d3d::kFormatX4R4G4B4};

bool IsAlphaTextureFormat(uint32_t format)
{
    for (const uint32_t alphaFormat : kAlphaTextureFormats) {
        if (alphaFormat == format) return true;
    }
    // A8 is missing from the list, so it is never a fallback itself, but a request for it still
    // tries the formats with alpha first.
    return format == d3d::kFormatA8;
}

constexpr float kD3DPixelCentreShift = 0.5f;

} // namespace

bool WindowsTexture::Lock(const Rect& area, TexelArea& locked)
{
    // The returned pointer is at the top left texel of `area`, not of the texture, while the pitch
    // is the distance in bytes between rows of the whole surface. On failure `locked` is left
    // untouched and Unlock must not follow.
    const RECT rect{area.left, area.top, area.right, area.bottom};
    D3DLOCKED_RECT d3dLocked{};
    if (FAILED(m_texture->LockRect(0, &d3dLocked, &rect, 0))) return false;
    locked.bits = static_cast<uint8_t*>(d3dLocked.pBits);
    locked.pitch = d3dLocked.Pitch;
    return true;
}

void WindowsTexture::Unlock() { m_texture->UnlockRect(0); }

WindowsDevice::WindowsDevice(Microsoft::WRL::ComPtr<IDirect3D9> direct3d,
                             Microsoft::WRL::ComPtr<IDirect3DDevice9> device, uint32_t adapter, D3DDEVTYPE deviceType,
                             HWND focusWindow, const PresentParameters& parameters)
    : m_direct3d(std::move(direct3d)),
      m_device(std::move(device)),
      m_adapter(adapter),
      m_deviceType(deviceType),
      m_focusWindow(focusWindow),
      m_backBufferFormat(parameters.backBufferFormat),
      m_hasDepthBuffer(parameters.autoDepthStencil)
{
    // The capabilities are read once here and answer later questions such as MaxTextureWidth, so
    // the device passed in must not be null.
    m_device->GetDeviceCaps(&m_caps);
}

int32_t WindowsDevice::TestCooperativeLevel() { return m_device->TestCooperativeLevel(); }

// One attempt: the saver spaces its retries out over its frames, so the message pump
// keeps running while a device comes back.
int32_t WindowsDevice::Reset(PresentParameters& parameters)
{
    // Direct3D 9 refuses a reset while textures in the default pool still exist, so they have to
    // be released before this call. A successful reset may fill in a back buffer size that was
    // requested as 0, hence the local copy that is read back afterwards.
    D3DPRESENT_PARAMETERS d3dParameters = ToD3DPresentParameters(parameters);
    const HRESULT result = m_device->Reset(&d3dParameters);
    if (FAILED(result)) return result;
    TakeBackBufferSize(d3dParameters, parameters);
    // Updated only after success; a failed attempt leaves the earlier values standing.
    m_backBufferFormat = parameters.backBufferFormat;
    m_hasDepthBuffer = parameters.autoDepthStencil;
    return 0;
}

int32_t WindowsDevice::Present() { return m_device->Present(nullptr, nullptr, nullptr, nullptr); }

Rect WindowsDevice::FocusClientRect()
{
    RECT client{};
    if (!GetClientRect(m_focusWindow, &client)) return {};
    return {client.left, client.top, client.right, client.bottom};
}

// Needs both blend factors that SetDrawingStates uses, and a back buffer format that supports
// blending. The display mode and format are looked up on each call because either can change after
// the device was created.
bool WindowsDevice::CanAlphaBlend()
{
    const bool blends = (m_caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA) != 0 &&
                        (m_caps.DestBlendCaps & D3DPBLENDCAPS_INVSRCALPHA) != 0;
    D3DDISPLAYMODE mode{};
    if (!blends || FAILED(m_direct3d->GetAdapterDisplayMode(m_adapter, &mode))) return false;
    return SUCCEEDED(m_direct3d->CheckDeviceFormat(m_adapter, m_deviceType, mode.Format,
                                                   D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_SURFACE,
                                                   static_cast<D3DFORMAT>(m_backBufferFormat)));
}

bool WindowsDevice::OffersTextureFormat(uint32_t format)
{
    D3DDISPLAYMODE mode{};
    if (FAILED(m_direct3d->GetAdapterDisplayMode(m_adapter, &mode))) return false;
    return SUCCEEDED(m_direct3d->CheckDeviceFormat(m_adapter, m_deviceType, mode.Format, 0, D3DRTYPE_TEXTURE,
                                                   static_cast<D3DFORMAT>(format)));
}

// Fallbacks go by list order, not by likeness: a refused A1R5G5B5 becomes A8R8G8B8 if the device
// has that, even when A4R4G4B4 is also on offer.
std::optional<uint32_t> WindowsDevice::TextureFormat(uint32_t format, bool nearestFormat)
{
    if (OffersTextureFormat(format)) return format;
    if (!nearestFormat) return std::nullopt;
    if (IsAlphaTextureFormat(format)) {
        for (const uint32_t candidate : kAlphaTextureFormats) {
            if (OffersTextureFormat(candidate)) return candidate;
        }
    }
    // A request with alpha gets here only when no alpha format is offered, and then loses its
    // transparency; a plain colour request comes here directly.
    for (const uint32_t candidate : kColourTextureFormats) {
        if (OffersTextureFormat(candidate)) return candidate;
    }
    return std::nullopt;
}

int32_t WindowsDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool,
                                     bool nearestFormat, std::unique_ptr<Texture>& texture)
{
    // Cleared first, so after any failure the caller holds no texture, and an old one is let go
    // before the new one is created.
    texture.reset();
    const std::optional<uint32_t> chosen = TextureFormat(format, nearestFormat);
    if (!chosen) return d3d::kResultNotAvailable;
    Microsoft::WRL::ComPtr<IDirect3DTexture9> created;
    const HRESULT result = m_device->CreateTexture(width, height, 1, 0, static_cast<D3DFORMAT>(*chosen),
                                                   static_cast<D3DPOOL>(pool), created.GetAddressOf(), nullptr);
    if (FAILED(result)) return result;
    // The texture records the format actually chosen, which may differ from the one requested.
    // Code that writes texels has to go by Format().
    texture = std::make_unique<WindowsTexture>(std::move(created), *chosen, width, height, pool);
    return 0;
}

int32_t WindowsDevice::UpdateTexture(Texture& source, Texture& destination, const Rect& area)
{
    auto* from = dynamic_cast<WindowsTexture*>(&source);
    auto* to = dynamic_cast<WindowsTexture*>(&destination);
    if (from == nullptr || to == nullptr) return d3d::kResultInvalidCall;
    const RECT dirty{area.left, area.top, area.right, area.bottom};
    // Direct3D's UpdateTexture takes no rectangle; it copies the dirty parts of the source.
    // Marking `area` makes sure it is included, but other parts already dirty are copied too. The
    // source must be in system memory and the destination in the default pool.
    from->Direct3DTexture()->AddDirtyRect(&dirty);
    return m_device->UpdateTexture(from->Direct3DTexture(), to->Direct3DTexture());
}

int32_t WindowsDevice::Clear(uint32_t colour)
{
    // Clearing depth on a device without a depth buffer makes the whole call fail, so that flag is
    // added only when there is one.
    const DWORD targets = D3DCLEAR_TARGET | (m_hasDepthBuffer ? D3DCLEAR_ZBUFFER : 0);
    return m_device->Clear(0, nullptr, targets, colour, 1.0f, 0);
}

int32_t WindowsDevice::BeginScene() { return m_device->BeginScene(); }

int32_t WindowsDevice::EndScene() { return m_device->EndScene(); }

// Sets each state the drawing depends on before every draw, so nothing needs restoring after a
// Reset, which puts device states back to their defaults.
void WindowsDevice::SetDrawingStates(DrawStyle style)
{
    IDirect3DDevice9& device = *m_device.Get();
    // Without a depth test, later rectangles cover earlier ones, so their order in the span
    // decides what is on top.
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, style.alphaBlend);
    // The result is source times alpha plus destination times the rest: 200 over 100 with alpha
    // 128 of 255 gives about 150. The factors have no effect while blending is off.
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // A reference of 0 switches the test off. With a reference of 8, a pixel with alpha 7 is
    // dropped and one with alpha 8 is kept.
    device.SetRenderState(D3DRS_ALPHATESTENABLE, style.alphaReference != 0);
    device.SetRenderState(D3DRS_ALPHAREF, style.alphaReference);
    device.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Texture and vertex colour are multiplied, so opaque white shows the texture unchanged and a
    // lower alpha in the colour fades it.
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

int32_t WindowsDevice::DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style)
{
    const auto* own = dynamic_cast<const WindowsTexture*>(&texture);
    // The device can't draw from a system-memory texture; such a texture has to go through
    // UpdateTexture first.
    if (own == nullptr || own->Pool() == TexturePool::SystemMemory) return d3d::kResultInvalidCall;
    if (rects.empty()) return 0;
    m_vertices.clear();
    for (const TexturedRect& rect : rects) {
        // Pixel centres lie on whole numbers, so a rectangle from 0 to 4 becomes -0.5 to 3.5 and
        // covers centres 0, 1, 2 and 3. At its natural size each pixel then falls on the middle of
        // one texel instead of on the border between two.
        const float left = rect.left - kD3DPixelCentreShift;
        const float top = rect.top - kD3DPixelCentreShift;
        const float right = rect.right - kD3DPixelCentreShift;
        const float bottom = rect.bottom - kD3DPixelCentreShift;
        const ScreenVertex topLeft{left, top, 0.0f, 1.0f, rect.colour, rect.textureLeft, rect.textureTop};
        const ScreenVertex topRight{right, top, 0.0f, 1.0f, rect.colour, rect.textureRight, rect.textureTop};
        const ScreenVertex bottomLeft{left, bottom, 0.0f, 1.0f, rect.colour, rect.textureLeft, rect.textureBottom};
        const ScreenVertex bottomRight{right, bottom, 0.0f, 1.0f, rect.colour, rect.textureRight, rect.textureBottom};
        // The two triangles share the diagonal from top right to bottom left, and its two corners
        // are repeated because a triangle list has no shared vertices.
        m_vertices.insert(m_vertices.end(), {topLeft, topRight, bottomLeft, topRight, bottomRight, bottomLeft});
    }
    SetDrawingStates(style);
    m_device->SetTexture(0, own->Direct3DTexture());
    m_device->SetFVF(kScreenVertexFormat);
    // Two triangles to a rectangle: three rectangles give 18 vertices and a count of 6. The
    // vertices are read during the call, so the vector can be refilled for the next draw.
    return m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(rects.size() * 2), m_vertices.data(),
                                     sizeof(ScreenVertex));
}

} // namespace platform::windows
