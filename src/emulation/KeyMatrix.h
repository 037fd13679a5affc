#pragma once
// The keyboard matrix as a machine's keyboard port sees it: eight half-rows, row r on
// address line A(8 + r), a set bit a pressed key. The host reports the PC keys the
// machine has no key for, and the cursor keys used as a joystick, as bits of
// keyboardJoystick; each model says, as data, which matrix keys each of them holds down.
#include <array>
#include <cstdint>
#include <span>

struct MachineInput;

// A key of the matrix: half-row and bit (0 = the outermost key).
struct MatrixKey {
    uint8_t row;
    uint8_t bit;
};
inline constexpr MatrixKey kNoKey{0xFF, 0};

// The keys held together for one host key; unused entries are kNoKey.
using KeyCombination = std::array<MatrixKey, 2>;

struct ExtraKey {
    uint16_t bit; // of the input block's keyboardJoystick word
    KeyCombination keys;
};

// What the emulated joystick's left, right, up, down and fire (keyboardJoystick bits 0
// to 4) press.
using JoystickKeys = std::array<KeyCombination, 5>;

// A model's mapping of the host's extra keys, and its joystick layouts for the
// EmulatedJoystick settings 1, 2, ...
struct HostKeyLayout {
    std::span<const ExtraKey> extraKeys;
    std::span<const JoystickKeys> joysticks;
};

using KeyRows = std::array<uint8_t, 8>;

// The host's half-rows with its extra keys and the emulated joystick pressed as the
// model's combinations; a joystick setting without a layout presses nothing.
KeyRows HostKeyRows(const MachineInput& input, const HostKeyLayout& layout, int32_t emulatedJoystick);

// `value` with the bits of the keys down in the half-rows the port's high byte selects
// (a low address line) cleared.
uint8_t ReadKeyRows(const KeyRows& rows, uint8_t high, uint8_t value);
