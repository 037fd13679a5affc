#pragma once
// The saver's windows, their messages and the monitors, over Win32: one window class
// whose procedure turns the messages the saver cares about into WindowMessages for the
// handler and leaves everything else, and whatever the handler leaves, to
// DefWindowProcW. The display devices and monitors come from EnumDisplayDevicesW,
// EnumDisplaySettingsW and the monitor functions.
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/DisplayDevices.h"
#include "platform/WindowSystem.h"

namespace platform::windows {

class WindowsDesktop final : public WindowSystem, public DisplayDevices {
public:
    explicit WindowsDesktop(HINSTANCE instance);
    WindowsDesktop(const WindowsDesktop&) = delete;
    WindowsDesktop& operator=(const WindowsDesktop&) = delete;

    void SetMessageHandler(WindowMessageHandler* handler) override { m_handler = handler; }
    WindowId CreateSaverWindow(WindowKind kind, WindowId parent, const Rect& rect,
                               const std::wstring& caption) override;
    Rect ClientRect(WindowId window) override;
    Rect ScreenToClient(WindowId window, const Rect& rect) override;
    void MoveTopMost(WindowId window, const Rect& rect) override;
    PumpResult PumpMessage() override;
    bool WaitForMessage(WindowId window) override;
    void PostQuit(int exitCode) override;
    void PostUserMessage(WindowId window) override;
    void SetTimer(WindowId window, uint32_t timerId, uint32_t milliseconds) override;
    void KillTimer(WindowId window, uint32_t timerId) override;
    void Invalidate(WindowId window, const Rect& rect) override;
    void Update(WindowId window) override;
    void RestoreAndMaximize(WindowId window) override;
    void HideCursor() override;
    void ShowMessageBox(WindowId owner, const std::wstring& text, const std::wstring& caption,
                        MessageIcon icon) override;

    std::vector<DisplayDevice> ListDisplayDevices() override;
    MonitorId MonitorFromRect(const Rect& rect) override;
    MonitorId MonitorFromWindow(WindowId window) override;
    Rect MonitorRect(MonitorId monitor) override;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The handler's answer to `message`; nothing when it left the message alone.
    std::optional<intptr_t> Dispatch(const WindowMessage& message);
    LRESULT Paint(HWND window);
    bool RegisterWindowClass();

    HINSTANCE m_instance;
    WindowMessageHandler* m_handler = nullptr;
    bool m_classRegistered = false;
};

} // namespace platform::windows
