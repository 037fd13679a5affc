#pragma once
// The 3D graphics system the saver draws with: its adapters, their display modes, what
// each device type can do with them, and the devices it creates. It speaks Direct3D 9's
// numbers (device types, formats, capability and creation flags, result codes) on every
// backend, because the saver's rules for choosing devices, and the display modes it
// stores, are written in them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RenderDevice.h"
#include "platform/WindowTypes.h"

namespace platform {

namespace d3d {

// Device types.
inline constexpr uint32_t kDeviceHal = 1;
inline constexpr uint32_t kDeviceRef = 2;
inline constexpr uint32_t kDeviceSw = 3;

// Colour formats.
inline constexpr uint32_t kFormatA8R8G8B8 = 21;
inline constexpr uint32_t kFormatX8R8G8B8 = 22;
inline constexpr uint32_t kFormatR5G6B5 = 23;
inline constexpr uint32_t kFormatX1R5G5B5 = 24;
inline constexpr uint32_t kFormatA1R5G5B5 = 25;
inline constexpr uint32_t kFormatA4R4G4B4 = 26;
inline constexpr uint32_t kFormatR3G3B2 = 27;
inline constexpr uint32_t kFormatA8 = 28;
inline constexpr uint32_t kFormatA8R3G3B2 = 29;
inline constexpr uint32_t kFormatX4R4G4B4 = 30;

// Depth-stencil formats.
inline constexpr uint32_t kFormatD32 = 71;
inline constexpr uint32_t kFormatD15S1 = 73;
inline constexpr uint32_t kFormatD24S8 = 75;
inline constexpr uint32_t kFormatD24X8 = 77;
inline constexpr uint32_t kFormatD24X4S4 = 79;
inline constexpr uint32_t kFormatD16 = 80;

// Device capability bits.
inline constexpr uint32_t kCapsHwTransformAndLight = 0x10000;
inline constexpr uint32_t kCapsPureDevice = 0x100000;

// Device creation (behaviour) flags.
inline constexpr uint32_t kCreateFpuPreserve = 0x02;
inline constexpr uint32_t kCreateMultithreaded = 0x04;
inline constexpr uint32_t kCreatePureDevice = 0x10;
inline constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
inline constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;
inline constexpr uint32_t kCreateMixedVertexProcessing = 0x80;

// Swap effects.
inline constexpr uint32_t kSwapEffectDiscard = 1;
inline constexpr uint32_t kSwapEffectCopy = 3;

// Presentation intervals.
inline constexpr uint32_t kPresentIntervalOne = 1;
inline constexpr uint32_t kPresentIntervalImmediate = 0x80000000;

} // namespace d3d

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t format = 0;
};

struct AdapterIdentifier {
    std::string description;
    // The GUID that tells this adapter model and driver from any other.
    std::array<uint8_t, 16> deviceIdentifier{};
};

struct DeviceCaps {
    uint32_t deviceCaps = 0; // d3d::kCaps... bits
};

class GraphicsSystem {
public:
    virtual ~GraphicsSystem() = default;

    virtual uint32_t AdapterCount() = 0;
    virtual AdapterIdentifier Identifier(uint32_t adapter) = 0;
    // The adapter's current desktop mode.
    virtual DisplayMode DesktopMode(uint32_t adapter) = 0;
    // The monitor the adapter drives; 0 when none.
    virtual MonitorId AdapterMonitor(uint32_t adapter) = 0;
    // The full-screen modes the adapter offers in `format`, in the system's order.
    virtual std::vector<DisplayMode> ListModes(uint32_t adapter, uint32_t format) = 0;
    // A device of `deviceType` can show `displayFormat` with a back buffer of
    // `backBufferFormat`, full screen or in a window.
    virtual bool CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                 uint32_t backBufferFormat, bool windowed) = 0;
    virtual DeviceCaps Caps(uint32_t adapter, uint32_t deviceType) = 0;
    // `depthFormat` can be a depth-stencil surface while the adapter shows `adapterFormat`.
    virtual bool CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t depthFormat) = 0;
    // `depthFormat` goes with render targets of `renderTargetFormat`.
    virtual bool CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                        uint32_t renderTargetFormat, uint32_t depthFormat) = 0;
    // Creates a device of `deviceType` on the adapter that presents as `parameters` say,
    // with `focusWindow` as the window whose activation it follows. A windowed device's
    // zero back-buffer sizes become its window's client size in `parameters`. Returns 0
    // with the device, or the failure code without one.
    virtual int32_t CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow, uint32_t behaviourFlags,
                                 PresentParameters& parameters, std::unique_ptr<RenderDevice>& device) = 0;
};

} // namespace platform
