#pragma once
// The PC keyboard as the emulated machine's keyboard, read once per displayed frame
// while the saver runs: the whole key state through the platform's input system, turned
// into the input block every machine of the host reads (the Spectrum's eight half-rows,
// with the left Shift key as CAPS SHIFT and the right one as SYMBOL SHIFT, and the
// arrows, Tab and Backspace as special keys, which the models turn into keys or joystick
// lines). F11 asks for the frame statistics line.
//
// Which keys end the saver, and the hot key that lets the user play, are the window
// messages' business, not this one's. A keyboard that could not be set up, or was never
// (a preview), writes an all-zero block on every poll.
#include <array>
#include <cstdint>
#include <memory>

#include "emulation/MachineInput.h"
#include "platform/SaverPlatform.h"
#include "saver/SaverError.h"

namespace dik {

// The DirectInput key codes the keyboard reads.
inline constexpr uint8_t k1 = 0x02;
inline constexpr uint8_t k2 = 0x03;
inline constexpr uint8_t k3 = 0x04;
inline constexpr uint8_t k4 = 0x05;
inline constexpr uint8_t k5 = 0x06;
inline constexpr uint8_t k6 = 0x07;
inline constexpr uint8_t k7 = 0x08;
inline constexpr uint8_t k8 = 0x09;
inline constexpr uint8_t k9 = 0x0A;
inline constexpr uint8_t k0 = 0x0B;
inline constexpr uint8_t kBack = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kQ = 0x10;
inline constexpr uint8_t kW = 0x11;
inline constexpr uint8_t kE = 0x12;
inline constexpr uint8_t kR = 0x13;
inline constexpr uint8_t kT = 0x14;
inline constexpr uint8_t kY = 0x15;
inline constexpr uint8_t kU = 0x16;
inline constexpr uint8_t kI = 0x17;
inline constexpr uint8_t kO = 0x18;
inline constexpr uint8_t kP = 0x19;
inline constexpr uint8_t kReturn = 0x1C;
inline constexpr uint8_t kA = 0x1E;
inline constexpr uint8_t kS = 0x1F;
inline constexpr uint8_t kD = 0x20;
inline constexpr uint8_t kF = 0x21;
inline constexpr uint8_t kG = 0x22;
inline constexpr uint8_t kH = 0x23;
inline constexpr uint8_t kJ = 0x24;
inline constexpr uint8_t kK = 0x25;
inline constexpr uint8_t kL = 0x26;
inline constexpr uint8_t kLeftShift = 0x2A;
inline constexpr uint8_t kZ = 0x2C;
inline constexpr uint8_t kX = 0x2D;
inline constexpr uint8_t kC = 0x2E;
inline constexpr uint8_t kV = 0x2F;
inline constexpr uint8_t kB = 0x30;
inline constexpr uint8_t kN = 0x31;
inline constexpr uint8_t kM = 0x32;
inline constexpr uint8_t kRightShift = 0x36;
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kF11 = 0x57;
inline constexpr uint8_t kUp = 0xC8;
inline constexpr uint8_t kLeft = 0xCB;
inline constexpr uint8_t kRight = 0xCD;
inline constexpr uint8_t kDown = 0xD0;

} // namespace dik

class KeyboardInput {
public:
    explicit KeyboardInput(platform::SaverPlatform& platform) : m_platform(platform) {}
    ~KeyboardInput() { Shutdown(); }
    KeyboardInput(const KeyboardInput&) = delete;
    KeyboardInput& operator=(const KeyboardInput&) = delete;

    // Sets up and acquires the keyboard for `window`. A failing step is logged and shown
    // in an error box; what was made before it stays until Shutdown. Returns the failing
    // step's code, or 0.
    HResult Init(platform::WindowId window);
    // Gives the keyboard back and releases it.
    void Shutdown();

    // Reads the keyboard and rewrites `input` from it, advancing its change counter. A
    // read that fails (another program took the keyboard) leaves every key up for this
    // frame and tries once to take the keyboard back. True when F11 is down.
    bool Poll(MachineInput& input);

private:
    platform::SaverPlatform& m_platform;
    std::unique_ptr<platform::InputSystem> m_inputSystem;
    std::unique_ptr<platform::KeyboardDevice> m_keyboard;
    std::array<uint8_t, platform::dinput::kKeyStateBytes> m_keyState{};
};
