#pragma once
// One frame's drawing on an SDL device, recorded: the clear colour and the textured
// rectangles in order, each draw with the version of its texture's texels. A frame equal
// to the one on the screen need not be drawn or shown again; between the emulated
// frames (and whenever the emulated screen stands still) that is most of the frames, and
// on a software renderer drawing is most of the saver's cost.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <SDL.h>

#include "platform/RenderDevice.h"

namespace platform::sdl {

class SdlTexture;

class SdlScene {
public:
    // Forgets the recorded drawing, keeping its memory for the next frame.
    void Reset();
    void SetClearColour(uint32_t colour) { m_clearColour = colour; }
    void AddDraw(const SdlTexture& texture, std::span<const TexturedRect> rects, bool alphaBlend);
    // Draws the record with `renderer` (its textures must still exist).
    void Draw(SDL_Renderer* renderer) const;

    bool operator==(const SdlScene& other) const;

private:
    struct TextureDraw {
        const SdlTexture* texture;
        uint64_t version;
        bool alphaBlend;
        size_t firstRect;
        size_t rectCount;
    };

    std::optional<uint32_t> m_clearColour;
    std::vector<TextureDraw> m_draws;
    std::vector<TexturedRect> m_rects;
};

} // namespace platform::sdl
