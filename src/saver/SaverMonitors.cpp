/*
 * Rebuilds the monitor list from the platform's display devices, stopping at kMaxMonitors, passing
 * over mirroring devices and starting each record without an adapter.
 */
#include "saver/D3DScreensaver.h"

void CD3DScreensaver::EnumerateMonitors()
{
    platform::DisplayDevices& displays = m_platform.Displays();
    m_monitorCount = 0;
    for (const platform::DisplayDevice& device : displays.ListDisplayDevices()) {
        if (m_monitorCount == kMaxMonitors) break;
        if (device.mirroring) continue;
        MonitorRecord& record = m_monitors[m_monitorCount++];
        record.adapterDescription = device.description;
        record.monitorDescription = device.monitorDescription;
        record.adapterIndex = kNoIndex;
        // A detached display still takes a record, and so a place in the numbering, but gets no
        // position or handle here.
        if (!device.attachedToDesktop) continue;
        // The primary display is where the virtual screen has its origin.
        const int32_t left = device.primary ? 0 : device.x;
        const int32_t top = device.primary ? 0 : device.y;
        record.rect = {left, top, left + device.width, top + device.height};
        record.monitor = displays.MonitorFromRect(record.rect);
    }
}
