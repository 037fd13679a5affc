#include "platform/sdl/SdlPlatform.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <SDL.h>

#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlGraphics.h"
#include "platform/sdl/SdlKeyboard.h"
#include "platform/sdl/SdlWindows.h"

namespace platform::sdl {
namespace {

// Without an X11 or Wayland display SDL falls back to a driver that shows nothing
// (offscreen, dummy): the saver would run unseen, and nothing could end it but a
// signal. Only a user who names such a driver in SDL_VIDEODRIVER gets it.
std::string UnaskedWindowlessDriver()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return {};
    const std::string_view name = driver;
    if (name != "offscreen" && name != "dummy") return {};
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') return {};
    return std::string(name);
}

} // namespace

SdlPlatform::SdlPlatform(std::vector<std::string> arguments) : m_system(std::move(arguments))
{
    // A screensaver must not keep the display awake on its own account.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const SdlRendererKind renderer = ChooseSdlRenderer();
    PrepareSdlRenderer(renderer);
    m_videoStarted = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!m_videoStarted) {
        m_displayError = SDL_GetError();
    } else if (const std::string windowless = UnaskedWindowlessDriver(); !windowless.empty()) {
        m_displayError = "no X11 or Wayland display; SDL offered only its " + windowless + " driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoStarted = false;
    }
    m_windows = std::make_unique<SdlWindows>(renderer);
}

SdlPlatform::~SdlPlatform()
{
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
