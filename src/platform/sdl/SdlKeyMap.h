#pragma once
// SDL's keys in the numbers the saver speaks on every backend: the DirectInput key code
// (the PC keyboard's scan code, 0x80 added for an extended key) that indexes the
// keyboard's 256-byte key state, and the Windows virtual-key code of a key-down message.
// Both follow the key's position, not the letter the keyboard layout prints on it, as
// they do on Windows.
#include <cstdint>

#include <SDL_scancode.h>

namespace platform::sdl {

struct SdlKey {
    uint8_t directInput = 0; // 0: no DirectInput code
    uint8_t virtualKey = 0;  // 0: no virtual-key code
};

// The codes of `scancode`; both 0 for a key the PC keyboard does not have.
SdlKey MapSdlScancode(SDL_Scancode scancode);

} // namespace platform::sdl
