#pragma once
// The graphics system of a headless run: the adapters of its configuration, each
// accepting exactly the device types, colour formats and depth formats listed for it.
#include <cstdint>
#include <vector>

#include "platform/GraphicsSystem.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

class HeadlessGraphics final : public GraphicsSystem {
public:
    explicit HeadlessGraphics(const HeadlessConfig& config) : m_config(config) {}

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

private:
    bool Offers(uint32_t adapter, uint32_t deviceType) const;
    bool ShowsFormat(uint32_t adapter, uint32_t format) const;

    const HeadlessConfig& m_config;
};

} // namespace platform::headless
