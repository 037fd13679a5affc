#pragma once
// The keyboard matrix as a machine's keyboard port sees it: eight half-rows, row r on
// address line A(8 + r), a set bit a pressed key. The host reports the PC keys the
// machine has no key for, and the cursor keys used as a joystick, as bits of
// keyboardJoystick; each model says, as data, which matrix keys each of them holds down,
// and which matrix key each key byte of its typed commands names.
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

// The matrix key each key byte of a model's typed commands names (see TextToKeys.h),
// indexed by the byte; a byte past the table names no key.
using TypedKeyCodes = std::array<MatrixKey, 40>;

// Spectrum and Jupiter ACE: row + 8 x column, row r on A(15 - r), column c on bit 4 - c.
inline constexpr TypedKeyCodes kSpectrumKeyCodes = [] {
    TypedKeyCodes codes{};
    for (uint32_t code = 0; code < codes.size(); ++code) {
        codes[code] = {static_cast<uint8_t>(7 - (code & 7)), static_cast<uint8_t>(4 - (code >> 3))};
    }
    return codes;
}();

// ZX80 and ZX81: 5 x row + column, row r on A(8 + r), column c on bit c.
inline constexpr TypedKeyCodes kZX81KeyCodes = [] {
    TypedKeyCodes codes{};
    for (uint32_t code = 0; code < codes.size(); ++code) {
        codes[code] = {static_cast<uint8_t>(code / 5), static_cast<uint8_t>(code % 5)};
    }
    return codes;
}();

// A model's keyboard port. A read sees the key code the keyboard queue holds down for it
// (two key bytes, 0xFF none), and, while nothing is being typed, the host's keys. The
// host's half-rows are rebuilt only when the input block or the emulated joystick
// (the machine's EmulatedJoystick setting) changed, and the keys of the last high byte
// read are kept, so a ROM polling its rows costs a comparison per read.
class KeyboardPort {
public:
    KeyboardPort(const HostKeyLayout& layout, const TypedKeyCodes& codes) : m_layout(layout), m_codes(codes) {}

    // `value` with the bits of the keys down in the half-rows `high` selects cleared.
    // `host` is null while a command is being typed; the host's cursor keys play
    // `emulatedJoystick`.
    uint8_t Read(uint8_t high, uint8_t value, uint16_t typedKeys, const MachineInput* host,
                 int32_t emulatedJoystick);

private:
    // The keys down in the half-rows `high` selects, of the host's rows.
    uint8_t HostKeysDown(uint8_t high, const MachineInput& host, int32_t joystick);

    const HostKeyLayout& m_layout;
    const TypedKeyCodes& m_codes;
    KeyRows m_rows{};
    uint32_t m_rowsGeneration = 0;
    int32_t m_rowsJoystick = 0;
    bool m_rowsValid = false;
    uint8_t m_lastHigh = 0;
    uint8_t m_lastKeysDown = 0;
    bool m_lastValid = false;
};
