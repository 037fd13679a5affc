/*
 * Passes the platform's keyboard calls straight to DirectInput 8 and hands its HRESULTs back
 * unchanged. After CreateKeyboard, the data format and the cooperative level have to be set before
 * Acquire, and the keys can be read only while the keyboard is acquired. A read that fails because
 * the keyboard was lost needs another Acquire first.
 */
#pragma once
// The keyboard over DirectInput 8: the system keyboard as a device that reports its
// 256-byte key state.
#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <wrl/client.h>

#include "platform/KeyboardDevice.h"

namespace platform::windows {

class WindowsKeyboard final : public KeyboardDevice {
public:
    explicit WindowsKeyboard(Microsoft::WRL::ComPtr<IDirectInputDevice8W> device) : m_device(std::move(device)) {}

    // This predefined format makes the state one byte a key, indexed by DIK_ code; Acquire fails
    // without a data format.
    int32_t SetKeyStateFormat() override { return m_device->SetDataFormat(&c_dfDIKeyboard); }
    int32_t SetCooperativeLevel(WindowId window) override
    {
        return m_device->SetCooperativeLevel(reinterpret_cast<HWND>(window), dinput::kCooperativeLevel);
    }
    int32_t Acquire() override { return m_device->Acquire(); }
    int32_t Unacquire() override { return m_device->Unacquire(); }
    // The span's fixed length matches the buffer to the format at compile time. A key that is down
    // has the high bit (0x80) of its byte set.
    int32_t ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys) override
    {
        return m_device->GetDeviceState(static_cast<DWORD>(keys.size()), keys.data());
    }

private:
    Microsoft::WRL::ComPtr<IDirectInputDevice8W> m_device;
};

class WindowsInputSystem final : public InputSystem {
public:
    explicit WindowsInputSystem(Microsoft::WRL::ComPtr<IDirectInput8W> input) : m_input(std::move(input)) {}

    int32_t CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard) override
    {
        // Emptied first, so a failure never leaves the caller with an earlier keyboard.
        keyboard.reset();
        Microsoft::WRL::ComPtr<IDirectInputDevice8W> device;
        const HRESULT result = m_input->CreateDevice(GUID_SysKeyboard, device.GetAddressOf(), nullptr);
        if (FAILED(result)) return result;
        keyboard = std::make_unique<WindowsKeyboard>(std::move(device));
        return 0;
    }

private:
    Microsoft::WRL::ComPtr<IDirectInput8W> m_input;
};

} // namespace platform::windows
