// The conversion of a Spectrum display record into GIF frames: the colour of a screen
// pixel, the border painted by T-state from the change list, the border left alone while
// it stays one colour, and a border whose width is no multiple of 8.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulation/ModelTraits.h"
#include "host/GifFrame.h"

namespace {

constexpr uint32_t kWidth = 352;
constexpr uint32_t kLeft = 48;
constexpr uint32_t kTop = 56;
// The T-state at which the beam paints the first pixel of the 48K's visible picture.
constexpr uint32_t kFirstPixelTstate = 8 * 224 - 24;

SpeccyDisplayFrame Display48(std::vector<BorderChange> changes)
{
    SpeccyDisplayFrame display;
    display.timings = kModelTraits[MACHINE_ZXSPECTRUM48].timings;
    display.borderChanges = std::move(changes);
    display.borderChanged = 1;
    display.lastUniformBorder = display.borderChanges.size() == 1 ? display.borderChanges[0].colour : 255;
    return display;
}

uint8_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y, uint32_t width = kWidth)
{
    return pixels.at(static_cast<size_t>(y) * width + x);
}

TEST(GifFrameTest, ScreenPixelColours)
{
    struct Case {
        const char* name;
        uint8_t bitmap;
        uint8_t attribute;
        bool flashPhase;
        uint8_t set;   // index of the pixel of bit 7
        uint8_t clear; // index of the pixel of bit 0
    };
    const Case cases[] = {
        {"ink 2 on paper 5", 0x80, 0x2A, false, 2, 5},
        {"bright", 0x80, 0x6A, false, 10, 13},
        {"flash before its phase", 0x80, 0xAA, false, 2, 5},
        {"flash in its phase swaps", 0x80, 0xAA, true, 5, 2},
        {"bright flash in its phase", 0x80, 0xEA, true, 13, 10},
        {"black on white", 0x80, 0x38, false, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeccyDisplayFrame display = Display48({{0, 1}});
        display.flashPhase = c.flashPhase;
        display.Line(9)[3] = c.bitmap;
        display.Line(9)[SpeccyDisplayFrame::kAttributeOffset + 3] = c.attribute;
        std::vector<uint8_t> screen;
        ScreenToGifFrame(display, screen);
        ASSERT_EQ(screen.size(), 256u * 192u);
        EXPECT_EQ(At(screen, 24, 9, 256), c.set);
        EXPECT_EQ(At(screen, 31, 9, 256), c.clear);

        std::vector<uint8_t> framed;
        BorderToGifFrame(display, framed, nullptr);
        EXPECT_EQ(At(framed, kLeft + 24, kTop + 9), c.set);
        EXPECT_EQ(At(framed, kLeft + 31, kTop + 9), c.clear);
    }
}

TEST(GifFrameTest, BorderStripesFollowTheBeam)
{
    // Red from the start of picture line 100's left border, blue again 12 pixels (6
    // T-states) into line 101; a change counts from 3 T-states before it is due.
    const uint32_t redAt = kFirstPixelTstate + 100 * 224;
    const uint32_t blueAt = redAt + 224 + 6;
    const SpeccyDisplayFrame display = Display48({{0, 1}, {redAt, 2}, {blueAt, 1}});
    std::vector<uint8_t> pixels;
    BorderToGifFrame(display, pixels, nullptr);
    ASSERT_EQ(pixels.size(), size_t{kWidth} * 296);
    EXPECT_EQ(At(pixels, 351, 99), 1);
    EXPECT_EQ(At(pixels, 0, 100), 2);
    EXPECT_EQ(At(pixels, 351, 100), 2);
    EXPECT_EQ(At(pixels, 7, 101), 2);
    EXPECT_EQ(At(pixels, 8, 101), 1); // the second group starts 4 T-states in, and 4 + 3 reaches the change at 6
    EXPECT_EQ(At(pixels, 0, 295), 1);
    // The screen area is the screen's, not the border's.
    EXPECT_EQ(At(pixels, kLeft, 100), 0);
}

TEST(GifFrameTest, ChangesBeforeThePictureColourItsFirstPixel)
{
    const SpeccyDisplayFrame display = Display48({{0, 1}, {1000, 4}});
    std::vector<uint8_t> pixels;
    BorderToGifFrame(display, pixels, nullptr);
    EXPECT_EQ(At(pixels, 0, 0), 4);
}

TEST(GifFrameTest, AUniformBorderIsDrawnOnce)
{
    uint8_t lastBorder = 255;
    std::vector<uint8_t> pixels;
    SpeccyDisplayFrame display = Display48({{0, 3}});
    display.borderChanged = 0; // the machine saw the same colour last frame
    BorderToGifFrame(display, pixels, &lastBorder);
    EXPECT_EQ(At(pixels, 0, 0), 3) << "the first frame always draws the border";
    EXPECT_EQ(lastBorder, 3);

    pixels[0] = 9; // anything the border would overwrite
    BorderToGifFrame(display, pixels, &lastBorder);
    EXPECT_EQ(pixels[0], 9);

    display = Display48({{0, 3}, {30000, 6}});
    BorderToGifFrame(display, pixels, &lastBorder);
    EXPECT_EQ(pixels[0], 3) << "stripes redraw";
    EXPECT_EQ(lastBorder, 255);
}

TEST(GifFrameTest, ABorderNoMultipleOf8WideEndsAtItsRow)
{
    SpeccyDisplayFrame display = Display48({{0, 5}});
    display.timings.leftBorder = 44;
    display.timings.displayWidth = 346; // a right border of 46
    std::vector<uint8_t> pixels;
    BorderToGifFrame(display, pixels, nullptr);
    ASSERT_EQ(pixels.size(), size_t{346} * 296);
    for (uint32_t y : {0u, 60u, 295u}) {
        EXPECT_EQ(At(pixels, 0, y, 346), 5);
        EXPECT_EQ(At(pixels, 43, y, 346), 5);
        EXPECT_EQ(At(pixels, 345, y, 346), 5);
    }
    EXPECT_EQ(At(pixels, 44, 60, 346), 0) << "the screen starts after the narrow left border";
}

} // namespace
