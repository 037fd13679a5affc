#pragma once
// The picture a Spectrum hands to the screen converter and the GIF capture after each
// frame. Instead of pixels it holds the screen bytes as the beam saw them: a copy of
// the displayed screen taken at frame start, into which the machine lets through only
// the CPU writes that land where the beam has not yet fetched. The border is a list of
// colour changes stamped with their T-states. A copy of the frame timings travels with
// it, so the converter needs nothing else from the machine.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulation/MachineTimings.h"

struct BorderChange {
    uint32_t tstate = 0;
    uint8_t colour = 0; // 0..7
};

struct SpeccyDisplayFrame {
    static constexpr uint32_t kLineBytes = 64;   // 32 pixel bytes, then 32 attribute bytes
    static constexpr uint32_t kLineCount = 192;
    static constexpr uint32_t kAttributeOffset = 32;
    static constexpr uint8_t kNoUniformBorder = 255;

    MachineTimings timings;
    std::vector<BorderChange> borderChanges; // increasing T-state; the first made at frame start
    size_t converterIndex = 0;               // the converter's read position in borderChanges
    size_t borderHighWater = 0;              // most entries borderChanges held when emptied
    int32_t converterTstate = 0;             // the converter's running T-state
    uint8_t converterColour = 0;             // the converter's current border colour
    uint8_t lastUniformBorder = kNoUniformBorder; // colour of the last frame without border changes
    uint8_t borderChanged = 0;               // 1: the border must be redrawn
    std::vector<uint8_t> lines;              // kLineCount x kLineBytes
    int32_t width = 256;
    int32_t height = 192;
    bool flashPhase = false;                 // true: FLASH cells show ink and paper swapped
    uint8_t hasBorder = 1;

    SpeccyDisplayFrame();

    // Line y's 32 pixel bytes and its character row's 32 attribute bytes.
    uint8_t* Line(uint32_t y) { return lines.data() + y * kLineBytes; }
    const uint8_t* Line(uint32_t y) const { return lines.data() + y * kLineBytes; }

    // Starts a new border list with one entry, remembering how long the old one grew.
    void RestartBorder(uint32_t tstate, uint8_t colour);
    // Appends a change unless the colour is the one already in force.
    void AddBorderChange(uint32_t tstate, uint8_t colour);
    // The frame-end summary: whether the border needs redrawing, and the colour of a
    // border that stayed one colour.
    void SummariseBorder();
};

// Offset inside the 6,912-byte screen of the 32 pixel bytes of display line y.
uint16_t ScreenLineOffset(uint32_t y);
inline constexpr uint16_t kScreenAttributeOffset = 6144;
inline constexpr uint16_t kScreenBytes = 6912;

// Copies columns [firstColumn, endColumn) of display line y, pixels and attributes,
// from a 6,912-byte screen into the frame's line buffer.
void CopyScreenLine(SpeccyDisplayFrame& frame, const uint8_t* screen, uint32_t y, uint32_t firstColumn,
                    uint32_t endColumn);
// Copies the whole screen into the frame's line buffer.
void CopyScreen(SpeccyDisplayFrame& frame, const uint8_t* screen);
// The colour (0..7) that covers most pixels of a screen: each pixel votes for its
// cell's ink when set and its paper when clear; ties go to the lower colour.
uint8_t DominantScreenColour(const uint8_t* screen);
