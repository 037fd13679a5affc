/*
 * Answers questions about adapters, modes and formats by putting them to one IDirect3D9 and
 * turning its results into plain platform structures. A query that fails gives a default result, a
 * skipped mode or false, so callers of the queries never see an HRESULT. CreateDevice is the
 * exception: it converts the presentation parameters, creates the device, copies the chosen back
 * buffer back to the caller and hands the same IDirect3D9 on to the new WindowsDevice.
 */
#include "platform/windows/WindowsGraphics.h"

#include <cstring>

#include "platform/windows/WindowsDevice.h"

namespace platform::windows {
namespace {

// The platform's device types and formats are Direct3D's own numbers in a uint32_t. The casts
// translate and check nothing, so an unknown number reaches Direct3D as it is.
D3DDEVTYPE AsDeviceType(uint32_t type) { return static_cast<D3DDEVTYPE>(type); }
D3DFORMAT AsFormat(uint32_t format) { return static_cast<D3DFORMAT>(format); }

} // namespace

D3DPRESENT_PARAMETERS ToD3DPresentParameters(const PresentParameters& parameters)
{
    // Value-initialised, so the fields not set below stay zero: the flags, the multisample quality
    // and the full-screen refresh rate, where zero means the default rate.
    D3DPRESENT_PARAMETERS d3d{};
    d3d.BackBufferWidth = parameters.backBufferWidth;
    d3d.BackBufferHeight = parameters.backBufferHeight;
    d3d.BackBufferFormat = AsFormat(parameters.backBufferFormat);
    d3d.BackBufferCount = 1;
    // Direct3D allows multisampling only with the discard swap effect, so leaving it off keeps the
    // caller's swap effect free.
    d3d.MultiSampleType = D3DMULTISAMPLE_NONE;
    d3d.SwapEffect = static_cast<D3DSWAPEFFECT>(parameters.swapEffect);
    d3d.hDeviceWindow = reinterpret_cast<HWND>(parameters.deviceWindow);
    d3d.Windowed = parameters.windowed;
    d3d.EnableAutoDepthStencil = parameters.autoDepthStencil;
    d3d.AutoDepthStencilFormat = AsFormat(parameters.autoDepthStencilFormat);
    d3d.PresentationInterval = parameters.presentationInterval;
    return d3d;
}

// Direct3D fills in what the caller left open: a windowed device asked for at 0 x 0 with a client
// area of 600 x 400 comes back as 600 x 400. Only the size and the format are copied; the caller's
// other choices stay as they were.
void TakeBackBufferSize(const D3DPRESENT_PARAMETERS& chosen, PresentParameters& parameters)
{
    parameters.backBufferWidth = chosen.BackBufferWidth;
    parameters.backBufferHeight = chosen.BackBufferHeight;
    parameters.backBufferFormat = chosen.BackBufferFormat;
}

uint32_t WindowsGraphics::AdapterCount() { return m_direct3d->GetAdapterCount(); }

AdapterIdentifier WindowsGraphics::Identifier(uint32_t adapter)
{
    D3DADAPTER_IDENTIFIER9 identifier{};
    AdapterIdentifier result;
    if (FAILED(m_direct3d->GetAdapterIdentifier(adapter, 0, &identifier))) return result;
    // The length is bounded by the array, so a description that fills it without a terminator is
    // not read past its end.
    result.description = std::string(identifier.Description, strnlen(identifier.Description, MAX_DEVICE_IDENTIFIER_STRING));
    static_assert(sizeof(identifier.DeviceIdentifier) == 16);
    // The GUID is copied as it lies in memory, so its first three fields are in the machine's byte
    // order, not in the order of its printed form.
    std::memcpy(result.deviceIdentifier.data(), &identifier.DeviceIdentifier, 16);
    return result;
}

// This is the adapter's current mode: while a device holds the adapter full screen, it is that
// device's mode.
DisplayMode WindowsGraphics::DesktopMode(uint32_t adapter)
{
    D3DDISPLAYMODE mode{};
    if (FAILED(m_direct3d->GetAdapterDisplayMode(adapter, &mode))) return {};
    return {mode.Width, mode.Height, mode.RefreshRate, static_cast<uint32_t>(mode.Format)};
}

// The monitor handle is passed on as a number and is not owned, so nobody has to close it.
MonitorId WindowsGraphics::AdapterMonitor(uint32_t adapter)
{
    return reinterpret_cast<MonitorId>(m_direct3d->GetAdapterMonitor(adapter));
}

std::vector<DisplayMode> WindowsGraphics::ListModes(uint32_t adapter, uint32_t format)
{
    std::vector<DisplayMode> modes;
    const UINT count = m_direct3d->GetAdapterModeCount(adapter, AsFormat(format));
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        // A mode that cannot be read is left out, so an index into the result need not be
        // Direct3D's mode index. Modes that differ only in refresh rate are separate entries.
        if (FAILED(m_direct3d->EnumAdapterModes(adapter, AsFormat(format), i, &mode))) continue;
        modes.push_back({mode.Width, mode.Height, mode.RefreshRate, static_cast<uint32_t>(mode.Format)});
    }
    return modes;
}

bool WindowsGraphics::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat,
                                      uint32_t backBufferFormat, bool windowed)
{
    return SUCCEEDED(m_direct3d->CheckDeviceType(adapter, AsDeviceType(deviceType), AsFormat(displayFormat),
                                                 AsFormat(backBufferFormat), windowed));
}

// Of all the capabilities only DevCaps is passed on; a failure gives a default DeviceCaps.
DeviceCaps WindowsGraphics::Caps(uint32_t adapter, uint32_t deviceType)
{
    D3DCAPS9 caps{};
    if (FAILED(m_direct3d->GetDeviceCaps(adapter, AsDeviceType(deviceType), &caps))) return {};
    return {static_cast<uint32_t>(caps.DevCaps)};
}

// Tells whether the format can be a depth-stencil surface in this display format. Whether it also
// works with a given render target is a separate question, answered by CheckDepthStencilMatch.
bool WindowsGraphics::CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                       uint32_t depthFormat)
{
    return SUCCEEDED(m_direct3d->CheckDeviceFormat(adapter, AsDeviceType(deviceType), AsFormat(adapterFormat),
                                                   D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, AsFormat(depthFormat)));
}

bool WindowsGraphics::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                             uint32_t renderTargetFormat, uint32_t depthFormat)
{
    return SUCCEEDED(m_direct3d->CheckDepthStencilMatch(adapter, AsDeviceType(deviceType), AsFormat(adapterFormat),
                                                        AsFormat(renderTargetFormat), AsFormat(depthFormat)));
}

int32_t WindowsGraphics::CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow,
                                      uint32_t behaviourFlags, PresentParameters& parameters,
                                      std::unique_ptr<RenderDevice>& device)
{
    // The old device goes first, so the caller's reference to it cannot keep the adapter from the
    // new one, and after a failure the caller holds no device.
    device.reset();
    D3DPRESENT_PARAMETERS d3dParameters = ToD3DPresentParameters(parameters);
    Microsoft::WRL::ComPtr<IDirect3DDevice9> created;
    const HRESULT result =
        m_direct3d->CreateDevice(adapter, AsDeviceType(deviceType), reinterpret_cast<HWND>(focusWindow),
                                 behaviourFlags, &d3dParameters, created.GetAddressOf());
    // On failure the caller's parameters are still untouched, so they can be changed and tried
    // again.
    if (FAILED(result)) return result;
    TakeBackBufferSize(d3dParameters, parameters);
    // The parameters already hold the sizes Direct3D chose, so the WindowsDevice starts with the
    // real back buffer and not with the request.
    device = std::make_unique<WindowsDevice>(m_direct3d, std::move(created), adapter, AsDeviceType(deviceType),
                                             reinterpret_cast<HWND>(focusWindow), parameters);
    return 0;
}

} // namespace platform::windows
