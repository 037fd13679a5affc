/*
 * Turns three environment values, passed in by the caller, into either a driver list for SDL or
 * the reason there is none; exactly one of the two is filled.
 */
#include "platform/sdl/SdlVideoDrivers.h"

namespace platform::sdl {
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

} // namespace

DesktopVideoDrivers ChooseDesktopVideoDrivers(const char* display, const char* waylandDisplay,
                                              const char* runtimeFolder)
{
    const bool x11 = IsSet(display);
    const bool wayland = IsSet(waylandDisplay) && (*waylandDisplay == '/' || IsSet(runtimeFolder));
    if (x11 && wayland) return {"x11,wayland", {}};
    if (x11) return {"x11", {}};
    if (wayland) return {"wayland", {}};
    // Only a relative socket name without a folder gets here: an absolute path has already
    // returned.
    if (IsSet(waylandDisplay)) return {{}, "WAYLAND_DISPLAY is set, but not XDG_RUNTIME_DIR, the folder of its socket"};
    return {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"};
}

} // namespace platform::sdl
