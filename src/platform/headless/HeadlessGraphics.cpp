#include "platform/headless/HeadlessGraphics.h"

#include <algorithm>

#include "platform/headless/HeadlessDesktop.h"

namespace platform::headless {

MonitorId HeadlessGraphics::AdapterMonitor(uint32_t adapter)
{
    const size_t display = m_config.adapters.at(adapter).displayIndex;
    if (display >= m_config.displays.size() || !m_config.displays[display].attachedToDesktop) return 0;
    return HeadlessDesktop::MonitorOfDisplay(display);
}

std::vector<DisplayMode> HeadlessGraphics::ListModes(uint32_t adapter, uint32_t format)
{
    std::vector<DisplayMode> modes;
    for (const DisplayMode& mode : m_config.adapters.at(adapter).modes) {
        if (mode.format == format) modes.push_back(mode);
    }
    return modes;
}

bool HeadlessGraphics::Offers(uint32_t adapter, uint32_t deviceType) const
{
    const std::vector<uint32_t>& types = m_config.adapters.at(adapter).deviceTypes;
    return std::find(types.begin(), types.end(), deviceType) != types.end();
}

bool HeadlessGraphics::ShowsFormat(uint32_t adapter, uint32_t format) const
{
    const HeadlessAdapter& record = m_config.adapters.at(adapter);
    return record.desktopMode.format == format ||
           std::any_of(record.modes.begin(), record.modes.end(),
                       [format](const DisplayMode& mode) { return mode.format == format; });
}

bool HeadlessGraphics::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                       uint32_t backBufferFormat, bool)
{
    return Offers(adapter, deviceType) && ShowsFormat(adapter, displayFormat) && ShowsFormat(adapter, backBufferFormat);
}

DeviceCaps HeadlessGraphics::Caps(uint32_t adapter, uint32_t deviceType)
{
    return Offers(adapter, deviceType) ? m_config.adapters.at(adapter).caps : DeviceCaps{};
}

bool HeadlessGraphics::CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t depthFormat)
{
    const std::vector<uint32_t>& formats = m_config.adapters.at(adapter).depthFormats;
    return Offers(adapter, deviceType) && std::find(formats.begin(), formats.end(), depthFormat) != formats.end();
}

bool HeadlessGraphics::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t,
                                              uint32_t depthFormat)
{
    return CheckDepthFormat(adapter, deviceType, adapterFormat, depthFormat);
}

} // namespace platform::headless
