#pragma once
// Turns the emulated machine's picture into a texture: a Spectrum frame with its border,
// or the 256 x 192 picture of a ZX80, ZX81 or Jupiter ACE, into the 352 x 296 screen
// area at the top left of a 512 x 512 texture. The conversion writes into a system-memory
// staging texture through a palette of ready-made texels, and copies the area into the
// display texture that the screen quad draws.
//
// The device picks the texel format (the nearest it offers to 8-bit R3G3B2); the 8, 16
// and 32-bit formats of the table in SpectrumDisplay.cpp are drawn, any other is
// reported and leaves the screen blank. The palette is built at the first new frame
// after the textures were (re)made and lives until the device is destroyed.
//
// The border is redrawn only in frames where it changed, and in the first Spectrum frame
// on new textures (which hold no border yet) or after another model's picture, walking
// the frame's colour changes by their T-states; the walk's state stays in the display
// frame from frame to frame. Around a ZX80, ZX81 or ACE picture the machine's surround is
// drawn once, on new textures or when the picture's model changes.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/NameTables.h"
#include "platform/RenderDevice.h"

class Machine;
struct SpeccyDisplayFrame;

class SpectrumDisplay {
public:
    static constexpr uint32_t kTextureSize = 512;
    static constexpr uint32_t kAreaWidth = 352;
    static constexpr uint32_t kAreaHeight = 296;
    // Flash phase x 512 + pixel x 256 + attribute.
    static constexpr uint32_t kPaletteEntries = 1024;

    // (Re)makes both textures for `device` and reads their format; logs under "[SpDs] ".
    void RestoreScreenTexture(platform::RenderDevice& device);
    // Before a reset: the textures go.
    void ReleaseTextures();
    // With the device: the palette goes too.
    void ReleaseDevice();

    // Converts the machine's current frame; nothing when the format is unknown or a
    // texture is missing.
    void ConvertFrame(Machine& machine);

    uint32_t BitsPerPixel() const { return m_bitsPerPixel; }
    const platform::Texture* DisplayTexture() const { return m_displayTexture.get(); }

private:
    // Fills the palette for the texel width, from the channel masks.
    template <class Texel> void BuildPalette();
    template <class Texel> void ConvertSpectrumFrame(SpeccyDisplayFrame& frame, const platform::TexelArea& area);
    template <class Texel>
    void ConvertOtherFrame(const SpeccyDisplayFrame& frame, MachineType model, const platform::TexelArea& area);
    template <class Texel> void Convert(Machine& machine, const platform::TexelArea& area);
    // Builds the palette when it is due; false when there is none.
    bool PreparePalette();

    platform::RenderDevice* m_device = nullptr;
    std::unique_ptr<platform::Texture> m_stagingTexture;
    std::unique_ptr<platform::Texture> m_displayTexture;
    uint32_t m_bitsPerPixel = 0;
    uint32_t m_redMask = 0;
    uint32_t m_greenMask = 0;
    uint32_t m_blueMask = 0;
    // kPaletteEntries texels of BitsPerPixel bits; empty until built.
    std::vector<uint8_t> m_palette;
    bool m_paletteDirty = true;
    // The textures were made anew, or showed another model, since the border or the
    // surround was last drawn.
    bool m_borderStale = true;
    // The model whose picture was converted last.
    MachineType m_pictureModel = MACHINE_NONE;
};
