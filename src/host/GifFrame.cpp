#include "host/GifFrame.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kScreenWidth = 256;
constexpr uint32_t kScreenHeight = SpeccyDisplayFrame::kLineCount;
constexpr uint32_t kColumns = 32;
// The beam paints 8 pixels in 4 T-states: a 352-pixel line takes 176 and the screen's
// 256 pixels 128. A group already shows a change made up to 3 T-states after it starts.
constexpr uint32_t kGroupPixels = 8;
constexpr uint32_t kGroupTstates = 4;
constexpr uint32_t kFullLineTstates = 176;
constexpr uint32_t kScreenTstates = 128;
constexpr uint32_t kLookAhead = 3;

// Display line y as 256 palette indexes at `out`.
void WriteScreenLine(const SpeccyDisplayFrame& display, uint32_t y, uint8_t* out)
{
    const uint8_t* line = display.Line(y);
    for (uint32_t column = 0; column < kColumns; ++column) {
        const uint8_t bitmap = line[column];
        const uint8_t attribute = line[SpeccyDisplayFrame::kAttributeOffset + column];
        uint8_t ink = attribute & 7;
        uint8_t paper = (attribute >> 3) & 7;
        if ((attribute & 0x80) != 0 && display.flashPhase) std::swap(ink, paper);
        const uint8_t bright = (attribute & 0x40) != 0 ? 8 : 0;
        for (int bit = 7; bit >= 0; --bit) {
            *out++ = static_cast<uint8_t>(bright + (((bitmap >> bit) & 1) != 0 ? ink : paper));
        }
    }
}

// Follows the border colour along the frame's change list as the beam moves.
class BorderBeam {
public:
    explicit BorderBeam(const SpeccyDisplayFrame& display) : m_changes(display.borderChanges)
    {
        const MachineTimings& timings = display.timings;
        m_position = timings.blankLines * timings.tstatesPerLine - timings.leftBorder / 2;
        if (!m_changes.empty()) m_colour = m_changes.front().colour;
        // Changes made before the first visible pixel already colour it.
        Advance();
    }

    // Paints `width` pixels at `out` group by group; a last group narrower than 8
    // pixels still takes its 4 T-states but stops at the end of the span.
    void Paint(uint8_t* out, uint32_t width)
    {
        for (uint32_t x = 0; x < width; x += kGroupPixels) {
            std::fill_n(out + x, std::min(kGroupPixels, width - x), m_colour);
            Step(kGroupTstates);
        }
    }

    void Step(uint32_t tstates)
    {
        m_position += tstates;
        Advance();
    }

private:
    void Advance()
    {
        while (m_cursor < m_changes.size() && m_position + kLookAhead >= m_changes[m_cursor].tstate) {
            m_colour = m_changes[m_cursor].colour;
            ++m_cursor;
        }
    }

    const std::vector<BorderChange>& m_changes;
    size_t m_cursor = 0;
    uint32_t m_position = 0;
    uint8_t m_colour = 0;
};

} // namespace

const std::array<uint8_t, kGifPaletteColours * 3> kGifPalette = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xD8, 0xD8, 0x00, 0x00, 0xD8, 0x00, 0xD8, //
    0x00, 0xD8, 0x00, 0x00, 0xD8, 0xD8, 0xD8, 0xD8, 0x00, 0xD8, 0xD8, 0xD8, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, //
    0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, //
};

void ScreenToGifFrame(const SpeccyDisplayFrame& display, std::vector<uint8_t>& pixels)
{
    pixels.resize(kScreenWidth * kScreenHeight);
    for (uint32_t y = 0; y < kScreenHeight; ++y) WriteScreenLine(display, y, pixels.data() + y * kScreenWidth);
}

void BorderToGifFrame(const SpeccyDisplayFrame& display, std::vector<uint8_t>& pixels, uint8_t* lastBorder)
{
    const MachineTimings& timings = display.timings;
    const uint32_t width = timings.displayWidth;
    const uint32_t left = timings.leftBorder;
    const uint32_t right = width - left - kScreenWidth;
    const uint32_t lineRest = timings.tstatesPerLine - kFullLineTstates;
    pixels.resize(static_cast<size_t>(width) * timings.displayHeight);

    const bool redraw =
        display.borderChanged != 0 || (lastBorder != nullptr && *lastBorder != display.lastUniformBorder);
    if (lastBorder != nullptr) *lastBorder = display.lastUniformBorder;

    BorderBeam beam(display);
    uint8_t* row = pixels.data();
    const auto borderLines = [&](uint32_t count) {
        for (uint32_t line = 0; line < count; ++line, row += width) {
            if (!redraw) continue;
            beam.Paint(row, width);
            beam.Step(lineRest);
        }
    };
    borderLines(timings.topBorderLines);
    for (uint32_t y = 0; y < kScreenHeight; ++y, row += width) {
        if (redraw) beam.Paint(row, left);
        WriteScreenLine(display, y, row + left);
        if (!redraw) continue;
        beam.Step(kScreenTstates);
        beam.Paint(row + left + kScreenWidth, right);
        beam.Step(lineRest);
    }
    borderLines(timings.bottomBorderLines);
}
