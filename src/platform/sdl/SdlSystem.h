#pragma once
// The system services of the SDL backend on Linux: the program's own command line, a
// low scheduling priority, and debugging text on the standard error stream. Linux has
// no system-wide named mutex, no screensaver flag to set and no screensaver password of
// the old Windows kind, so those do nothing.
#include <string>
#include <vector>

#include "platform/SaverSystem.h"

namespace platform::sdl {

class SdlSystem final : public SaverSystem {
public:
    // The program's arguments as main received them, its own path first.
    explicit SdlSystem(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

    std::wstring CommandLine() override;
    void SetIdlePriority() override;
    void OpenInstanceMutex(const std::wstring&) override {}
    void CloseInstanceMutex() override {}
    void SetScreensaverRunning(bool) override {}
    void WriteDebugText(const std::wstring& text) override;
    bool IsWindows9x() override { return false; }
    bool LoadPasswordCheck() override { return false; }
    bool VerifyPassword(WindowId) override { return true; }
    void FreePasswordCheck() override {}
    void ChangePassword(WindowId) override {}

private:
    std::vector<std::string> m_arguments;
};

} // namespace platform::sdl
