#pragma once
// The framework's model of the display hardware: the monitors the system reports, each
// with the bouncing error box it shows, and the graphics adapters with the device types
// and display modes the saver can use on them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/GraphicsSystem.h"
#include "platform/WindowTypes.h"

inline constexpr uint32_t kNoIndex = 0xFFFFFFFF;
inline constexpr size_t kMaxMonitors = 9;
inline constexpr size_t kMaxAdapters = 9;

// In the client coordinates of the monitor's window; all 0 until the first animation step.
struct ErrorBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float xSpeed = 0; // pixels per second
    float ySpeed = 0;
};

struct MonitorRecord {
    std::wstring adapterDescription;
    std::wstring monitorDescription;
    platform::MonitorId monitor = 0; // 0 when the display device has no place on the desktop
    platform::Rect rect;             // on the virtual screen
    uint32_t adapterIndex = kNoIndex;
    // The saver window on this monitor (Full mode), or the one window (the first record,
    // Preview and Test).
    platform::WindowId window = 0;
    ErrorBox errorBox;
};

struct DisplayModeRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t behaviourFlags = 0; // the vertex-processing creation flags
    uint32_t depthStencilFormat = 0;
};

struct DeviceRecord {
    uint32_t deviceType = 0;
    platform::DeviceCaps caps;
    const wchar_t* typeName = L"";
    bool windowedCapable = false; // the desktop's format works with this type
    std::vector<DisplayModeRecord> modes;
    uint32_t currentMode = 0;
};

struct AdapterRecord {
    uint32_t monitorIndex = kNoIndex;
    platform::AdapterIdentifier identifier;
    platform::DisplayMode desktopMode;
    std::vector<DeviceRecord> devices; // only those with at least one mode
    bool hardwareTypePresent = false;  // the type works with some format
    bool hardwareDeviceUsable = false; // its device record holds a mode
    bool softwareTypePresent = false;
    bool softwareDeviceUsable = false;
    bool leaveBlack = false;
    uint32_t currentDevice = 0;
    platform::WindowId deviceWindow = 0; // the window the adapter's device presents to
};
