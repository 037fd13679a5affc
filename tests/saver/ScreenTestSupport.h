#pragma once
// A headless screen for the drawing tests: one window of the wanted client size with a
// device drawing into it, frames rendered into the window's pixels, and the comparison
// with golden frames in tests/fixtures/saver (remade with LUMO_REMAKE_GOLDEN=1; see the
// README there).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PngImage.h"
#include "platform/GraphicsSystem.h"
#include "platform/headless/HeadlessPlatform.h"
#include "support/SharedData.h"

namespace lumo::test {

class HeadlessScreen {
public:
    // `textureFormats` replaces the ones the adapter offers when not empty.
    HeadlessScreen(int32_t width, int32_t height, std::vector<uint32_t> textureFormats = {},
                   uint32_t maxTextureWidth = 4096)
        : m_platform(Config(std::move(textureFormats), maxTextureWidth))
    {
        m_window = m_platform.Desktop().CreateSaverWindow(platform::WindowKind::Test, 0, {0, 0, width, height},
                                                          L"Screen");
        m_graphics = m_platform.CreateGraphics();
        platform::PresentParameters parameters;
        parameters.windowed = true;
        parameters.backBufferFormat = platform::d3d::kFormatX8R8G8B8;
        parameters.deviceWindow = m_window;
        m_graphics->CreateDevice(0, platform::d3d::kDeviceHal, m_window,
                                 platform::d3d::kCreateHardwareVertexProcessing, parameters, m_device);
    }

    platform::RenderDevice& Device() { return *m_device; }
    platform::headless::HeadlessPlatform& Platform() { return m_platform; }

    // Draws one frame on black and shows it.
    PngImage Show(const std::function<void()>& draw)
    {
        m_device->BeginScene();
        m_device->Clear(0xFF000000);
        draw();
        m_device->EndScene();
        m_device->Present();
        const platform::headless::HeadlessWindow& window = *m_platform.Desktop().FindWindow(m_window);
        return {static_cast<uint32_t>(window.screenRect.Width()), static_cast<uint32_t>(window.screenRect.Height()),
                window.pixels};
    }

private:
    static platform::headless::HeadlessConfig Config(std::vector<uint32_t> textureFormats, uint32_t maxTextureWidth)
    {
        platform::headless::HeadlessConfig config = platform::headless::HeadlessConfig::WithMonitors({{0, 0, 1024, 768}});
        if (!textureFormats.empty()) config.adapters[0].textureFormats = std::move(textureFormats);
        config.adapters[0].maxTextureWidth = maxTextureWidth;
        return config;
    }

    platform::headless::HeadlessPlatform m_platform;
    platform::WindowId m_window = 0;
    std::unique_ptr<platform::GraphicsSystem> m_graphics;
    std::unique_ptr<platform::RenderDevice> m_device;
};

// Compares `actual` with the golden frame `name`.png exactly; with LUMO_REMAKE_GOLDEN set,
// writes it first.
inline void ExpectGoldenFrame(const PngImage& actual, const std::string& name)
{
    const std::filesystem::path file = FixturesDir() / "saver" / (name + ".png");
    if (std::getenv("LUMO_REMAKE_GOLDEN") != nullptr) {
        ASSERT_TRUE(WritePng(file, actual)) << file;
    }
    const std::optional<PngImage> golden = ReadPng(file);
    ASSERT_TRUE(golden) << "cannot read " << file;
    ASSERT_EQ(golden->width, actual.width);
    ASSERT_EQ(golden->height, actual.height);
    size_t differences = 0;
    size_t first = 0;
    for (size_t i = actual.pixels.size(); i-- > 0;) {
        if ((actual.pixels[i] | 0xFF000000u) != golden->pixels[i]) {
            ++differences;
            first = i;
        }
    }
    EXPECT_EQ(differences, 0u) << name << ": first at (" << first % actual.width << ", " << first / actual.width
                               << ")";
}

} // namespace lumo::test
