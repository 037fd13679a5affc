#pragma once
// A whole screensaver platform without a screen, for tests: the configured machine, the
// run's own clock (installed as the process's clock while the platform lives), scripted
// window messages, devices that draw into the windows' pixels, a sound sink that records
// what is written, a keyboard whose keys the configuration holds down, and a journal of what the saver asked of the system, in order.
#include <memory>
#include <string>
#include <vector>

#include "platform/SaverPlatform.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/headless/HeadlessClock.h"
#include "platform/headless/HeadlessConfig.h"
#include "platform/headless/HeadlessDesktop.h"
#include "platform/headless/HeadlessSystem.h"

namespace platform::headless {

class HeadlessPlatform final : public SaverPlatform {
public:
    explicit HeadlessPlatform(HeadlessConfig config);
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    SaverSystem& System() override { return m_system; }
    WindowSystem& Windows() override { return m_desktop; }
    DisplayDevices& Displays() override { return m_desktop; }
    std::unique_ptr<GraphicsSystem> CreateGraphics() override;
    std::unique_ptr<AudioDevice> CreateAudioDevice() override;
    int32_t CreateInputSystem(std::unique_ptr<InputSystem>& input) override;
    DialogSystem* Dialogs() override { return m_config.dialogs; }

    HeadlessConfig& Config() { return m_config; }
    HeadlessClock& Clock() { return m_clock; }
    HeadlessDesktop& Desktop() { return m_desktop; }
    // Entries such as "CreateSaverWindow Test" or "PostQuit 0"; tests may add their own.
    std::vector<std::string>& Journal() { return m_journal; }
    // Every write into a sound buffer, in order.
    const std::vector<AudioWrite>& AudioWrites() const { return m_audioWrites; }

private:
    HeadlessConfig m_config;
    std::vector<std::string> m_journal;
    std::vector<AudioWrite> m_audioWrites;
    HeadlessClock m_clock;
    HeadlessSystem m_system;
    HeadlessDesktop m_desktop;
};

} // namespace platform::headless
