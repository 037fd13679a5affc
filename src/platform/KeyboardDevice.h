#pragma once
// The keyboard the saver reads once per frame while a game is played on its screen, in
// the shapes of DirectInput 8: an input system, and on it a keyboard device that reports
// the whole keyboard as 256 bytes indexed by DirectInput key code (scan codes; a byte
// that is not 0 is a key held down; DirectInput sets 0x80). Results are HRESULT-style codes: 0 for
// success, a value with the top bit set for failure.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/WindowTypes.h"

namespace platform {

namespace dinput {

inline constexpr size_t kKeyStateBytes = 256;
// A read failed because another program took the keyboard; acquiring it again helps.
inline constexpr int32_t kResultInputLost = static_cast<int32_t>(0x8007001Eu);
// DISCL_NONEXCLUSIVE | DISCL_FOREGROUND: shared with other programs, read only while
// the window has the focus.
inline constexpr uint32_t kCooperativeLevel = 6;

} // namespace dinput

class KeyboardDevice {
public:
    virtual ~KeyboardDevice() = default;
    // Makes the device report the 256-byte key state.
    virtual int32_t SetKeyStateFormat() = 0;
    // Shares the keyboard with other programs, for `window` while it has the focus.
    virtual int32_t SetCooperativeLevel(WindowId window) = 0;
    virtual int32_t Acquire() = 0;
    virtual int32_t Unacquire() = 0;
    // The state of every key now.
    virtual int32_t ReadKeyState(std::span<uint8_t, dinput::kKeyStateBytes> keys) = 0;
};

class InputSystem {
public:
    virtual ~InputSystem() = default;
    // The system keyboard. Returns 0 with the device, or the failure code without one.
    virtual int32_t CreateKeyboard(std::unique_ptr<KeyboardDevice>& keyboard) = 0;
};

} // namespace platform
