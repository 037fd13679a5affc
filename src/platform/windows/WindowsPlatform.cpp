/*
 * Creates the Direct3D, DirectSound and DirectInput root objects on request and gives each to a
 * wrapper that owns it. Graphics and audio report failure as a null pointer, input as the HRESULT.
 */
#include "platform/windows/WindowsPlatform.h"

#include "platform/windows/WindowsAudio.h"
#include "platform/windows/WindowsGraphics.h"
#include "platform/windows/WindowsKeyboard.h"

namespace platform::windows {

std::unique_ptr<GraphicsSystem> WindowsPlatform::CreateGraphics()
{
    Microsoft::WRL::ComPtr<IDirect3D9> direct3d;
    // Direct3DCreate9 returns a reference that already belongs to the caller. Attach takes it over
    // without adding another; a plain assignment would add one and leak the object.
    direct3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!direct3d) return nullptr;
    return std::make_unique<WindowsGraphics>(std::move(direct3d));
}

std::unique_ptr<AudioDevice> WindowsPlatform::CreateAudioDevice()
{
    Microsoft::WRL::ComPtr<IDirectSound8> sound;
    if (FAILED(DirectSoundCreate8(nullptr, sound.GetAddressOf(), nullptr))) return nullptr;
    return std::make_unique<WindowsAudioDevice>(std::move(sound));
}

int32_t WindowsPlatform::CreateInputSystem(std::unique_ptr<InputSystem>& input)
{
    input.reset();
    Microsoft::WRL::ComPtr<IDirectInput8W> directInput;
    const HRESULT result = DirectInput8Create(m_instance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                              reinterpret_cast<void**>(directInput.GetAddressOf()), nullptr);
    if (FAILED(result)) return result;
    input = std::make_unique<WindowsInputSystem>(std::move(directInput));
    return 0;
}

} // namespace platform::windows
