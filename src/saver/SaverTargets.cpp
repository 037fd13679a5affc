/*
 * Turns the known monitors and adapters into screen targets, each holding a Direct3D device and
 * the parameters it was created with, and takes them down again. CreateScreenTargets picks the
 * monitor to draw on, creates the full-screen devices or the single windowed one, lets the windows
 * follow the monitors and then builds each device's objects. A target keeps its device type, flags
 * and parameters, so ReleaseDevices and RecreateDevices can drop and rebuild the devices without
 * choosing again. The device callbacks are given no target, so MakeCurrent has to select one
 * before they run.
 */
#include <algorithm>
#include <array>
#include <optional>

#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "saver/D3DScreensaver.h"

namespace {

namespace d3d = platform::d3d;

// The back-buffer formats a windowed device is tried with after the desktop's.
constexpr std::array<uint32_t, 4> kWindowedFormats = {d3d::kFormatA8R8G8B8, d3d::kFormatX8R8G8B8,
                                                       d3d::kFormatA1R5G5B5, d3d::kFormatR5G6B5};
constexpr size_t kMaxDeviceDescription = 89;
constexpr size_t kMaxAdapterDescription = 511;

bool Is32BitFormat(uint32_t format) { return format == d3d::kFormatA8R8G8B8 || format == d3d::kFormatX8R8G8B8; }

// Widened to 64 bits before the multiplication, so large sizes cannot wrap.
uint64_t Area(const DisplayModeRecord& mode) { return uint64_t{mode.width} * mode.height; }

// The first mode of `modes` with the desktop's size, preferring 32 bits; mode 0 when the
// desktop's size is not offered.
uint32_t DesktopSizedMode(const std::vector<DisplayModeRecord>& modes, const platform::DisplayMode& desktop)
{
    // A lower-depth mode of the right size is only remembered, because a 32-bit one may still
    // follow. With a 1024x768 desktop and the modes 800x600 in 32 bits, 1024x768 in 16 and
    // 1024x768 in 32, the result is 2; without the last one it is 1.
    std::optional<uint32_t> sameSize;
    for (uint32_t i = 0; i < modes.size(); ++i) {
        if (modes[i].width != desktop.width || modes[i].height != desktop.height) continue;
        if (Is32BitFormat(modes[i].format)) return i;
        if (!sameSize) sameSize = i;
    }
    return sameSize.value_or(0);
}

// How the device processes vertices, as its description tells it.
const wchar_t* VertexProcessingName(uint32_t behaviourFlags, bool hardware)
{
    const bool hardwareProcessing = (behaviourFlags & d3d::kCreateHardwareVertexProcessing) != 0;
    // Tested before plain hardware processing: a pure device has both bits set and would otherwise
    // be named "hw vp".
    if (hardwareProcessing && (behaviourFlags & d3d::kCreatePureDevice) != 0) {
        return hardware ? L" (pure hw vp)" : L" (simulated pure hw vp)";
    }
    if (hardwareProcessing) return hardware ? L" (hw vp)" : L" (simulated hw vp)";
    if ((behaviourFlags & d3d::kCreateMixedVertexProcessing) != 0) {
        return hardware ? L" (mixed vp)" : L" (simulated mixed vp)";
    }
    if ((behaviourFlags & d3d::kCreateSoftwareVertexProcessing) != 0) return L" (sw vp)";
    return L"";
}

} // namespace

// The first monitor whose adapter has a usable hardware device wins at once. Failing that, the
// last one with a usable software device is taken, since each later one overwrites `software`.
// Monitors without an adapter are passed over, and the result is empty when no device is usable.
std::optional<size_t> CD3DScreensaver::DrawingMonitor() const
{
    std::optional<size_t> software;
    for (size_t i = 0; i < m_monitorCount; ++i) {
        const uint32_t adapter = m_monitors[i].adapterIndex;
        if (adapter >= m_adapters.size()) continue;
        if (m_adapters[adapter].hardwareDeviceUsable) return i;
        if (m_adapters[adapter].softwareDeviceUsable) software = i;
    }
    return software;
}

void CD3DScreensaver::CreateScreenTargets()
{
    const std::optional<size_t> drawing = DrawingMonitor();
    if (m_mode == SaverMode::Full) {
        CreateFullScreenTargets(drawing);
    } else {
        CreateWindowedTarget(drawing);
    }
    FollowMonitors();
    // With an error pending, no objects are built and no descriptions made, even for targets whose
    // device was created.
    if (!IsErrorPending()) {
        for (size_t i = 0; i < m_targets.size(); ++i) {
            MakeCurrent(i);
            if (!CreateDeviceObjects(m_targets[i])) EnterErrorState(SaverError::DeviceObjectsFailed);
        }
        DescribeDevices();
    }
    // Cursor positions reported while the windows and devices were set up must not count towards
    // the few that are tolerated before the saver ends.
    m_mouseMoveCount = 0;
}

void CD3DScreensaver::CreateFullScreenTargets(std::optional<size_t> drawing)
{
    m_windowed = false;
    // Every adapter is blacked out first and the drawing one is then let through, which overrides
    // whatever leaveBlack held before.
    if (m_oneScreenOnly) {
        for (AdapterRecord& adapter : m_adapters) adapter.leaveBlack = true;
        if (drawing) {
            m_adapters[m_monitors[*drawing].adapterIndex].leaveBlack = false;
        } else {
            EnterErrorState(SaverError::NoCompatibleDevices);
        }
    }
    for (size_t i = 0; i < m_monitorCount; ++i) {
        const uint32_t adapterIndex = m_monitors[i].adapterIndex;
        if (adapterIndex >= m_adapters.size()) continue;
        AdapterRecord& adapter = m_adapters[adapterIndex];
        // With hardware disabled, no usable software device and the reference device not allowed,
        // ChooseDeviceRecord would find nothing. Such a screen stays black instead of raising an
        // error.
        if (adapter.disableHardware && !adapter.softwareDeviceUsable && !m_referenceDeviceAllowed) {
            adapter.leaveBlack = true;
        }
        if (adapter.leaveBlack || adapter.devices.empty()) continue;
        // Set before the device is created, because PresentParametersFor reads the window from the
        // adapter.
        adapter.deviceWindow = m_monitors[i].window;
        m_targets.emplace_back().adapterIndex = adapterIndex;
        if (Failed(CreateFullScreenDevice(m_targets.back()))) {
            // The target was appended so that creation could fill it in place. Taking it off again
            // keeps m_targets to those that got a device, and the loop goes on with the other
            // monitors.
            m_targets.pop_back();
            EnterErrorState(SaverError::CreateDeviceFailed);
        }
    }
}

void CD3DScreensaver::CreateWindowedTarget(std::optional<size_t> drawing)
{
    m_windowed = true;
    // This area stays as it is in a window: FollowMonitors works out a new one only in full-screen
    // mode.
    m_clientRect = m_platform.Windows().ClientRect(m_mainWindow);
    if (!drawing) {
        EnterErrorState(SaverError::CreateDeviceFailed);
        return;
    }
    const uint32_t adapterIndex = m_monitors[*drawing].adapterIndex;
    m_adapters[adapterIndex].deviceWindow = m_mainWindow;
    m_targets.emplace_back().adapterIndex = adapterIndex;
    if (Failed(CreateWindowedDevice(m_targets.back()))) {
        m_targets.pop_back();
        EnterErrorState(m_mode == SaverMode::Preview ? SaverError::NoPreview : SaverError::CreateDeviceFailed);
    }
}

// A full-screen device may have changed the display: the monitors are where they are
// now, their windows follow them, and the saver's area is the union of the drawn ones.
void CD3DScreensaver::FollowMonitors()
{
    for (size_t i = 0; i < m_monitorCount; ++i) {
        MonitorRecord& monitor = m_monitors[i];
        if (monitor.monitor == 0) continue;
        const platform::Rect rect = m_platform.Displays().MonitorRect(monitor.monitor);
        // An empty answer leaves the monitor with its last known position.
        if (rect.IsEmpty()) continue;
        monitor.rect = rect;
        if (m_mode == SaverMode::Full && monitor.window != 0) m_platform.Windows().MoveTopMost(monitor.window, rect);
    }
    if (m_mode != SaverMode::Full) return;
    m_clientRect = {};
    for (const ScreenTarget& target : m_targets) {
        const platform::Rect& rect = m_monitors[target.monitorIndex].rect;
        // The first rectangle replaces the empty one instead of being merged with it; otherwise a
        // lone monitor at 1920..3200 would give an area starting at 0. Two monitors {0, 0, 1920,
        // 1080} and {1920, 0, 3200, 1024} give {0, 0, 3200, 1080}.
        m_clientRect = m_clientRect.IsEmpty()
                           ? rect
                           : platform::Rect{std::min(m_clientRect.left, rect.left), std::min(m_clientRect.top, rect.top),
                                            std::max(m_clientRect.right, rect.right),
                                            std::max(m_clientRect.bottom, rect.bottom)};
    }
}

// The first hardware device is returned at once unless the adapter's hardware is disabled.
// Otherwise the last software device is chosen, and a reference device only when it is allowed and
// the list has no software device. For a window, records that cannot run windowed are left out
// first.
std::optional<uint32_t> CD3DScreensaver::ChooseDeviceRecord(const AdapterRecord& adapter, bool windowed) const
{
    std::optional<uint32_t> chosen;
    bool softwareTaken = false;
    for (uint32_t i = 0; i < adapter.devices.size(); ++i) {
        const DeviceRecord& device = adapter.devices[i];
        if (windowed && !device.windowedCapable) continue;
        if (device.deviceType == d3d::kDeviceHal && !adapter.disableHardware) return i;
        if (device.deviceType == d3d::kDeviceSw) {
            chosen = i;
            // Keeps a reference device later in the list from displacing the software one. A
            // software device that comes after a reference device simply overwrites it.
            softwareTaken = true;
        } else if (device.deviceType == d3d::kDeviceRef && m_referenceDeviceAllowed && !softwareTaken) {
            chosen = i;
        }
    }
    return chosen;
}

HResult CD3DScreensaver::CreateFullScreenDevice(ScreenTarget& target)
{
    if (target.adapterIndex >= m_adapters.size() || m_adapters[target.adapterIndex].devices.empty()) return kErrorFail;
    AdapterRecord& adapter = m_adapters[target.adapterIndex];
    const std::optional<uint32_t> record = ChooseDeviceRecord(adapter, false);
    if (!record) return SaverError::NoHardwareDevice;
    adapter.currentDevice = *record;
    DeviceRecord& device = adapter.devices[*record];

    // Cleared so that a choice from an earlier call cannot pass for a match. A preferred width of
    // 0 means an automatic mode; otherwise width, height and format must all match, or the
    // automatic choice below applies.
    device.currentMode = kNoChoice;
    if (adapter.preferredWidth != 0) {
        for (uint32_t i = 0; i < device.modes.size() && device.currentMode == kNoChoice; ++i) {
            const DisplayModeRecord& mode = device.modes[i];
            if (mode.width == adapter.preferredWidth && mode.height == adapter.preferredHeight &&
                mode.format == adapter.preferredFormat) {
                device.currentMode = i;
            }
        }
    }
    if (device.currentMode == kNoChoice) {
        device.currentMode = device.deviceType == d3d::kDeviceSw ? 0 : DesktopSizedMode(device.modes, adapter.desktopMode);
    }

    bool fellBack = false;
    // Each round tries one mode. The loop ends because FallbackMode yields only a mode of smaller
    // area, or one of the same size that leaves 32 bits for a lower depth, so no mode comes up
    // twice.
    for (;;) {
        const DisplayModeRecord& mode = device.modes[device.currentMode];
        target.deviceType = device.deviceType;
        target.behaviourFlags = mode.behaviourFlags;
        target.monitorIndex = adapter.monitorIndex;
        target.presentParameters = PresentParametersFor(adapter, mode.width, mode.height, mode.format,
                                                        mode.depthStencilFormat, false);
        // Without kCreateFpuPreserve, Direct3D may switch the calling thread's floating-point unit
        // to single precision. The flag is added at the call and not kept in the target, so
        // RecreateDevices adds it again.
        HResult result = m_graphics->CreateDevice(target.adapterIndex, target.deviceType, m_mainWindow,
                                                  target.behaviourFlags | d3d::kCreateFpuPreserve,
                                                  target.presentParameters, target.device);
        if (!Failed(result)) {
            // A device that was created can still be turned down here. It is then released before
            // the next mode is tried, just as if creation had failed.
            result = OnDeviceCreatedCheck(*target.device);
            if (!Failed(result)) {
                // Only a mode reached by falling back is stored, so the next run can start with
                // it; a first choice that works writes nothing.
                if (fellBack && !m_registryKeyPath.empty()) StoreFallbackMode(adapter, target.presentParameters);
                return result;
            }
            target.device.reset();
        }
        fellBack = true;
        const std::optional<uint32_t> next = FallbackMode(device.modes, device.currentMode);
        if (!next) return result;
        device.currentMode = *next;
    }
}

// Scanning the other modes in list order: a 32-bit mode that failed is tried at once in
// a lower depth at the same size; otherwise the largest smaller mode is tried, in 32 bits
// where there is a choice.
std::optional<uint32_t> CD3DScreensaver::FallbackMode(const std::vector<DisplayModeRecord>& modes, uint32_t failed)
{
    // Take the modes 800x600 in 32 bits, 1024x768 in 16 and 1024x768 in 32. If mode 2 fails, mode
    // 0 becomes the candidate, but mode 1 is returned as the same size in a lower depth. If mode 1
    // fails too, mode 0 is next, and after that there is none.
    const DisplayModeRecord& previous = modes[failed];
    std::optional<uint32_t> candidate;
    for (uint32_t i = 0; i < modes.size(); ++i) {
        const DisplayModeRecord& mode = modes[i];
        const bool sameSize = mode.width == previous.width && mode.height == previous.height;
        if (Is32BitFormat(previous.format) && sameSize && !Is32BitFormat(mode.format)) return i;
        // Leaves out the failed mode itself as well as larger ones.
        if (Area(mode) >= Area(previous)) continue;
        if (!candidate || Area(mode) > Area(modes[*candidate]) ||
            (!Is32BitFormat(modes[*candidate].format) && Is32BitFormat(mode.format))) {
            candidate = i;
        }
    }
    return candidate;
}

HResult CD3DScreensaver::CreateWindowedDevice(ScreenTarget& target)
{
    AdapterRecord& adapter = m_adapters[target.adapterIndex];
    adapter.currentDevice = kNoChoice;
    const std::optional<uint32_t> record = ChooseDeviceRecord(adapter, true);
    if (!record) return SaverError::NoHardwareDevice;
    // Must be set before ChooseVertexProcessing, which looks up the device through currentDevice.
    adapter.currentDevice = *record;

    std::optional<uint32_t> format;
    uint32_t behaviourFlags = 0;
    uint32_t depthFormat = 0;
    // The desktop's own format is tried first; the others follow in table order, and the first
    // that passes ends the search.
    if (!Failed(ChooseVertexProcessing(target.adapterIndex, adapter.desktopMode.format, behaviourFlags, depthFormat))) {
        format = adapter.desktopMode.format;
    }
    for (size_t i = 0; i < kWindowedFormats.size() && !format; ++i) {
        if (!Failed(ChooseVertexProcessing(target.adapterIndex, kWindowedFormats[i], behaviourFlags, depthFormat))) {
            format = kWindowedFormats[i];
        }
    }
    if (!format) return kErrorFail;

    target.deviceType = adapter.devices[*record].deviceType;
    target.behaviourFlags = behaviourFlags;
    target.monitorIndex = adapter.monitorIndex;
    // A back-buffer size of 0 by 0 makes Direct3D use the client area of the device window, so no
    // display mode is chosen for a window.
    target.presentParameters = PresentParametersFor(adapter, 0, 0, *format, depthFormat, true);
    return m_graphics->CreateDevice(target.adapterIndex, target.deviceType, m_mainWindow,
                                    behaviourFlags | d3d::kCreateFpuPreserve, target.presentParameters,
                                    target.device);
}

// Both outputs count only when the result is kOk: behaviourFlags may already be written when no
// depth format is found. Without a depth buffer, depthFormat keeps the caller's value.
HResult CD3DScreensaver::ChooseVertexProcessing(uint32_t adapterIndex, uint32_t format, uint32_t& behaviourFlags,
                                                uint32_t& depthFormat)
{
    const AdapterRecord& adapter = m_adapters[adapterIndex];
    const DeviceRecord& device = adapter.devices[adapter.currentDevice];
    if (!m_graphics->CheckDeviceType(adapterIndex, device.deviceType, adapter.desktopMode.format, format, true)) {
        return kErrorFail;
    }
    const std::optional<uint32_t> flags = ChooseBehaviourFlags(device.caps, format);
    if (!flags) return kErrorFail;
    behaviourFlags = *flags | (m_multithreadedDevices ? d3d::kCreateMultithreaded : 0);
    if (m_useDepthBuffer && !PickDepthFormat(adapterIndex, device.deviceType, format, depthFormat)) return kErrorFail;
    return kOk;
}

platform::PresentParameters CD3DScreensaver::PresentParametersFor(const AdapterRecord& adapter, uint32_t width,
                                                                  uint32_t height, uint32_t format,
                                                                  uint32_t depthFormat, bool windowed) const
{
    platform::PresentParameters parameters;
    parameters.backBufferWidth = width;
    parameters.backBufferHeight = height;
    parameters.backBufferFormat = format;
    // Full screen the back buffer is shown by flipping; in a window it is copied.
    parameters.swapEffect = windowed ? d3d::kSwapEffectCopy : d3d::kSwapEffectDiscard;
    parameters.deviceWindow = adapter.deviceWindow;
    parameters.windowed = windowed;
    parameters.autoDepthStencil = m_useDepthBuffer;
    parameters.autoDepthStencilFormat = depthFormat;
    // With vertical sync, presenting waits for the screen's retrace; otherwise the picture is
    // shown at once.
    parameters.presentationInterval =
        GetSettings().VerticalSync ? d3d::kPresentIntervalOne : d3d::kPresentIntervalImmediate;
    return parameters;
}

void CD3DScreensaver::MakeCurrent(size_t index)
{
    m_currentDevice = m_targets[index].device.get();
    SelectScreenTarget(index);
}

// The two flags record how far the setup came. If OnDeviceRestored fails, only
// deviceObjectsCreated is set, and DestroyDeviceObjects then calls OnDeviceDestroyed without
// OnDeviceLost.
bool CD3DScreensaver::CreateDeviceObjects(ScreenTarget& target)
{
    if (Failed(OnDeviceCreated())) return false;
    target.deviceObjectsCreated = true;
    if (Failed(OnDeviceRestored())) return false;
    target.deviceObjectsRestored = true;
    return true;
}

// Undoes the steps in reverse order and clears each flag, so a second call does nothing.
void CD3DScreensaver::DestroyDeviceObjects(ScreenTarget& target)
{
    if (target.deviceObjectsRestored) {
        OnDeviceLost();
        target.deviceObjectsRestored = false;
    }
    if (target.deviceObjectsCreated) {
        OnDeviceDestroyed();
        target.deviceObjectsCreated = false;
    }
}

// The targets stay in the list with their parameters, which RecreateDevices needs. Each device's
// objects go before the device itself, while it is still current.
void CD3DScreensaver::ReleaseDevices()
{
    for (size_t i = 0; i < m_targets.size(); ++i) {
        MakeCurrent(i);
        DestroyDeviceObjects(m_targets[i]);
        m_targets[i].device.reset();
    }
    // The device it pointed to is gone, so the pointer must not outlive it.
    m_currentDevice = nullptr;
}

// Expects ReleaseDevices to have run, and repeats each creation with the stored type, flags and
// parameters, with no fallback to another mode. A failure raises the error state, but the
// remaining targets are still tried.
void CD3DScreensaver::RecreateDevices()
{
    for (size_t i = 0; i < m_targets.size(); ++i) {
        ScreenTarget& target = m_targets[i];
        const HResult result = m_graphics->CreateDevice(target.adapterIndex, target.deviceType, m_mainWindow,
                                                        target.behaviourFlags | d3d::kCreateFpuPreserve,
                                                        target.presentParameters, target.device);
        if (Failed(result)) {
            EnterErrorState(SaverError::CreateDeviceFailed);
            continue;
        }
        MakeCurrent(i);
        if (!CreateDeviceObjects(target)) EnterErrorState(SaverError::DeviceObjectsFailed);
    }
}

void CD3DScreensaver::ReleaseScreenTargets()
{
    ReleaseDevices();
    m_targets.clear();
    // Goes last, after the devices that were created through it; no device can be created from
    // then on.
    m_graphics.reset();
}

void CD3DScreensaver::DescribeDevices()
{
    for (ScreenTarget& target : m_targets) {
        const AdapterRecord& adapter = m_adapters[target.adapterIndex];
        const bool hardware = target.deviceType == d3d::kDeviceHal;
        // A typeName of "HAL" with plain hardware processing gives "HAL (hw vp): " followed by the
        // adapter's name. Other device types get no adapter name.
        std::wstring text = adapter.devices[adapter.currentDevice].typeName;
        text += VertexProcessingName(target.behaviourFlags, hardware);
        if (hardware) {
            text += L": ";
            text += utils::Utf8ToWide(adapter.identifier.description).substr(0, kMaxAdapterDescription);
        }
        // This limit covers the whole text, so a long adapter name loses its end while the type
        // and the vertex processing in front of it remain.
        target.deviceDescription = text.substr(0, kMaxDeviceDescription);
    }
}
