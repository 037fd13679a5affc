#pragma once
// The frame geometry of a model. All zero until the model sets it at power-on.
#include <cstdint>

struct MachineTimings {
    uint32_t clockHz = 0;
    uint32_t tstatesPerFrame = 0;
    uint32_t tstatesPerLine = 0;
    uint32_t firstScreenLine = 0;     // line of the frame where display row 0 is drawn
    uint32_t blankLines = 0;          // lines before the first visible border line
    uint32_t topBorderLines = 0;
    uint32_t bottomBorderLines = 0;
    uint32_t firstContendedTstate = 0;
    uint32_t firstFloatingBusTstate = 0;
    uint32_t screenWidth = 0;         // pixels
    uint32_t displayWidth = 0;        // pixels, border included
    uint32_t screenHeight = 0;        // lines
    uint32_t displayHeight = 0;       // lines, border included
    uint32_t leftBorder = 0;          // pixels
    uint32_t rightBorder = 0;         // pixels
    uint32_t intLength = 0;           // T-states the INT line stays low
};
