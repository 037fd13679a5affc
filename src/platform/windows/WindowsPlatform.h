#pragma once
// The screensaver's platform on Windows: Win32 windows and messages, Direct3D 9,
// DirectSound 8 and DirectInput 8, each created when the saver asks for it, and the
// settings dialogs.
#include <windows.h>

#include "platform/SaverPlatform.h"
#include "platform/windows/WindowsDesktop.h"
#include "platform/windows/WindowsDialogs.h"
#include "platform/windows/WindowsSystem.h"

namespace platform::windows {

class WindowsPlatform final : public SaverPlatform {
public:
    explicit WindowsPlatform(HINSTANCE instance) : m_instance(instance), m_desktop(instance), m_dialogs(instance) {}

    SaverSystem& System() override { return m_system; }
    WindowSystem& Windows() override { return m_desktop; }
    DisplayDevices& Displays() override { return m_desktop; }
    std::unique_ptr<GraphicsSystem> CreateGraphics() override;
    std::unique_ptr<AudioDevice> CreateAudioDevice() override;
    int32_t CreateInputSystem(std::unique_ptr<InputSystem>& input) override;
    DialogSystem* Dialogs() override { return &m_dialogs; }

private:
    HINSTANCE m_instance;
    WindowsSystem m_system;
    WindowsDesktop m_desktop;
    WindowsDialogs m_dialogs;
};

} // namespace platform::windows
