/*
 * Records a frame as data, so that it can be compared with another frame before the cost of
 * drawing it. Draws are stored as index ranges into one shared list of rectangles and replayed in
 * the order they were added, after the optional clear. The caller's rectangles are copied, but
 * textures are only pointed at.
 */
#include "platform/sdl/SdlScene.h"

#include <algorithm>
#include <cmath>

#include "platform/sdl/SdlTexture.h"

namespace platform::sdl {
namespace {

// For the colour 0xFF336699 a shift of 16 gives red 0x33, 8 gives green 0x66, 0 gives blue 0x99
// and 24 gives alpha 0xFF.
Uint8 SceneChannel(uint32_t argb, int shift) { return static_cast<Uint8>((argb >> shift) & 0xFF); }

// Rounds to the nearest texel edge: 0.334 of 256 is 85.504 and gives 86.
int SceneTexel(float coordinate, uint32_t size)
{
    return static_cast<int>(std::lround(coordinate * static_cast<float>(size)));
}

bool SameRect(const TexturedRect& a, const TexturedRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.textureLeft == b.textureLeft && a.textureTop == b.textureTop && a.textureRight == b.textureRight &&
           a.textureBottom == b.textureBottom && a.colour == b.colour;
}

} // namespace

void SdlScene::Reset()
{
    m_clearColour.reset();
    m_draws.clear();
    m_rects.clear();
}

void SdlScene::AddDraw(const SdlTexture& texture, std::span<const TexturedRect> rects, bool alphaBlend)
{
    // The range must be noted before the insert below: after a first draw of 3 rectangles, the
    // next one starts at index 3. An index also survives the vector moving its memory, which a
    // pointer would not.
    m_draws.push_back({&texture, texture.Version(), alphaBlend, m_rects.size(), rects.size()});
    m_rects.insert(m_rects.end(), rects.begin(), rects.end());
}

void SdlScene::Draw(SDL_Renderer* renderer) const
{
    if (m_clearColour) {
        SDL_SetRenderDrawColor(renderer, SceneChannel(*m_clearColour, 16), SceneChannel(*m_clearColour, 8),
                               SceneChannel(*m_clearColour, 0), 0xFF);
        SDL_RenderClear(renderer);
    }
    for (const TextureDraw& draw : m_draws) {
        SDL_Texture* handle = draw.texture->Handle();
        const uint32_t width = draw.texture->Width();
        const uint32_t height = draw.texture->Height();
        SDL_SetTextureBlendMode(handle, draw.alphaBlend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        for (size_t i = draw.firstRect; i < draw.firstRect + draw.rectCount; ++i) {
            const TexturedRect& rect = m_rects[i];
            SDL_SetTextureColorMod(handle, SceneChannel(rect.colour, 16), SceneChannel(rect.colour, 8),
                                   SceneChannel(rect.colour, 0));
            SDL_SetTextureAlphaMod(handle, SceneChannel(rect.colour, 24));
            const int left = SceneTexel(rect.textureLeft, width);
            const int top = SceneTexel(rect.textureTop, height);
            const SDL_Rect source{left, top, SceneTexel(rect.textureRight, width) - left,
                                  SceneTexel(rect.textureBottom, height) - top};
            const SDL_FRect target{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
            // A source that rounds to nothing or runs backwards is skipped.
            if (source.w > 0 && source.h > 0) SDL_RenderCopyF(renderer, handle, &source, &target);
        }
    }
}

bool SdlScene::operator==(const SdlScene& other) const
{
    const auto sameDraw = [](const TextureDraw& a, const TextureDraw& b) {
        // The same pointer is not enough, since the texels may have changed between the two
        // frames; the version shows that.
        return a.texture == b.texture && a.version == b.version && a.alphaBlend == b.alphaBlend &&
               a.firstRect == b.firstRect && a.rectCount == b.rectCount;
    };
    return m_clearColour == other.m_clearColour &&
           std::equal(m_draws.begin(), m_draws.end(), other.m_draws.begin(), other.m_draws.end(), sameDraw) &&
           std::equal(m_rects.begin(), m_rects.end(), other.m_rects.begin(), other.m_rects.end(), SameRect);
}

} // namespace platform::sdl
