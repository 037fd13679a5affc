#pragma once
// A texture of an SDL device: its texels in memory in the layout of its Direct3D format,
// and, outside the system-memory pool, the renderer's texture they are uploaded to
// whenever the saver unlocks it or copies into it.
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "platform/RenderDevice.h"

namespace platform::sdl {

// The SDL pixel format with `format`'s layout; SDL_PIXELFORMAT_UNKNOWN when SDL has none.
Uint32 SdlPixelFormat(uint32_t format);
// Bytes per texel of the formats SdlPixelFormat knows.
uint32_t SdlTexelBytes(uint32_t format);

class SdlTexture final : public Texture {
public:
    // `texture` is null for the system-memory pool and owned otherwise.
    SdlTexture(uint32_t format, uint32_t width, uint32_t height, TexturePool pool, SDL_Texture* texture);
    ~SdlTexture() override;
    SdlTexture(const SdlTexture&) = delete;
    SdlTexture& operator=(const SdlTexture&) = delete;

    uint32_t Format() const override { return m_format; }
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    TexturePool Pool() const override { return m_pool; }
    // Fails for an area outside the texture and while it is locked.
    bool Lock(const Rect& area, TexelArea& locked) override;
    void Unlock() override;

    SDL_Texture* Handle() const { return m_texture; }
    uint32_t Pitch() const { return m_width * m_bytes; }
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    // Sends the texels of `area` to the renderer's texture.
    void Upload(const Rect& area);
    // Changes with every upload; no two uploads of any textures share a version.
    uint64_t Version() const { return m_version; }

private:
    uint32_t m_format;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_bytes;
    TexturePool m_pool;
    SDL_Texture* m_texture;
    std::vector<uint8_t> m_bits;
    bool m_locked = false;
    Rect m_lockedArea;
    uint64_t m_version = 0;
};

} // namespace platform::sdl
