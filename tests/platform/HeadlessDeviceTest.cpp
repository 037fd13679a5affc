/*
 * Tests the headless platform through the platform interfaces: drawing, device loss and sound
 * output. The fixture makes a desktop with one monitor, a window on it and a windowed device; a
 * drawing test locks texels into a texture, draws inside a scene, presents, and reads the window's
 * pixels back. Time is the platform's own clock, so sleeping on it moves losses and playback by
 * exact amounts. The device-loss test builds a second platform, because losses are part of the
 * configuration a platform starts with.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/GraphicsSystem.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

namespace d3d = platform::d3d;
namespace headless = platform::headless;
using platform::TexturePool;

// A device drawing into a 16 x 8 test window.
class HeadlessDeviceTest : public ::testing::Test {
protected:
    HeadlessDeviceTest() : platform(headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}}))
    {
        window = platform.Desktop().CreateSaverWindow(platform::WindowKind::Test, 0, {0, 0, 16, 8}, L"Device");
        graphics = platform.CreateGraphics();
        platform::PresentParameters parameters;
        parameters.windowed = true;
        parameters.backBufferFormat = d3d::kFormatX8R8G8B8;
        parameters.deviceWindow = window;
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here is
        // recorded but the test body still runs.
        EXPECT_EQ(graphics->CreateDevice(0, d3d::kDeviceHal, window, 0, parameters, device), 0);
    }

    // A 4 x 4 texture of `format` whose texels are `texels` (little-endian, row by row).
    std::unique_ptr<platform::Texture> MakeTexture(uint32_t format, const std::vector<uint32_t>& texels,
                                                   TexturePool pool = TexturePool::Managed)
    {
        std::unique_ptr<platform::Texture> texture;
        EXPECT_EQ(device->CreateTexture(4, 4, format, pool, false, texture), 0);
        platform::TexelArea area;
        EXPECT_TRUE(texture->Lock({0, 0, 4, 4}, area));
        // The texture is 4 texels wide, so a quarter of the pitch is the size of one texel,
        // provided rows carry no padding: 16 / 4 = 4 bytes for a 32-bit format, 8 / 4 = 2 for
        // A4R4G4B4.
        const uint32_t bytes = static_cast<uint32_t>(area.pitch) / 4;
        for (uint32_t i = 0; i < texels.size(); ++i) {
            // Copies the low bytes of the value, which come first on a little-endian machine:
            // 0x8FFF in a 2-byte format is stored as FF 8F. Texel 6 goes to row 1, column 2;
            // texels past the end of the list are left as the texture was created.
            std::memcpy(area.bits + area.pitch * (i / 4) + bytes * (i % 4), &texels[i], bytes);
        }
        texture->Unlock();
        return texture;
    }

    uint32_t Pixel(int32_t x, int32_t y) { return platform.Desktop().Pixel(window, x, y); }

    void Show(const platform::Texture& texture, const platform::TexturedRect& rect, platform::DrawStyle style = {})
    {
        device->BeginScene();
        device->Clear(0x000080);
        EXPECT_EQ(device->DrawRects(texture, {&rect, 1}, style), 0);
        device->EndScene();
        EXPECT_EQ(device->Present(), 0);
    }

    // Declared first so that it is destroyed last, after the device and the graphics system it
    // created.
    headless::HeadlessPlatform platform;
    platform::WindowId window = 0;
    std::unique_ptr<platform::GraphicsSystem> graphics;
    std::unique_ptr<platform::RenderDevice> device;
};

TEST_F(HeadlessDeviceTest, RectanglesCoverPixelCentresAndSampleTheTexelUnderThem)
{
    // Texel x + 4y holds the value x + 16y in red.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 16; ++i) texels.push_back(0xFF000000 | ((i % 4) + 16 * (i / 4)) << 16);
    const auto texture = MakeTexture(d3d::kFormatA8R8G8B8, texels);
    // Twice the size across, the lower half of the texture down, from (1.5, 0.6).
    Show(*texture, {1.5f, 0.6f, 9.5f, 2.6f, 0, 0.5f, 1, 1});
    EXPECT_EQ(Pixel(1, 0), 0xFF000080u); // centre (1.5, 0.5) outside
    // Eight pixels span four texels, so across it is (2.5 - 1.5) / 2 = 0.5, column 0; down, centre
    // 1.5 gives 2 + (1.5 - 0.6) = 2.9, row 2, hence red 0x20.
    EXPECT_EQ(Pixel(2, 1), 0xFF200000u); // centre 2.5: texel (0, 2)
    EXPECT_EQ(Pixel(3, 1), 0xFF210000u); // centre 3.5: on the edge of texel (1, 2)
    EXPECT_EQ(Pixel(4, 1), 0xFF210000u);
    EXPECT_EQ(Pixel(5, 1), 0xFF220000u);
    EXPECT_EQ(Pixel(8, 2), 0xFF330000u); // texel (3, 3)
    EXPECT_EQ(Pixel(9, 2), 0xFF000080u); // centre 9.5 on the right edge: outside
    EXPECT_EQ(Pixel(2, 3), 0xFF000080u);
}

TEST_F(HeadlessDeviceTest, ColourModulatesAndAlphaTestsAndBlends)
{
    // A4R4G4B4: white at full, half (8) and low (7) alpha.
    const auto texture = MakeTexture(d3d::kFormatA4R4G4B4, {0xFFFF, 0x8FFF, 0x7FFF, 0xFFFF});
    const platform::TexturedRect rect{0, 0, 4, 1, 0, 0, 1, 0.25f, 0xFFFFFF00};
    // A 4-bit alpha of 8 widens to 0x88, equal to the reference, and passes; without blending the
    // pixel takes the full yellow whatever its alpha.
    Show(*texture, rect, {.alphaBlend = false, .alphaReference = 0x88});
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(1, 0), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(2, 0), 0xFF000080u); // alpha 0x77 below the reference
    // Blue comes from the background alone: 0x80 * 0x77 / 0xFF = 128 * 119 / 255 = 59.7, rounded
    // to 60 or 0x3C.
    Show(*texture, rect, {.alphaBlend = true, .alphaReference = 0});
    // 0x88 of yellow over 0x77 of dark blue.
    EXPECT_EQ(Pixel(1, 0), 0xFF88883Cu);
}

TEST_F(HeadlessDeviceTest, DrawingNeedsASceneAndATextureThatIsNotInSystemMemory)
{
    const auto staging = MakeTexture(d3d::kFormatX8R8G8B8, {0xFF0000}, TexturePool::SystemMemory);
    const auto shown = MakeTexture(d3d::kFormatX8R8G8B8, {}, TexturePool::Default);
    const platform::TexturedRect rect{0, 0, 1, 1, 0, 0, 0.25f, 0.25f};
    EXPECT_EQ(device->DrawRects(*shown, {&rect, 1}, {}), d3d::kResultInvalidCall);
    device->BeginScene();
    EXPECT_EQ(device->DrawRects(*staging, {&rect, 1}, {}), d3d::kResultInvalidCall);
    EXPECT_EQ(device->UpdateTexture(*staging, *shown, {0, 0, 4, 4}), 0);
    EXPECT_EQ(device->DrawRects(*shown, {&rect, 1}, {}), 0);
    device->EndScene();
    device->Present();
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);

    // A format the adapter lacks, or the nearest it has.
    std::unique_ptr<platform::Texture> texture;
    EXPECT_EQ(device->CreateTexture(8, 8, d3d::kFormatR3G3B2, TexturePool::Default, false, texture),
              d3d::kResultNotAvailable);
    // The caller has to ask Format() before writing texels, since the substitute uses four bytes a
    // texel where R3G3B2 uses one.
    EXPECT_EQ(device->CreateTexture(8, 8, d3d::kFormatR3G3B2, TexturePool::Default, true, texture), 0);
    EXPECT_EQ(texture->Format(), d3d::kFormatX8R8G8B8);
}

TEST_F(HeadlessDeviceTest, LostDeviceIsResetOnlyOnceItsDefaultTexturesAreGone)
{
    headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({{0, 0, 640, 480}});
    // Lost from 100 ms to 150 ms on the platform's clock, then one more reset fails although
    // nothing holds it back.
    config.adapters[0].losses = {{.atMilliseconds = 100, .lostMilliseconds = 50, .failedResets = 1}};
    headless::HeadlessPlatform lossy(config);
    const platform::WindowId test = lossy.Desktop().CreateSaverWindow(platform::WindowKind::Test, 0, {0, 0, 8, 8}, L"");
    const auto system = lossy.CreateGraphics();
    platform::PresentParameters parameters;
    parameters.windowed = true;
    parameters.deviceWindow = test;
    std::unique_ptr<platform::RenderDevice> lost;
    ASSERT_EQ(system->CreateDevice(0, d3d::kDeviceHal, test, 0, parameters, lost), 0);
    std::unique_ptr<platform::Texture> texture;
    lost->CreateTexture(4, 4, d3d::kFormatX8R8G8B8, TexturePool::Default, false, texture);

    EXPECT_EQ(lost->TestCooperativeLevel(), 0);
    lossy.Clock().SleepMilliseconds(100);
    EXPECT_EQ(lost->TestCooperativeLevel(), d3d::kResultDeviceLost);
    EXPECT_EQ(lost->Present(), d3d::kResultDeviceLost);
    EXPECT_EQ(lost->Reset(parameters), d3d::kResultDeviceLost);
    lossy.Clock().SleepMilliseconds(50);
    EXPECT_EQ(lost->TestCooperativeLevel(), d3d::kResultDeviceNotReset);
    // Refused because the default-pool texture is still alive. This refusal does not use up the
    // one scheduled failure, which still comes below once the texture is gone.
    EXPECT_EQ(lost->Reset(parameters), d3d::kResultInvalidCall);
    texture.reset();
    EXPECT_EQ(lost->Reset(parameters), d3d::kResultNotAvailable); // the one failing reset
    EXPECT_EQ(lost->Reset(parameters), 0);
    EXPECT_EQ(lost->TestCooperativeLevel(), 0);
}

TEST_F(HeadlessDeviceTest, SoundSinkRecordsWritesAndPlaysAtTheFormatsRate)
{
    const std::unique_ptr<platform::AudioDevice> audio = platform.CreateAudioDevice();
    ASSERT_NE(audio, nullptr);
    std::unique_ptr<platform::AudioBuffer> buffer;
    EXPECT_NE(audio->CreateBuffer({44100, 1, 16}, 3, buffer), 0); // not whole samples
    ASSERT_EQ(audio->CreateBuffer({44100, 1, 16}, 17640, buffer), 0);
    uint32_t play = 1;
    uint32_t write = 1;
    buffer->GetPositions(play, write);
    EXPECT_EQ(play, 0u);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    platform.Clock().SleepMilliseconds(5);
    // Only two of the four bytes fit before the end of the buffer, yet the write succeeds and is
    // recorded once, whole and at its original offset.
    EXPECT_EQ(buffer->Write(17638, bytes), 0);
    EXPECT_NE(buffer->Write(17640, bytes), 0);
    ASSERT_EQ(platform.AudioWrites().size(), 1u);
    EXPECT_EQ(platform.AudioWrites()[0].milliseconds, 5);
    EXPECT_EQ(platform.AudioWrites()[0].offset, 17638u);
    EXPECT_EQ(platform.AudioWrites()[0].bytes, bytes);

    // 88,200 bytes a second, round the 17,640-byte buffer (200 ms).
    buffer->PlayLooping();
    // Counted from PlayLooping, not from the start of the clock: 250 ms are 22,050 bytes, less one
    // round of 17,640 leaves 4,410.
    platform.Clock().SleepMilliseconds(250);
    buffer->GetPositions(play, write);
    EXPECT_EQ(play, 4410u);
    EXPECT_EQ(write, play);
}

} // namespace
