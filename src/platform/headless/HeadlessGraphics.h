#pragma once
// The graphics system of a headless run: the adapters of its configuration, each
// accepting exactly the device types, colour formats and depth formats listed for it,
// and creating headless devices (journalled as "CreateDevice HAL 800x600 format 22",
// "CreateDevice SW windowed format 22", with " failed" added when creation fails).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/GraphicsSystem.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

class HeadlessDesktop;

class HeadlessGraphics final : public GraphicsSystem {
public:
    HeadlessGraphics(const HeadlessConfig& config, HeadlessDesktop& desktop, HeadlessClock& clock,
                     std::vector<std::string>& journal)
        : m_config(config), m_desktop(desktop), m_clock(clock), m_journal(journal)
    {
    }

    uint32_t AdapterCount() override { return static_cast<uint32_t>(m_config.adapters.size()); }
    AdapterIdentifier Identifier(uint32_t adapter) override { return m_config.adapters.at(adapter).identifier; }
    DisplayMode DesktopMode(uint32_t adapter) override { return m_config.adapters.at(adapter).desktopMode; }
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
    bool Offers(uint32_t adapter, uint32_t deviceType) const;
    bool ShowsFormat(uint32_t adapter, uint32_t format) const;
    // Whether the adapter refuses a device that presents so.
    bool RefusesDevice(uint32_t adapter, const PresentParameters& parameters) const;

    const HeadlessConfig& m_config;
    HeadlessDesktop& m_desktop;
    HeadlessClock& m_clock;
    std::vector<std::string>& m_journal;
};

} // namespace platform::headless
