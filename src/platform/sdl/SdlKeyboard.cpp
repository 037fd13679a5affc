/*
 * Merges two sources into one DirectInput-style snapshot: SDL's current key array and a record of
 * presses that the event watch fills as events arrive. Each read uses up that record, so a press
 * is reported once unless the key is still held.
 */
#include "platform/sdl/SdlKeyboard.h"

#include <algorithm>

#include <SDL.h>

#include "platform/sdl/SdlKeyMap.h"

namespace platform::sdl {

// The watch holds this object's address, so the destructor must remove it with the same function
// and pointer.
SdlKeyboard::SdlKeyboard() { SDL_AddEventWatch(NotePress, this); }

SdlKeyboard::~SdlKeyboard() { SDL_DelEventWatch(NotePress, this); }

int SdlKeyboard::NotePress(void* keyboard, SDL_Event* event)
{
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode < SDL_NUM_SCANCODES) {
        static_cast<SdlKeyboard*>(keyboard)->m_pressed[event->key.keysym.scancode] = true;
    }
    return 0;
}

int32_t SdlKeyboard::ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys)
{
    // Clearing first means a read that fails reports no key down.
    std::fill(keys.begin(), keys.end(), uint8_t{0});
    if (SDL_GetKeyboardFocus() == nullptr) {
        m_pressed.fill(false);
        return dinput::kResultInputLost;
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    count = std::min(count, static_cast<int>(m_pressed.size()));
    for (int scancode = 0; scancode < count; ++scancode) {
        const bool down = state[scancode] != 0 || m_pressed[scancode];
        m_pressed[scancode] = false;
        if (!down) continue;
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
