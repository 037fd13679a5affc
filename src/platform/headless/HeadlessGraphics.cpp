/*
 * Answers what each configured adapter can do by searching its lists in the configuration, and
 * turns an accepted request into a headless device. Offers and ShowsFormat are the tests the
 * capability checks build on; CreateDevice adds RefusesDevice, which makes chosen set-ups fail.
 * The queries look adapters up with at(), so an index past the last throws std::out_of_range,
 * while CreateDevice tests the index itself and returns an error.
 */
#include "platform/headless/HeadlessGraphics.h"

#include <algorithm>

#include "platform/headless/HeadlessDesktop.h"
#include "platform/headless/HeadlessDevice.h"

namespace platform::headless {
namespace {

const char* DeviceTypeName(uint32_t deviceType)
{
    switch (deviceType) {
    case d3d::kDeviceHal: return "HAL";
    case d3d::kDeviceRef: return "REF";
    case d3d::kDeviceSw: return "SW";
    }
    return "?";
}

std::string DeviceEntry(uint32_t deviceType, const PresentParameters& parameters)
{
    std::string entry = std::string("CreateDevice ") + DeviceTypeName(deviceType) + " ";
    if (parameters.windowed) {
        // The size stays out because it may still be zero: CreateDevice builds the entry before
        // BackBufferSize fills it in.
        entry += "windowed";
    } else {
        entry += std::to_string(parameters.backBufferWidth) + "x" + std::to_string(parameters.backBufferHeight);
    }
    return entry + " format " + std::to_string(parameters.backBufferFormat);
}

} // namespace

MonitorId HeadlessGraphics::AdapterMonitor(uint32_t adapter)
{
    const size_t display = m_config.adapters.at(adapter).displayIndex;
    // The bounds test comes first, so an index past the displays gives 0 instead of an
    // out-of-range read. A display off the desktop gives 0 as well.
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
    // The desktop's format counts even when no listed mode has it.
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
    // A device type the adapter lacks gets default capabilities, not an error.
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

bool HeadlessGraphics::RefusesDevice(uint32_t adapter, const PresentParameters& parameters) const
{
    const HeadlessAdapter& record = m_config.adapters.at(adapter);
    if (parameters.windowed) return record.failWindowedDevices;
    // A full-screen request is refused on an exact match of width, height and format: with 800x600
    // in format 22 listed, the same size in another format still passes.
    return std::any_of(record.failingModes.begin(), record.failingModes.end(), [&](const DisplayMode& mode) {
        return mode.width == parameters.backBufferWidth && mode.height == parameters.backBufferHeight &&
               mode.format == parameters.backBufferFormat;
    });
}

int32_t HeadlessGraphics::CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow, uint32_t,
                                       PresentParameters& parameters, std::unique_ptr<RenderDevice>& device)
{
    device.reset();
    const std::string entry = DeviceEntry(deviceType, parameters);
    // The index test must stay first, since Offers and RefusesDevice would throw on a bad index.
    if (adapter >= m_config.adapters.size() || !Offers(adapter, deviceType) || RefusesDevice(adapter, parameters)) {
        m_journal.push_back(entry + " failed");
        return d3d::kResultNotAvailable;
    }
    // This writes the size into the caller's parameters, and has to run before the device is
    // built, whose constructor needs a back-buffer size.
    if (!HeadlessDevice::BackBufferSize(m_desktop, focusWindow, parameters)) {
        m_journal.push_back(entry + " failed");
        return d3d::kResultInvalidCall;
    }
    m_journal.push_back(entry);
    // The device keeps a reference to this adapter record, so the configuration's adapter list
    // must not be resized or destroyed while the device lives.
    device = std::make_unique<HeadlessDevice>(m_config.adapters[adapter], m_desktop, m_clock, m_journal, focusWindow,
                                              parameters);
    return 0;
}

} // namespace platform::headless
