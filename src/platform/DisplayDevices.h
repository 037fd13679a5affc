#pragma once
// The display devices and monitors the system reports. The saver builds its monitor list
// from them in the order given; which devices count and where each lies is its own rule.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

struct DisplayDevice {
    std::wstring description;        // the display device's name
    std::wstring monitorDescription; // the name of the first monitor on it
    bool attachedToDesktop = false;
    bool primary = false;
    bool mirroring = false; // a pseudo device that copies another
    // The current display settings; meaningful only when attached.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class DisplayDevices {
public:
    virtual ~DisplayDevices() = default;

    // Every display device, in the system's numbering.
    virtual std::vector<DisplayDevice> ListDisplayDevices() = 0;
    // The monitor that `rect` (screen coordinates) lies on most; 0 when it meets none.
    virtual MonitorId MonitorFromRect(const Rect& rect) = 0;
    // The monitor that `window` lies on most, or else the nearest one.
    virtual MonitorId MonitorFromWindow(WindowId window) = 0;
    // Where the monitor lies on the screen now; empty for no monitor.
    virtual Rect MonitorRect(MonitorId monitor) = 0;
};

} // namespace platform
