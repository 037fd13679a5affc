/*
 * Turns a Spectrum's screen memory and border writes into the frame record the converter reads.
 * Screen bytes are copied out of their interleaved memory order into top-to-bottom lines, each
 * with its attributes beside it. Border colours collect in a list that RestartBorder begins,
 * AddBorderChange extends and SummariseBorder judges before the next restart empties it. One
 * offset table serves both the line copies and the colour vote.
 */
#include "emulation/SpeccyDisplayFrame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Border lists of tape loaders run to thousands of stripes a frame; room for them is
// made once so that a port write never allocates.
constexpr size_t kBorderListReserve = 8192;

struct ScreenLineTable {
    std::array<uint16_t, SpeccyDisplayFrame::kLineCount> offsets{};
    ScreenLineTable()
    {
        for (uint32_t y = 0; y < offsets.size(); ++y) {
            offsets[y] = static_cast<uint16_t>(((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2));
        }
    }
};

const ScreenLineTable& LineTable()
{
    static const ScreenLineTable table;
    return table;
}

} // namespace

SpeccyDisplayFrame::SpeccyDisplayFrame() : lines(kLineCount * kLineBytes, 0)
{
    borderChanges.reserve(kBorderListReserve);
    // Builds the shared table now, so no later lookup has to.
    LineTable();
}

void SpeccyDisplayFrame::RestartBorder(uint32_t tstate, uint8_t colour)
{
    // The length is taken before the list is emptied; clearing keeps the reserved room.
    borderHighWater = std::max(borderHighWater, borderChanges.size());
    borderChanges.clear();
    borderChanges.push_back({tstate, colour});
}

void SpeccyDisplayFrame::AddBorderChange(uint32_t tstate, uint8_t colour)
{
    if (!borderChanges.empty() && borderChanges.back().colour == colour) return;
    borderChanges.push_back({tstate, colour});
}

void SpeccyDisplayFrame::SummariseBorder()
{
    borderChanged = 1;
    if (borderChanges.size() != 1) {
        // Forgetting the colour makes the next uniform frame redraw, even in the colour shown
        // before the stripes.
        lastUniformBorder = kNoUniformBorder;
        return;
    }
    const uint8_t colour = borderChanges.front().colour;
    if (colour == lastUniformBorder) {
        borderChanged = 0;
    } else {
        lastUniformBorder = colour;
    }
}

uint16_t ScreenLineOffset(uint32_t y)
{
    return LineTable().offsets[y];
}

void CopyScreenLine(SpeccyDisplayFrame& frame, const uint8_t* screen, uint32_t y, uint32_t firstColumn,
                    uint32_t endColumn)
{
    // An empty or reversed range must stop here, as the unsigned count would wrap.
    if (firstColumn >= endColumn) return;
    uint8_t* line = frame.Line(y);
    const size_t count = endColumn - firstColumn;
    std::memcpy(line + firstColumn, screen + ScreenLineOffset(y) + firstColumn, count);
    std::memcpy(line + SpeccyDisplayFrame::kAttributeOffset + firstColumn,
                screen + kScreenAttributeOffset + (y / 8) * 32 + firstColumn, count);
}

void CopyScreen(SpeccyDisplayFrame& frame, const uint8_t* screen)
{
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) CopyScreenLine(frame, screen, y, 0, 32);
}

uint8_t DominantScreenColour(const uint8_t* screen)
{
    std::array<uint32_t, 8> votes{};
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
        const uint8_t* pixels = screen + ScreenLineOffset(y);
        const uint8_t* attributes = screen + kScreenAttributeOffset + (y / 8) * 32;
        for (uint32_t x = 0; x < 32; ++x) {
            const auto set = static_cast<uint32_t>(std::popcount(pixels[x]));
            votes[attributes[x] & 7] += set;
            // FLASH and BRIGHT are ignored; a cell with 3 pixels set gives 3 votes to ink and 5 to
            // paper.
            votes[(attributes[x] >> 3) & 7] += 8 - set;
        }
    }
    uint8_t best = 0;
    for (uint8_t colour = 1; colour < votes.size(); ++colour) {
        if (votes[colour] > votes[best]) best = colour;
    }
    return best;
}
