/*
 * Turns host keys and typed keys into the low bits that a keyboard port read returns. HostKeyRows
 * builds the rows of pressed keys, ReadKeyRows applies the rows whose address line is low, and
 * KeyboardPort::Read combines typed keys with the host's. The port keeps both the built rows and
 * the answer for the last high byte, and the second depends on the first.
 */
#include "emulation/KeyMatrix.h"

#include <algorithm>
#include <iterator>

#include "emulation/MachineInput.h"

namespace {

void Press(KeyRows& rows, const KeyCombination& keys)
{
    for (const MatrixKey& key : keys) {
        // The bound skips kNoKey, whose row is 0xFF.
        if (key.row < rows.size()) rows[key.row] |= static_cast<uint8_t>(1u << key.bit);
    }
}

} // namespace

KeyRows HostKeyRows(const MachineInput& input, const HostKeyLayout& layout, int32_t emulatedJoystick)
{
    KeyRows rows{};
    std::copy(std::begin(input.keyRows), std::end(input.keyRows), rows.begin());

    const uint16_t word = input.keyboardJoystick;
    for (const ExtraKey& extra : layout.extraKeys) {
        if ((word & extra.bit) != 0) Press(rows, extra.keys);
    }
    if (emulatedJoystick < 1 || static_cast<size_t>(emulatedJoystick) > layout.joysticks.size()) return rows;
    const JoystickKeys& directions = layout.joysticks[static_cast<size_t>(emulatedJoystick - 1)];
    for (size_t direction = 0; direction < directions.size(); ++direction) {
        if ((word & (1u << direction)) != 0) Press(rows, directions[direction]);
    }
    return rows;
}

uint8_t ReadKeyRows(const KeyRows& rows, uint8_t high, uint8_t value)
{
    for (uint32_t row = 0; row < rows.size(); ++row) {
        if ((high & (1u << row)) == 0) value &= static_cast<uint8_t>(~rows[row]);
    }
    return value;
}

uint8_t KeyboardPort::Read(uint8_t high, uint8_t value, uint16_t typedKeys, const MachineInput* host,
                           int32_t emulatedJoystick)
{
    // A byte of 0xFF lies past the 40 codes and presses nothing. With kSpectrumKeyCodes, byte 9
    // names row 6, bit 3, so a value of 0xFF becomes 0xF7 when A14 is low.
    for (uint8_t byte : {static_cast<uint8_t>(typedKeys >> 8), static_cast<uint8_t>(typedKeys)}) {
        if (byte >= m_codes.size()) continue;
        const MatrixKey key = m_codes[byte];
        if ((high & (1u << key.row)) == 0) value &= static_cast<uint8_t>(~(1u << key.bit));
    }
    if (host == nullptr) return value;
    return static_cast<uint8_t>(value & ~HostKeysDown(high, *host, emulatedJoystick));
}

uint8_t KeyboardPort::HostKeysDown(uint8_t high, const MachineInput& host, int32_t joystick)
{
    if (!m_rowsValid || host.generation != m_rowsGeneration || joystick != m_rowsJoystick) {
        m_rows = HostKeyRows(host, m_layout, joystick);
        m_rowsGeneration = host.generation;
        m_rowsJoystick = joystick;
        m_rowsValid = true;
        // Rebuilt rows make the kept answer stale even if the high byte is unchanged.
        m_lastValid = false;
    }
    if (!m_lastValid || high != m_lastHigh) {
        // Starting from 0xFF and inverting leaves a set bit for each key down in the selected
        // rows.
        m_lastKeysDown = static_cast<uint8_t>(~ReadKeyRows(m_rows, high, 0xFF));
        m_lastHigh = high;
        m_lastValid = true;
    }
    return m_lastKeysDown;
}
