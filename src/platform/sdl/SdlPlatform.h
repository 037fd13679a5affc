#pragma once
// The screensaver's platform on Linux desktops: SDL2 windows, renderers, sound and
// keyboard. SDL's video starts with the platform and stops with it, on the desktops the
// environment names (SdlVideoDrivers.h); without a display (none named, or none that
// answers) the saver gets no window and no graphics, and the program says so and ends
// before it starts the saver. SIGINT, SIGTERM and a hang-up end the saver (SDL's quit).
#include <memory>
#include <string>
#include <vector>

#include "platform/SaverPlatform.h"
#include "platform/sdl/SdlHangUp.h"
#include "platform/sdl/SdlSystem.h"

namespace platform::sdl {

class SdlWindows;

class SdlPlatform final : public SaverPlatform {
public:
    explicit SdlPlatform(std::vector<std::string> arguments);
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // SDL's video started; otherwise why not.
    bool HasDisplay() const { return m_videoStarted; }
    const std::string& DisplayError() const { return m_displayError; }
    // A saver window could not be made (SDL said why on the standard error stream).
    bool WindowFailed() const;

    SaverSystem& System() override { return m_system; }
    WindowSystem& Windows() override;
    DisplayDevices& Displays() override;
    std::unique_ptr<GraphicsSystem> CreateGraphics() override;
    std::unique_ptr<AudioDevice> CreateAudioDevice() override;
    int32_t CreateInputSystem(std::unique_ptr<InputSystem>& input) override;

private:
    bool m_videoStarted = false;
    std::string m_displayError;
    SdlSystem m_system;
    SdlHangUp m_hangUp;
    std::unique_ptr<SdlWindows> m_windows;
};

} // namespace platform::sdl
