#pragma once
// Which of SDL's video drivers the saver lets it try, from the environment, before SDL
// starts: X11 where DISPLAY is set, first (as on desktops that run both), then Wayland
// where WAYLAND_DISPLAY is set and its socket can be found (an absolute path, or a name
// in XDG_RUNTIME_DIR). Left to itself SDL would also try Wayland without it, where
// libwayland complains on the terminal, and then drivers that show nothing. A user who
// sets SDL_VIDEODRIVER chooses instead.
#include <string>

namespace platform::sdl {

struct DesktopVideoDrivers {
    // In SDL_VIDEODRIVER's form ("x11,wayland"); empty when no desktop can be there.
    std::string drivers;
    // Why none can, when `drivers` is empty.
    std::string noDesktop;
};

// From the values of DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR (null when unset).
DesktopVideoDrivers ChooseDesktopVideoDrivers(const char* display, const char* waylandDisplay,
                                              const char* runtimeFolder);

} // namespace platform::sdl
