#pragma once
// The keyboard of the SDL backend: SDL's key state, as its events left it, read as the
// 256-byte DirectInput key state. Like a foreground DirectInput device it reads only
// while one of the program's windows has the keyboard focus; otherwise the read fails as
// a lost device does, and the saver tries again next frame. A key pressed since the last
// read counts as down in this read even when it is up again, so a tap quicker than the
// saver's frame is not lost.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <SDL.h>

#include "platform/KeyboardDevice.h"

namespace platform::sdl {

class SdlKeyboard final : public KeyboardDevice {
public:
    SdlKeyboard();
    ~SdlKeyboard() override;
    SdlKeyboard(const SdlKeyboard&) = delete;
    SdlKeyboard& operator=(const SdlKeyboard&) = delete;

    int32_t SetKeyStateFormat() override { return 0; }
    int32_t SetCooperativeLevel(WindowId) override { return 0; }
    int32_t Acquire() override { return 0; }
    int32_t Unacquire() override { return 0; }
    int32_t ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys) override;

private:
    // SDL's event watch: notes the keys that go down as their events arrive.
    static int NotePress(void* keyboard, SDL_Event* event);

    std::array<bool, SDL_NUM_SCANCODES> m_pressed{};
};

class SdlInputSystem final : public InputSystem {
public:
    int32_t CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard) override;
};

} // namespace platform::sdl
