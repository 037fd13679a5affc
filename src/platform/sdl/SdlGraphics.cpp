/*
 * Answers the saver's questions about displays and device types by asking SDL afresh at each call,
 * and creates the render devices. An adapter's number is SDL's display index, and its monitor id
 * is one more. Nothing is cached: the one thing kept is the reference to the windows, from which
 * CreateDevice gets the renderer that it hands to SdlDevice.
 */
#include "platform/sdl/SdlGraphics.h"

#include <algorithm>

#include <SDL.h>

#include "platform/sdl/SdlDevice.h"
#include "platform/sdl/SdlWindows.h"

namespace platform::sdl {
namespace {

// Displays that do not say how often they refresh are taken to refresh at this rate.
constexpr uint32_t kSdlDefaultRefresh = 60;

// The format is X8R8G8B8 whatever pixel format SDL names, so modes that differ only in that come
// out equal.
DisplayMode FromSdlMode(const SDL_DisplayMode& mode)
{
    return {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
            mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : kSdlDefaultRefresh,
            d3d::kFormatX8R8G8B8};
}

} // namespace

// SDL reports failure as a negative count. Raised to 0 it admits no adapter; cast as it is, it
// would become a huge number and admit nearly any.
bool SdlGraphics::IsAdapter(uint32_t adapter) const { return adapter < static_cast<uint32_t>(std::max(SDL_GetNumVideoDisplays(), 0)); }

uint32_t SdlGraphics::AdapterCount() { return static_cast<uint32_t>(std::max(SDL_GetNumVideoDisplays(), 0)); }

AdapterIdentifier SdlGraphics::Identifier(uint32_t adapter)
{
    AdapterIdentifier identifier;
    const char* driver = SDL_GetCurrentVideoDriver();
    identifier.description = std::string("SDL ") + (driver != nullptr ? driver : "video") + " display " +
                             std::to_string(adapter + 1);
    // Adapter 0 gets 1 here, matching the number in its description.
    identifier.deviceIdentifier[0] = static_cast<uint8_t>(adapter + 1);
    return identifier;
}

DisplayMode SdlGraphics::DesktopMode(uint32_t adapter)
{
    SDL_DisplayMode mode{};
    if (!IsAdapter(adapter) || SDL_GetDesktopDisplayMode(static_cast<int>(adapter), &mode) != 0) return {};
    return FromSdlMode(mode);
}

// Ids start at 1 because 0 is the answer for an adapter that does not exist.
MonitorId SdlGraphics::AdapterMonitor(uint32_t adapter) { return IsAdapter(adapter) ? adapter + 1 : 0; }

std::vector<DisplayMode> SdlGraphics::ListModes(uint32_t adapter, uint32_t format)
{
    std::vector<DisplayMode> modes;
    if (!IsAdapter(adapter) || format != d3d::kFormatX8R8G8B8) return modes;
    const int count = SDL_GetNumDisplayModes(static_cast<int>(adapter));
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(static_cast<int>(adapter), i, &mode) != 0) continue;
        const DisplayMode listed = FromSdlMode(mode);
        // Two 1920 by 1080 modes at 60 Hz in different pixel formats are listed once. So are a 60
        // Hz mode and one with no stated rate, which FromSdlMode has already turned into 60.
        const bool known = std::any_of(modes.begin(), modes.end(), [&listed](const DisplayMode& other) {
            return other.width == listed.width && other.height == listed.height &&
                   other.refreshRate == listed.refreshRate;
        });
        if (!known) modes.push_back(listed);
    }
    // Also reached when SDL fails to count the modes: a negative count skips the loop, and the
    // desktop mode stands alone.
    if (modes.empty()) modes.push_back(DesktopMode(adapter));
    return modes;
}

bool SdlGraphics::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                  uint32_t backBufferFormat, bool)
{
    return IsAdapter(adapter) && deviceType == d3d::kDeviceHal && displayFormat == d3d::kFormatX8R8G8B8 &&
           backBufferFormat == d3d::kFormatX8R8G8B8;
}

DeviceCaps SdlGraphics::Caps(uint32_t adapter, uint32_t deviceType)
{
    if (!IsAdapter(adapter) || deviceType != d3d::kDeviceHal) return {};
    return {d3d::kCapsHwTransformAndLight | d3d::kCapsPureDevice};
}

bool SdlGraphics::CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t depthFormat)
{
    return IsAdapter(adapter) && deviceType == d3d::kDeviceHal &&
           (depthFormat == d3d::kFormatD16 || depthFormat == d3d::kFormatD24X8 || depthFormat == d3d::kFormatD32);
}

// The render target's format plays no part: the answer is that of the depth format alone.
bool SdlGraphics::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t,
                                         uint32_t depthFormat)
{
    return CheckDepthFormat(adapter, deviceType, adapterFormat, depthFormat);
}

int32_t SdlGraphics::CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow, uint32_t,
                                  PresentParameters& parameters, std::unique_ptr<RenderDevice>& device)
{
    device.reset();
    if (!IsAdapter(adapter) || deviceType != d3d::kDeviceHal) return d3d::kResultNotAvailable;
    // The same choice as in SdlDevice's constructor; the two must agree, or the device would draw
    // with one window's renderer and mark another as showing.
    const WindowId window = parameters.deviceWindow != 0 ? parameters.deviceWindow : focusWindow;
    SDL_Renderer* renderer = m_windows.RendererOf(window);
    if (renderer == nullptr) return d3d::kResultNotAvailable;
    // Must come before the device is made, which needs a back-buffer size. A size filled in here
    // goes back to the caller through the parameters.
    if (!SdlDevice::BackBufferSize(m_windows, window, parameters)) return d3d::kResultInvalidCall;
    device = std::make_unique<SdlDevice>(m_windows, renderer, focusWindow, parameters, DesktopMode(adapter).refreshRate);
    return 0;
}

} // namespace platform::sdl
