/*
 * Brings SDL up in a fixed order and hands out the saver's windows, graphics, sound and input. The
 * constructor picks the video drivers, then the renderer, then starts video, since the hints and
 * the renderer probe must come before SDL_Init. If there is no display, the reason is kept as text
 * and construction still finishes, so CreateGraphics can return null.
 */
#include "platform/sdl/SdlPlatform.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <SDL.h>

#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlGraphics.h"
#include "platform/sdl/SdlKeyboard.h"
#include "platform/sdl/SdlVideoDrivers.h"
#include "platform/sdl/SdlWindows.h"

namespace platform::sdl {
namespace {

// Lets SDL try only the desktops the environment names (unless the user chose its
// driver); why there can be none, or nothing.
std::string ChooseVideoDrivers()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but blank counts as unset. A real choice returns no error text, which
    // lets start-up go on.
    if (asked != nullptr && *asked != '\0') return {};
    const DesktopVideoDrivers desktop =
        ChooseDesktopVideoDrivers(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
    if (!desktop.drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, desktop.drivers.c_str());
    return desktop.noDesktop;
}

} // namespace

SdlPlatform::SdlPlatform(std::vector<std::string> arguments) : m_system(std::move(arguments))
{
    // A screensaver must not keep the display awake on its own account.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    m_displayError = ChooseVideoDrivers();
    const bool desktop = m_displayError.empty();
    // Without a desktop the renderer probe is skipped, as there is no display for it to ask.
    const SdlRendererKind renderer = desktop ? ChooseSdlRenderer() : SdlRendererKind::Software;
    PrepareSdlRenderer(renderer);
    if (desktop) {
        m_videoStarted = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!m_videoStarted) m_displayError = std::string("SDL: ") + SDL_GetError();
    }
    m_windows = std::make_unique<SdlWindows>(renderer);
}

SdlPlatform::~SdlPlatform()
{
    // Members are destroyed after this body, so without the reset the windows would outlive
    // SDL_Quit.
    m_windows.reset();
    SDL_Quit();
}

bool SdlPlatform::WindowFailed() const { return m_windows->WindowFailed(); }

WindowSystem& SdlPlatform::Windows() { return *m_windows; }

DisplayDevices& SdlPlatform::Displays() { return *m_windows; }

std::unique_ptr<GraphicsSystem> SdlPlatform::CreateGraphics()
{
    if (!m_videoStarted) return nullptr;
    return std::make_unique<SdlGraphics>(*m_windows);
}

std::unique_ptr<AudioDevice> SdlPlatform::CreateAudioDevice()
{
    auto device = std::make_unique<SdlAudioDevice>();
    if (!device->Open()) return nullptr;
    return device;
}

int32_t SdlPlatform::CreateInputSystem(std::unique_ptr<InputSystem>& input)
{
    input = std::make_unique<SdlInputSystem>();
    return 0;
}

} // namespace platform::sdl
