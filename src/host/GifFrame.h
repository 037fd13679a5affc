#pragma once
// Turns a Spectrum's display record into one frame of an animated GIF: a palette index
// per pixel, rows top to bottom. The 16-colour palette is the Spectrum's: indexes 0-7
// are the normal colours, 8-15 the BRIGHT ones, and a border pixel's index is its
// colour 0-7.
//
// The border is drawn from the frame's list of colour changes by T-state, 8 pixels per
// 4 T-states, the way the beam paints it; a pixel group shows a change made up to 3
// T-states after its start. A border that stayed one colour since the last drawn frame
// is left as the buffer already holds it.
#include <array>
#include <cstdint>
#include <vector>

#include "emulation/SpeccyDisplayFrame.h"

inline constexpr size_t kGifPaletteColours = 16;
// RGB triples of the 16 palette entries.
extern const std::array<uint8_t, kGifPaletteColours * 3> kGifPalette;

// The 256 x 192 screen alone into `pixels` (resized to fit).
void ScreenToGifFrame(const SpeccyDisplayFrame& display, std::vector<uint8_t>& pixels);

// The screen inside its border, the display's full size, into `pixels` (resized to fit).
// `lastBorder`, when given, holds the uniform border colour of the frame this buffer last
// received (255: none yet) and is updated; without it, or when the border changed, the
// border is drawn afresh.
void BorderToGifFrame(const SpeccyDisplayFrame& display, std::vector<uint8_t>& pixels, uint8_t* lastBorder);
