#pragma once
// The graphics system of the SDL backend: one adapter per display, each with one
// hardware device type that draws 32-bit colour with a 16-, 24- or 32-bit depth buffer
// (which nothing reads: the saver's drawing is flat), in the display's desktop mode and
// in the modes SDL lists for it. Its devices draw with their window's SDL renderer.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GraphicsSystem.h"

namespace platform::sdl {

class SdlWindows;

class SdlGraphics final : public GraphicsSystem {
public:
    explicit SdlGraphics(SdlWindows& windows) : m_windows(windows) {}

    uint32_t AdapterCount() override;
    AdapterIdentifier Identifier(uint32_t adapter) override;
    DisplayMode DesktopMode(uint32_t adapter) override;
    MonitorId AdapterMonitor(uint32_t adapter) override;
    std::vector<DisplayMode> ListModes(uint32_t adapter, uint32_t format) override;
    bool CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat, uint32_t backBufferFormat,
                         bool windowed) override;
    DeviceCaps Caps(uint32_t adapter, uint32_t deviceType) override;
    bool CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                          uint32_t depthFormat) override;
    bool CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t renderTargetFormat, uint32_t depthFormat) override;
    int32_t CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow, uint32_t behaviourFlags,
                         PresentParameters& parameters, std::unique_ptr<RenderDevice>& device) override;

private:
    bool IsAdapter(uint32_t adapter) const;

    SdlWindows& m_windows;
};

} // namespace platform::sdl
