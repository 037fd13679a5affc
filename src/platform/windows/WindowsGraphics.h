#pragma once
// The graphics system over Direct3D 9 itself: the adapters, their modes and
// capabilities as IDirect3D9 reports them, and devices created on them. Nothing comes
// from the separately installed D3DX helper library, which current Windows does not ship.
#include <d3d9.h>
#include <wrl/client.h>

#include "platform/GraphicsSystem.h"

namespace platform::windows {

class WindowsGraphics final : public GraphicsSystem {
public:
    explicit WindowsGraphics(Microsoft::WRL::ComPtr<IDirect3D9> direct3d) : m_direct3d(std::move(direct3d)) {}

    uint32_t AdapterCount() override;
    AdapterIdentifier Identifier(uint32_t adapter) override;
    DisplayMode DesktopMode(uint32_t adapter) override;
    MonitorId AdapterMonitor(uint32_t adapter) override;
    std::vector<DisplayMode> ListModes(uint32_t adapter, uint32_t format) override;
    bool CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t displayFormat, uint32_t backBufferFormat,
                         bool windowed) override;
    DeviceCaps Caps(uint32_t adapter, uint32_t deviceType) override;
    bool CheckDepthFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                          uint32_t depthFormat) override;
    bool CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t renderTargetFormat, uint32_t depthFormat) override;
    int32_t CreateDevice(uint32_t adapter, uint32_t deviceType, WindowId focusWindow, uint32_t behaviourFlags,
                         PresentParameters& parameters, std::unique_ptr<RenderDevice>& device) override;

private:
    Microsoft::WRL::ComPtr<IDirect3D9> m_direct3d;
};

// Direct3D's form of the seam's presentation parameters, and the sizes it chose back.
D3DPRESENT_PARAMETERS ToD3DPresentParameters(const PresentParameters& parameters);
void TakeBackBufferSize(const D3DPRESENT_PARAMETERS& chosen, PresentParameters& parameters);

} // namespace platform::windows
