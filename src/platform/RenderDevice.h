#pragma once
// A device that draws one saver screen. Everything the saver draws is a textured
// rectangle lying square in the screen (the emulated picture, the letters of a text), so
// the device draws exactly that and nothing else: a backend over Direct3D 9 turns the
// rectangles into pre-transformed triangles, a CPU backend fills the pixels itself.
// Results are Direct3D 9 codes: 0 for success, a value with the top bit set for failure.
//
// Geometry: a rectangle covers the pixels whose centres lie inside it (left and top
// edges inside, right and bottom outside), and each covered pixel shows the texel under
// its centre (point sampling). Direct3D 9 puts pixel centres on whole coordinates, so its
// backend moves every vertex half a pixel up and left.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/WindowTypes.h"

namespace platform {

namespace d3d {

inline constexpr int32_t kResultMoreData = static_cast<int32_t>(0x88760867u);
inline constexpr int32_t kResultDeviceLost = static_cast<int32_t>(0x88760868u);
inline constexpr int32_t kResultDeviceNotReset = static_cast<int32_t>(0x88760869u);
inline constexpr int32_t kResultNotAvailable = static_cast<int32_t>(0x8876086Au);
inline constexpr int32_t kResultInvalidCall = static_cast<int32_t>(0x8876086Cu);

} // namespace d3d

// How a device shows its frames. Every device has one back buffer and no multisampling,
// and a full-screen device keeps the display's default refresh rate.
struct PresentParameters {
    uint32_t backBufferWidth = 0; // 0 for a windowed device: its window's client size
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = 0;
    uint32_t swapEffect = 0; // d3d::kSwapEffect...
    WindowId deviceWindow = 0;
    bool windowed = false;
    bool autoDepthStencil = false;
    uint32_t autoDepthStencilFormat = 0;
    uint32_t presentationInterval = 0; // d3d::kPresentInterval...
};

// Where textures live: the device's memory (lost with the device), memory the system
// keeps a copy of (survives a reset), or system memory that only copies go out of.
enum class TexturePool : uint32_t { Default = 0, Managed = 1, SystemMemory = 2 };

// The texels of a locked part of a texture: its first texel and the bytes from one row
// to the next.
struct TexelArea {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
};

class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t Format() const = 0; // the format the device gave it
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual TexturePool Pool() const = 0;
    // Gives access to the texels of `area` until Unlock; false when that fails.
    virtual bool Lock(const Rect& area, TexelArea& locked) = 0;
    virtual void Unlock() = 0;
};

// One rectangle to draw: where on the screen (pixels), which part of the texture (0 to
// 1 across and down), and the colour its texels are multiplied by, channel by channel.
struct TexturedRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float textureLeft = 0;
    float textureTop = 0;
    float textureRight = 0;
    float textureBottom = 0;
    uint32_t colour = 0xFFFFFFFF; // ARGB
};

struct DrawStyle {
    // Mixes each pixel into the screen by its alpha instead of replacing it.
    bool alphaBlend = false;
    // Pixels whose alpha is below this are left out; 0 draws every pixel.
    uint8_t alphaReference = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    // 0 while the device can draw; d3d::kResultDeviceLost while it cannot (another
    // program has the screen), d3d::kResultDeviceNotReset once it can be reset.
    virtual int32_t TestCooperativeLevel() = 0;
    // Brings a device that was not reset back with `parameters`. Fails while any
    // texture of the Default pool still exists.
    virtual int32_t Reset(PresentParameters& parameters) = 0;
    virtual int32_t Present() = 0;

    // The client area of the window the device was created to follow.
    virtual Rect FocusClientRect() = 0;
    virtual uint32_t MaxTextureWidth() = 0;
    // Whether the back buffer can take alpha-blended pixels.
    virtual bool CanAlphaBlend() = 0;

    // A texture of `format`, or with `nearestFormat` of the format nearest it that the
    // device offers. Returns 0 with the texture, or the failure code without one.
    virtual int32_t CreateTexture(uint32_t width, uint32_t height, uint32_t format, TexturePool pool,
                                  bool nearestFormat, std::unique_ptr<Texture>& texture) = 0;
    // Copies `area` of a SystemMemory texture into a Default texture of the same format.
    virtual int32_t UpdateTexture(Texture& source, Texture& destination, const Rect& area) = 0;

    // Fills the back buffer with `colour` (ARGB) and the depth buffer with its farthest
    // depth.
    virtual int32_t Clear(uint32_t colour) = 0;
    // Drawing happens between these two.
    virtual int32_t BeginScene() = 0;
    virtual int32_t EndScene() = 0;
    // Draws each rectangle with `texture`, which must not be a SystemMemory texture.
    virtual int32_t DrawRects(const Texture& texture, std::span<const TexturedRect> rects, DrawStyle style) = 0;
};

} // namespace platform
