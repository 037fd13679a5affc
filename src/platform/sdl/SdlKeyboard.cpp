#include "platform/sdl/SdlKeyboard.h"

#include <algorithm>

#include <SDL.h>

#include "platform/sdl/SdlKeyMap.h"

namespace platform::sdl {

int32_t SdlKeyboard::ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys)
{
    std::fill(keys.begin(), keys.end(), uint8_t{0});
    if (SDL_GetKeyboardFocus() == nullptr) return dinput::kResultInputLost;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode) {
        if (state[scancode] == 0) continue;
        const uint8_t code = MapSdlScancode(static_cast<SDL_Scancode>(scancode)).directInput;
        if (code != 0) keys[code] = 0x80;
    }
    return 0;
}

int32_t SdlInputSystem::CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard)
{
    keyboard = std::make_unique<SdlKeyboard>();
    return 0;
}

} // namespace platform::sdl
