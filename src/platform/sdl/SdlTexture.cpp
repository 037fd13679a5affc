/*
 * Keeps each texture's texels in ordinary memory and copies changed areas to SDL's texture. Lock
 * hands out a pointer into that memory, the caller writes, and Unlock uploads the area that was
 * locked. Each upload takes a fresh number from one counter shared by all textures, which is how a
 * recorded frame can tell that texels changed.
 */
#include "platform/sdl/SdlTexture.h"

#include <array>

#include "platform/GraphicsSystem.h"

namespace platform::sdl {
namespace {

struct SdlTextureFormat {
    uint32_t format;
    Uint32 sdlFormat;
    uint32_t bytes;
};

// Both keep a texel as one little-endian number with the channels at the same bits.
constexpr std::array<SdlTextureFormat, 8> kSdlTextureFormats = {{
    {d3d::kFormatA8R8G8B8, SDL_PIXELFORMAT_ARGB8888, 4},
    {d3d::kFormatX8R8G8B8, SDL_PIXELFORMAT_RGB888, 4},
    {d3d::kFormatR5G6B5, SDL_PIXELFORMAT_RGB565, 2},
    {d3d::kFormatX1R5G5B5, SDL_PIXELFORMAT_RGB555, 2},
    {d3d::kFormatA1R5G5B5, SDL_PIXELFORMAT_ARGB1555, 2},
    {d3d::kFormatA4R4G4B4, SDL_PIXELFORMAT_ARGB4444, 2},
    {d3d::kFormatR3G3B2, SDL_PIXELFORMAT_RGB332, 1},
    {d3d::kFormatX4R4G4B4, SDL_PIXELFORMAT_RGB444, 2},
}};

// The last version any texture was given (everything runs on the saver's one thread).
uint64_t g_sdlTextureVersions = 0;

const SdlTextureFormat* FindSdlTextureFormat(uint32_t format)
{
    for (const SdlTextureFormat& entry : kSdlTextureFormats) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

} // namespace

Uint32 SdlPixelFormat(uint32_t format)
{
    const SdlTextureFormat* entry = FindSdlTextureFormat(format);
    return entry != nullptr ? entry->sdlFormat : Uint32{SDL_PIXELFORMAT_UNKNOWN};
}

uint32_t SdlTexelBytes(uint32_t format)
{
    const SdlTextureFormat* entry = FindSdlTextureFormat(format);
    return entry != nullptr ? entry->bytes : 0;
}

// m_bytes is declared before m_bits, so it is already set when the size of the memory is computed
// from it.
SdlTexture::SdlTexture(uint32_t format, uint32_t width, uint32_t height, TexturePool pool, SDL_Texture* texture)
    : m_format(format),
      m_width(width),
      m_height(height),
      m_bytes(SdlTexelBytes(format)),
      m_pool(pool),
      m_texture(texture),
      m_bits(size_t{width} * height * m_bytes, 0)
{
    // Gives the renderer's texture the same zeros as the memory, as SDL leaves a new texture's
    // content undefined.
    Upload({0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
}

SdlTexture::~SdlTexture()
{
    if (m_texture != nullptr) SDL_DestroyTexture(m_texture);
}

bool SdlTexture::Lock(const Rect& area, TexelArea& locked)
{
    // The checks for negative values come first, because the casts below would turn -1 into a huge
    // unsigned number.
    const bool inside = area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
                        static_cast<uint32_t>(area.right) <= m_width && static_cast<uint32_t>(area.bottom) <= m_height;
    if (m_locked || !inside) return false;
    m_locked = true;
    m_lockedArea = area;
    // With 256 texels of 2 bytes in a row the pitch is 512, so an area at left 3, top 2 begins at
    // byte 2 * 512 + 2 * 3 = 1030.
    locked.bits = m_bits.data() + size_t{Pitch()} * static_cast<uint32_t>(area.top) +
                  size_t{m_bytes} * static_cast<uint32_t>(area.left);
    locked.pitch = static_cast<int32_t>(Pitch());
    return true;
}

void SdlTexture::Unlock()
{
    if (!m_locked) return;
    m_locked = false;
    Upload(m_lockedArea);
}

void SdlTexture::Upload(const Rect& area)
{
    // A texture without a renderer's texture returns here, so its version stays 0.
    if (m_texture == nullptr || area.IsEmpty()) return;
    m_version = ++g_sdlTextureVersions;
    const SDL_Rect rect{area.left, area.top, area.Width(), area.Height()};
    const uint8_t* first = m_bits.data() + size_t{Pitch()} * static_cast<uint32_t>(area.top) +
                           size_t{m_bytes} * static_cast<uint32_t>(area.left);
    SDL_UpdateTexture(m_texture, &rect, first, static_cast<int>(Pitch()));
}

} // namespace platform::sdl
