/*
 * Turns the emulated machine's bitmap and attribute bytes into texels and hands them to the
 * graphics device. RestoreScreenTexture comes first: it makes a staging and a display texture and
 * learns the texel format, from which a palette is built at the next frame. ConvertFrame then
 * locks the staging texture, draws with the texel type of that width, and updates the display
 * texture from it. The border is drawn only when it changed or when m_borderStale says that the
 * texture does not hold it yet, so whatever spoils the texture's contents must set that flag.
 */
#include "saver/SpectrumDisplay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "emulation/Machine.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "foundation/Logger.h"
#include "platform/GraphicsSystem.h"
#include "saver/LumoScrive.h"

namespace {

namespace d3d = platform::d3d;

// Where the colour channels lie in a texel of each known format. Alpha has no mask, so its bits
// stay 0 in the palette.
struct TexelLayout {
    uint32_t format;
    uint32_t bitsPerPixel;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
};

constexpr std::array<TexelLayout, 9> kTexelLayouts = {{
    {d3d::kFormatA8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    {d3d::kFormatX8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF},
    {d3d::kFormatR5G6B5, 16, 0xF800, 0x07E0, 0x001F},
    {d3d::kFormatX1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F},
    {d3d::kFormatA1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F},
    {d3d::kFormatA4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F},
    {d3d::kFormatX4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F},
    {d3d::kFormatR3G3B2, 8, 0xE0, 0x1C, 0x03},
    {d3d::kFormatA8R3G3B2, 16, 0xE0, 0x1C, 0x03},
}};

// A palette index is the attribute byte, plus 256 for ink rather than paper, plus 512 for the
// second flash phase. Border colours 0 to 7 are looked up as the ink of attributes 0 to 7.
constexpr uint32_t kInkEntry = 256;
constexpr uint32_t kFlashHalf = 512;
// 48 texels on each side of the 256 of the picture make 352, the 44 groups of 8 below.
constexpr uint32_t kBorderColumns = 48;
constexpr uint32_t kGroupTexels = 8;
constexpr uint32_t kGroupsPerLine = 44;
// The walk times every line as 224 T-states: 4 a group of 8 texels, 48 more at its end.
constexpr uint32_t kTstatesPerGroup = 4;
constexpr uint32_t kTstatesAfterLine = 48;
// The picture's 32 groups at 4 T-states each.
constexpr uint32_t kTstatesOfPicture = 128;
// The first border group stands for this many T-states before the end of the blank lines.
constexpr uint32_t kWalkLead = 24;
// A group takes the colour in force this many T-states after its position.
constexpr uint32_t kWalkLookAhead = 3;
// Where the ZX80, ZX81 and ACE pictures go.
constexpr uint32_t kOtherPictureTop = 48;
// The attribute whose paper fills the area around those pictures, as the real machines
// show it: white around the ZX80's and ZX81's, black around the ACE's.
constexpr uint8_t kZX8xSurround = 0x38;
constexpr uint8_t kAceSurround = 0x00;

void LogDisplay(const std::string& text) { GetLogger()->Write(0, "[SpDs] " + text); }

// A channel at `percent` of full strength, as the masks allow.
uint32_t ChannelLevel(uint32_t mask, int32_t percent)
{
    // The product is cut back to the channel's own bits: mask 0xE0 at 75 percent is 168, or 0xA8,
    // and leaves 0xA0.
    return mask & static_cast<uint32_t>(static_cast<int32_t>(mask) * percent / 100);
}

template <class Texel> Texel* Row(const platform::TexelArea& area, uint32_t row)
{
    // The pitch counts bytes, so the row is found on the byte pointer before the cast to texels.
    return reinterpret_cast<Texel*>(area.bits + static_cast<ptrdiff_t>(area.pitch) * row);
}

// Walks a frame's border changes: the colour in force at each group's position.
class BorderWalk {
public:
    // The walk's state lives in the frame's converter fields, so drawing the border changes the
    // frame.
    BorderWalk(SpeccyDisplayFrame& frame) : m_frame(frame) {}

    void Start()
    {
        // With no changes listed, the colour left by an earlier walk stays in force.
        if (!m_frame.borderChanges.empty()) {
            m_frame.converterIndex = 0;
            m_frame.converterColour = m_frame.borderChanges.front().colour;
            m_frame.converterTstate = 0;
        }
        const MachineTimings& timings = m_frame.timings;
        // With 64 blank lines of 224 T-states the walk would start at 14336 - 24 = 14312.
        Step(timings.blankLines * timings.tstatesPerLine - kWalkLead);
    }

    uint8_t Colour() const { return m_frame.converterColour; }

    void Step(uint32_t tstates)
    {
        m_frame.converterTstate = static_cast<int32_t>(static_cast<uint32_t>(m_frame.converterTstate) + tstates);
        const uint32_t position = static_cast<uint32_t>(m_frame.converterTstate);
        const std::vector<BorderChange>& changes = m_frame.borderChanges;
        // Relies on the changes being in rising order of time. At position 14312 a change at 14315
        // counts and one at 14316 waits for the next group; of several that fall due together the
        // last one wins.
        while (m_frame.converterIndex < changes.size() &&
               changes[m_frame.converterIndex].tstate <= position + kWalkLookAhead) {
            m_frame.converterColour = changes[m_frame.converterIndex].colour;
            ++m_frame.converterIndex;
        }
    }

private:
    SpeccyDisplayFrame& m_frame;
};

// Fills `groups` groups of 8 texels from `row` with the border colour in force for each.
template <class Texel> Texel* DrawBorderGroups(Texel* row, uint32_t groups, BorderWalk& walk, const Texel* palette)
{
    for (uint32_t group = 0; group < groups; ++group) {
        // The colour is read before the walk steps on, and the fill returns where the next group
        // starts.
        row = std::fill_n(row, kGroupTexels, palette[kInkEntry + walk.Colour()]);
        walk.Step(kTstatesPerGroup);
    }
    return row;
}

template <class Texel> void DrawBorderLine(Texel* row, BorderWalk& walk, const Texel* palette)
{
    DrawBorderGroups(row, kGroupsPerLine, walk, palette);
    walk.Step(kTstatesAfterLine);
}

// The 256 texels of one picture line from its 32 bitmap and 32 attribute bytes.
template <class Texel> void DrawPictureLine(Texel* texel, const uint8_t* line, const Texel* palette)
{
    for (uint32_t column = 0; column < 32; ++column) {
        const uint8_t bits = line[column];
        const Texel* cell = palette + line[SpeccyDisplayFrame::kAttributeOffset + column];
        // Bit 7 is the leftmost texel; a set bit takes the ink entry, 256 past the paper entry of
        // the same attribute.
        for (int bit = 7; bit >= 0; --bit) *texel++ = cell[(bits >> bit) & 1 ? kInkEntry : 0];
    }
}

} // namespace

// Makes both textures anew and marks the palette and the border for rebuilding, since the format
// may differ and the new texture holds no picture. The staging texture comes first because its
// actual format decides the masks. A failure returns early, and ConvertFrame checks for what is
// missing.
void SpectrumDisplay::RestoreScreenTexture(platform::RenderDevice& device)
{
    m_device = &device;
    m_paletteDirty = true;
    m_borderStale = true;
    LogDisplay("Creating (restoring) Speccy screen texture");
    // The device substitutes the nearest format it has.
    int32_t result = device.CreateTexture(kTextureSize, kTextureSize, d3d::kFormatR3G3B2,
                                          platform::TexturePool::SystemMemory, true, m_stagingTexture);
    if (result < 0) {
        ReportDisplayError("Couldn't\tcreate the Speccy screen texture", result);
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Texture width %u, height %u, format %u in pool %u created OK",
                  m_stagingTexture->Width(), m_stagingTexture->Height(), m_stagingTexture->Format(),
                  static_cast<uint32_t>(m_stagingTexture->Pool()));
    LogDisplay(text);

    const auto layout = std::find_if(kTexelLayouts.begin(), kTexelLayouts.end(), [&](const TexelLayout& entry) {
        return entry.format == m_stagingTexture->Format();
    });
    if (layout == kTexelLayouts.end()) {
        // With no known width PreparePalette builds nothing, and frames stay unconverted.
        m_bitsPerPixel = 0;
        ReportUnknownTextureFormat();
        return;
    }
    m_bitsPerPixel = layout->bitsPerPixel;
    m_redMask = layout->redMask;
    m_greenMask = layout->greenMask;
    m_blueMask = layout->blueMask;

    // Asks for the same size and format as the staging texture: Direct3D copies only between
    // textures of one format, from system memory to the default pool.
    result = device.CreateTexture(kTextureSize, kTextureSize, d3d::kFormatR3G3B2, platform::TexturePool::Default,
                                  true, m_displayTexture);
    if (result < 0) {
        ReportDisplayError("SpectrumDisplay::RestoreScreenTexture couldn't create texture from file: ", result);
        return;
    }
    LogDisplay("Created texture OK");
    LogDisplay("Speccy screen texture created OK");
}

// Keeps the device and the palette; RestoreScreenTexture marks the palette for rebuilding when the
// textures return.
void SpectrumDisplay::ReleaseTextures()
{
    m_stagingTexture.reset();
    m_displayTexture.reset();
}

void SpectrumDisplay::ReleaseDevice()
{
    ReleaseTextures();
    m_palette.clear();
    m_device = nullptr;
}

// Fills two halves of 512 entries, one for each flash phase, so that drawing a texel needs a
// single lookup and no test of the bright or flash bits.
template <class Texel> void SpectrumDisplay::BuildPalette()
{
    m_palette.assign(kPaletteEntries * sizeof(Texel), 0);
    Texel* palette = reinterpret_cast<Texel*>(m_palette.data());
    for (uint32_t phase = 0; phase < 2; ++phase) {
        for (uint32_t entry = 0; entry < kFlashHalf; ++entry) {
            const uint32_t attribute = entry & 0xFF;
            // Bit 6 is the bright bit and raises both ink and paper from 75 to 90 percent.
            const int32_t percent = (attribute & 0x40) != 0 ? 90 : 75;
            const uint32_t red = ChannelLevel(m_redMask, percent);
            const uint32_t green = ChannelLevel(m_greenMask, percent);
            const uint32_t blue = ChannelLevel(m_blueMask, percent);
            const auto colour = [&](uint32_t bits) {
                // The colour number holds blue in bit 0, red in bit 1 and green in bit 2; higher
                // bits are ignored. Attribute 0x46 gives ink 6, red and green, so bright yellow,
                // and paper 0, black.
                return ((bits & 1) != 0 ? blue : 0) | ((bits & 2) != 0 ? red : 0) | ((bits & 4) != 0 ? green : 0);
            };
            bool ink = entry >= kInkEntry;
            // Bit 7 is the flash bit: in the second phase such an attribute swaps ink and paper.
            if ((attribute & 0x80) != 0 && phase == 1) ink = !ink;
            palette[phase * kFlashHalf + entry] = static_cast<Texel>(ink ? colour(attribute) : colour(attribute >> 3));
        }
    }
}

bool SpectrumDisplay::PreparePalette()
{
    if (m_paletteDirty) {
        m_palette.clear();
        switch (m_bitsPerPixel) {
        case 8: BuildPalette<uint8_t>(); break;
        case 16: BuildPalette<uint16_t>(); break;
        case 32: BuildPalette<uint32_t>(); break;
        default: break;
        }
        // The mark is cleared only once a palette exists, so an unknown width is tried again at
        // the next frame.
        if (!m_palette.empty()) m_paletteDirty = false;
    }
    return !m_palette.empty();
}

template <class Texel>
void SpectrumDisplay::ConvertSpectrumFrame(SpeccyDisplayFrame& frame, const platform::TexelArea& area)
{
    const Texel* palette = reinterpret_cast<const Texel*>(m_palette.data());
    // The border below uses the first half in both phases, as its entries carry no flash bit.
    const Texel* picturePalette = palette + (frame.flashPhase ? kFlashHalf : 0);
    const bool redrawBorder = frame.borderChanged != 0 || m_borderStale;
    // Cleared only after the line above has read it.
    m_borderStale = false;
    const MachineTimings& timings = frame.timings;
    BorderWalk walk(frame);
    if (redrawBorder) walk.Start();

    uint32_t row = 0;
    if (redrawBorder) {
        for (uint32_t line = 0; line < timings.topBorderLines; ++line) DrawBorderLine(Row<Texel>(area, row++), walk, palette);
    } else {
        // The rows are still counted, so that the picture lands in the same place when the border
        // is not drawn.
        row += timings.topBorderLines;
    }
    for (uint32_t line = 0; line < SpeccyDisplayFrame::kLineCount; ++line) {
        Texel* texel = Row<Texel>(area, row++);
        if (redrawBorder) DrawBorderGroups(texel, kBorderColumns / kGroupTexels, walk, palette);
        DrawPictureLine(texel + kBorderColumns, frame.Line(line), picturePalette);
        if (redrawBorder) {
            // The walk passes over the picture between the two borders. A line adds 24 + 128 + 24
            // + 48 = 224 T-states, the same as a full border line, which keeps later lines in
            // step.
            walk.Step(kTstatesOfPicture);
            DrawBorderGroups(texel + kAreaWidth - kBorderColumns, kBorderColumns / kGroupTexels, walk, palette);
            walk.Step(kTstatesAfterLine);
        }
    }
    if (redrawBorder) {
        // The second test keeps a model with many border lines from writing below the locked area.
        for (uint32_t line = 0; line < timings.bottomBorderLines && row < kAreaHeight; ++line) {
            DrawBorderLine(Row<Texel>(area, row++), walk, palette);
        }
    }
}

template <class Texel>
void SpectrumDisplay::ConvertOtherFrame(const SpeccyDisplayFrame& frame, MachineType model,
                                        const platform::TexelArea& area)
{
    const Texel* palette = reinterpret_cast<const Texel*>(m_palette.data());
    // Around the picture only the surround is drawn, once: nothing of an earlier machine
    // stays, and nothing is drawn there again.
    if (m_borderStale) {
        // Indexed without the ink offset, so the attribute's paper is taken: 0x38 has paper 7, all
        // three channels, and 0x00 has none.
        const Texel surround = palette[model == MACHINE_JUPITERACE ? kAceSurround : kZX8xSurround];
        for (uint32_t row = 0; row < kAreaHeight; ++row) std::fill_n(Row<Texel>(area, row), kAreaWidth, surround);
        m_borderStale = false;
    }
    for (uint32_t line = 0; line < SpeccyDisplayFrame::kLineCount; ++line) {
        // Drawn with the first half of the palette, so the flash phase plays no part here.
        DrawPictureLine(Row<Texel>(area, kOtherPictureTop + line) + kBorderColumns, frame.Line(line), palette);
    }
}

template <class Texel> void SpectrumDisplay::Convert(Machine& machine, const platform::TexelArea& area)
{
    SpeccyDisplayFrame& frame = *machine.GetDisplay();
    const MachineType model = machine.GetMachineType();
    // Another model's picture left its own border or surround around this one's.
    if (model != m_pictureModel) {
        m_pictureModel = model;
        m_borderStale = true;
    }
    // Relies on the order of the machine types: those from MACHINE_ZX80 on are drawn without a
    // timed border, so a new type's place in that order decides how it is drawn.
    if (model >= MACHINE_ZX80) {
        ConvertOtherFrame<Texel>(frame, model, area);
    } else {
        ConvertSpectrumFrame<Texel>(frame, area);
    }
}

void SpectrumDisplay::ConvertFrame(Machine& machine)
{
    // A texture that could not be remade leaves the frame unconverted.
    if (!m_stagingTexture || !m_displayTexture || m_device == nullptr || !PreparePalette()) return;
    const platform::Rect area{0, 0, static_cast<int32_t>(kAreaWidth), static_cast<int32_t>(kAreaHeight)};
    platform::TexelArea locked;
    if (!m_stagingTexture->Lock(area, locked)) return;
    switch (m_bitsPerPixel) {
    case 8: Convert<uint8_t>(machine, locked); break;
    case 16: Convert<uint16_t>(machine, locked); break;
    // Only 32 gets here, as PreparePalette has turned away every other width.
    default: Convert<uint32_t>(machine, locked); break;
    }
    // The staging texture must be unlocked before the device copies from it.
    m_stagingTexture->Unlock();
    m_device->UpdateTexture(*m_stagingTexture, *m_displayTexture, area);
}
