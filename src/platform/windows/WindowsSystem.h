#pragma once
// How the screensaver was started and the process's standing on Windows. The password
// functions of Windows 9x never exist in a 64-bit program: the check is never loaded,
// and the password change goes to MPR.DLL when the system has it.
#include <windows.h>

#include "platform/SaverSystem.h"

namespace platform::windows {

class WindowsSystem final : public SaverSystem {
public:
    WindowsSystem() = default;
    ~WindowsSystem() override;
    WindowsSystem(const WindowsSystem&) = delete;
    WindowsSystem& operator=(const WindowsSystem&) = delete;

    std::wstring CommandLine() override;
    void SetIdlePriority() override;
    void OpenInstanceMutex(const std::wstring& name) override;
    void CloseInstanceMutex() override;
    // MinGW's exit (std::_Exit too) is ExitProcess, which runs the libraries' detach
    // code after the other threads were killed, whatever locks they held.
    [[noreturn]] void EndProcessNow(int code) override;
    void SetScreensaverRunning(bool running) override;
    void WriteDebugText(const std::wstring& text) override;
    bool IsWindows9x() override { return false; }
    bool LoadPasswordCheck() override { return false; }
    bool VerifyPassword(WindowId) override { return true; }
    void FreePasswordCheck() override {}
    void ChangePassword(WindowId parent) override;

private:
    HANDLE m_instanceMutex = nullptr;
};

} // namespace platform::windows
