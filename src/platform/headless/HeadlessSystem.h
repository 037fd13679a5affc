#pragma once
// The system services of a headless run: the configured command line and password
// functions. What the saver asks of them goes into the run's journal.
#include <string>
#include <vector>

#include "platform/SaverSystem.h"
#include "platform/headless/HeadlessConfig.h"

namespace platform::headless {

class HeadlessSystem final : public SaverSystem {
public:
    HeadlessSystem(HeadlessConfig& config, std::vector<std::string>& journal) : m_config(config), m_journal(journal) {}

    std::wstring CommandLine() override { return m_config.commandLine; }
    void SetIdlePriority() override;
    void OpenInstanceMutex(const std::wstring& name) override;
    void CloseInstanceMutex() override;
    [[noreturn]] void EndProcessNow(int code) override;
    void SetScreensaverRunning(bool running) override;
    // Journals "DebugText " and the text, then calls the configuration's onDebugText.
    void WriteDebugText(const std::wstring& text) override;
    bool IsWindows9x() override { return m_config.windows9x; }
    bool LoadPasswordCheck() override;
    bool VerifyPassword(WindowId window) override;
    void FreePasswordCheck() override;
    void ChangePassword(WindowId parent) override;

private:
    HeadlessConfig& m_config;
    std::vector<std::string>& m_journal;
};

} // namespace platform::headless
