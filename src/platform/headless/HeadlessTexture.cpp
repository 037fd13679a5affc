/*
 * Stores texels as raw bytes in their Direct3D layout and decodes them to 8-bit channels on
 * demand. FindTexelFormat supplies the layout a texture is built with; callers write through the
 * pointer from Lock, and ReadArgb extracts the channels with the layout's masks. A Default-pool
 * texture is also counted, from constructor to destructor, in the record it shares with its
 * device.
 */
#include "platform/headless/HeadlessTexture.h"

#include <array>
#include <bit>
#include <utility>

#include "platform/GraphicsSystem.h"

namespace platform::headless {
namespace {

namespace d3d = platform::d3d;

constexpr std::array<TexelFormat, 10> kTexelFormats = {{
    {d3d::kFormatA8R8G8B8, 4, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF},
    {d3d::kFormatX8R8G8B8, 4, 0, 0xFF0000, 0x00FF00, 0x0000FF},
    {d3d::kFormatR5G6B5, 2, 0, 0xF800, 0x07E0, 0x001F},
    {d3d::kFormatX1R5G5B5, 2, 0, 0x7C00, 0x03E0, 0x001F},
    {d3d::kFormatA1R5G5B5, 2, 0x8000, 0x7C00, 0x03E0, 0x001F},
    {d3d::kFormatA4R4G4B4, 2, 0xF000, 0x0F00, 0x00F0, 0x000F},
    {d3d::kFormatR3G3B2, 1, 0, 0xE0, 0x1C, 0x03},
    {d3d::kFormatA8, 1, 0xFF, 0, 0, 0},
    {d3d::kFormatA8R3G3B2, 2, 0xFF00, 0xE0, 0x1C, 0x03},
    {d3d::kFormatX4R4G4B4, 2, 0, 0x0F00, 0x00F0, 0x000F},
}};

// The channel under `mask` widened to 0-255; `absent` when the format lacks it.
uint32_t Channel(uint32_t texel, uint32_t mask, uint32_t absent)
{
    // Must come before the shift: a zero mask would give a shift of 32 and a division by zero.
    if (mask == 0) return absent;
    const int shift = std::countr_zero(mask);
    const uint32_t largest = mask >> shift;
    // Adding half the divisor rounds to the nearest value: 16 in a 5-bit channel gives (4080 + 15)
    // / 31 = 132, and 31 gives 255.
    return (((texel & mask) >> shift) * 255 + largest / 2) / largest;
}

} // namespace

const TexelFormat* FindTexelFormat(uint32_t format)
{
    for (const TexelFormat& entry : kTexelFormats) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

HeadlessTexture::HeadlessTexture(const TexelFormat& format, uint32_t width, uint32_t height, TexturePool pool,
                                 std::shared_ptr<DeviceResources> owner)
    : m_format(format),
      m_width(width),
      m_height(height),
      m_pool(pool),
      m_owner(std::move(owner)),
      m_bits(size_t{width} * height * format.bytes, 0)
{
    // Goes through m_owner because `owner` has been moved from and is null here.
    if (m_pool == TexturePool::Default) ++m_owner->defaultTextures;
}

HeadlessTexture::~HeadlessTexture()
{
    // Shared ownership keeps the count alive even if the device is destroyed before the texture.
    if (m_pool == TexturePool::Default) --m_owner->defaultTextures;
}

bool HeadlessTexture::Lock(const Rect& area, TexelArea& locked)
{
    // The sign and order tests come before the casts, so a negative edge cannot pass as a large
    // unsigned one. Right and bottom are exclusive, and an empty area is accepted.
    const bool inside = area.left >= 0 && area.top >= 0 && area.left <= area.right && area.top <= area.bottom &&
                        static_cast<uint32_t>(area.right) <= m_width && static_cast<uint32_t>(area.bottom) <= m_height;
    if (m_locked || !inside) return false;
    m_locked = true;
    // In a 16-texel-wide R5G6B5 texture the pitch is 32, so an area at left 4, top 2 starts at
    // byte 2 * 32 + 2 * 4 = 72. The pitch handed out is the whole texture's, not the area's.
    locked.bits = m_bits.data() + size_t{Pitch()} * static_cast<uint32_t>(area.top) +
                  size_t{m_format.bytes} * static_cast<uint32_t>(area.left);
    locked.pitch = static_cast<int32_t>(Pitch());
    return true;
}

uint32_t HeadlessTexture::ReadArgb(uint32_t x, uint32_t y) const
{
    const uint8_t* texel = m_bits.data() + size_t{Pitch()} * y + size_t{m_format.bytes} * x;
    uint32_t value = 0;
    for (uint32_t i = 0; i < m_format.bytes; ++i) value |= uint32_t{texel[i]} << (8 * i); // little-endian
    // The R5G6B5 bytes 0x00 0xF8 make the value 0xF800, which comes out as 0xFFFF0000. The
    // coordinates are not checked, so they must lie inside the texture.
    return Channel(value, m_format.alphaMask, 255) << 24 | Channel(value, m_format.redMask, 0) << 16 |
           Channel(value, m_format.greenMask, 0) << 8 | Channel(value, m_format.blueMask, 0);
}

} // namespace platform::headless
