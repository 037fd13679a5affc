#pragma once
// The system services of the SDL backend on Linux: the program's own command line, the
// saver thread's priority, and debugging text on the standard error stream. Linux has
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
    // Keeps the priority the program was started with. A nicer thread waits seconds for
    // its turn behind a few busy programs, so a key or a signal would go unanswered; the
    // saver's thread is paced and takes little of the processor at any load, and the
    // scripts' threads run nicer than it (ThreadPriority.h).
    void SetIdlePriority() override {}
    void OpenInstanceMutex(const std::wstring&) override {}
    void CloseInstanceMutex() override {}
    [[noreturn]] void EndProcessNow(int code) override;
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
