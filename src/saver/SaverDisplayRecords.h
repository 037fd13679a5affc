#pragma once
// The framework's model of the display hardware: the monitors the system reports, each
// with the bouncing error box it shows, the graphics adapters with the device types and
// display modes the saver can use on them and the per-screen choices stored for them,
// and the render targets, one per window the saver draws in with a device of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/GraphicsSystem.h"
#include "platform/WindowTypes.h"

inline constexpr uint32_t kNoIndex = 0xFFFFFFFF;
// A device record or display mode not chosen yet.
inline constexpr uint32_t kNoChoice = 0xFFFF;
inline constexpr size_t kMaxMonitors = 9;
inline constexpr size_t kMaxAdapters = 9;
inline constexpr size_t kMaxScreenTargets = 9;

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
    uint32_t currentMode = 0; // kNoChoice while a full-screen mode is being chosen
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
    // The full-screen mode chosen for this adapter; all 0 to choose one automatically.
    uint32_t preferredWidth = 0;
    uint32_t preferredHeight = 0;
    uint32_t preferredFormat = 0;
    bool leaveBlack = false;      // show nothing on the adapter's monitor
    bool disableHardware = false; // do not use its hardware device
    uint32_t currentDevice = 0;   // kNoChoice while a windowed device is being chosen
    platform::WindowId deviceWindow = 0; // the window the adapter's device presents to
};

// A window the saver draws in, with the device that draws there.
struct ScreenTarget {
    uint32_t adapterIndex = 0;
    uint32_t monitorIndex = 0;
    uint32_t deviceType = 0;
    uint32_t behaviourFlags = 0;
    std::unique_ptr<platform::RenderDevice> device;
    platform::PresentParameters presentParameters;
    // The application's objects for the device: created with it, restored after each
    // reset.
    bool deviceObjectsCreated = false;
    bool deviceObjectsRestored = false;
    std::wstring deviceDescription; // at most 89 characters
    std::wstring frameStatistics;   // at most 39 characters
    // A device that needs a reset: the resets tried so far and when the next is due
    // (steady-clock nanoseconds).
    bool recovering = false;
    uint32_t failedResets = 0;
    int64_t nextResetNanoseconds = 0;
};
