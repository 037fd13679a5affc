#pragma once
// A texture of a headless device: its texels in memory in the layout of its Direct3D
// format, so the saver writes them exactly as it would into a real texture, and read
// back as 8-bit channels when drawn.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/RenderDevice.h"

namespace platform::headless {

// Where a texel format keeps its channels; a mask of 0 is a channel it lacks.
struct TexelFormat {
    uint32_t format = 0;
    uint32_t bytes = 0;
    uint32_t alphaMask = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
};

// The layout of a colour format the headless devices can hold; null for any other.
const TexelFormat* FindTexelFormat(uint32_t format);

// What a device shares with its textures: who they belong to, and how many of them live
// in the Default pool, which must all be gone before a reset.
struct DeviceResources {
    uint32_t defaultTextures = 0;
};

class HeadlessTexture final : public Texture {
public:
    HeadlessTexture(const TexelFormat& format, uint32_t width, uint32_t height, TexturePool pool,
                    std::shared_ptr<DeviceResources> owner);
    ~HeadlessTexture() override;
    HeadlessTexture(const HeadlessTexture&) = delete;
    HeadlessTexture& operator=(const HeadlessTexture&) = delete;

    uint32_t Format() const override { return m_format.format; }
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    TexturePool Pool() const override { return m_pool; }
    // Fails for an area outside the texture and while it is locked.
    bool Lock(const Rect& area, TexelArea& locked) override;
    void Unlock() override { m_locked = false; }

    const DeviceResources* Owner() const { return m_owner.get(); }
    uint32_t Pitch() const { return m_width * m_format.bytes; }
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    // The texel at (x, y) as ARGB, 8 bits a channel; opaque in a format without alpha.
    uint32_t ReadArgb(uint32_t x, uint32_t y) const;

private:
    TexelFormat m_format;
    uint32_t m_width;
    uint32_t m_height;
    TexturePool m_pool;
    std::shared_ptr<DeviceResources> m_owner;
    std::vector<uint8_t> m_bits;
    bool m_locked = false;
};

} // namespace platform::headless
