#include "emulation/KeyMatrix.h"

#include <algorithm>
#include <iterator>

#include "emulation/MachineInput.h"

namespace {

void Press(KeyRows& rows, const KeyCombination& keys)
{
    for (const MatrixKey& key : keys) {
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
