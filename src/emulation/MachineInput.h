#pragma once
// The input the host collects from the PC and every machine reads: the keyboard matrix,
// the joysticks and the mouse. The host owns one of each and hands their addresses to
// every machine it creates.
#include <cstdint>

struct MachineInput {
    // Bits of keyboardJoystick, joystick1 and joystick2.
    static constexpr uint8_t kLeft = 0x01;
    static constexpr uint8_t kRight = 0x02;
    static constexpr uint8_t kUp = 0x04;
    static constexpr uint8_t kDown = 0x08;
    static constexpr uint8_t kFire = 0x10;
    // Bit of keyboardJoystick for the first extra PC key (Backspace); bits 6 to 14.
    static constexpr uint16_t kBackspace = 0x0040;

    uint8_t keyRows[8] = {};        // keyboard half-rows; a set bit is a pressed key
    uint32_t generation = 0;        // changes whenever the block changes
    uint16_t keyboardJoystick = 0;  // low byte: joystick from the cursor keys; bits 6-14: PC keys
    uint8_t joystick1 = 0;
    uint8_t joystick2 = 0;
};

struct MouseState {
    int x = 0;
    int y = 0;
    bool leftDown = false;
    bool rightDown = false;
};
