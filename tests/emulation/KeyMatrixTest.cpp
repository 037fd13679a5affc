// The keyboard port every model reads its keys through: typed key bytes in the two
// numberings, and the host's rows with their cache.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "emulation/KeyMatrix.h"
#include "emulation/KeyboardCommand.h"
#include "emulation/MachineInput.h"

namespace {

// A key is its half-row, counted from A8, and its data bit, so {0, 0} is A8 bit 0.
constexpr MatrixKey kShift{0, 0};
constexpr MatrixKey kMatrixEnter{6, 0}; // half-row A14, outermost key
// Backspace holds two keys at once, SHIFT and bit 0 of A12.
constexpr std::array<ExtraKey, 1> kExtraKeys = {{{MachineInput::kBackspace, {kShift, MatrixKey{4, 0}}}}};
// The one layout serves joystick setting 1; setting 0 is no joystick. The last pair belongs to
// fire, and kNoKey fills the unused second place.
constexpr std::array<JoystickKeys, 1> kJoystick = {{
    {{{MatrixKey{3, 4}, kNoKey}, {MatrixKey{4, 2}, kNoKey}, {MatrixKey{4, 3}, kNoKey}, {MatrixKey{4, 4}, kNoKey},
      {kMatrixEnter, kNoKey}}},
}};
constexpr HostKeyLayout kLayout{kExtraKeys, kJoystick};

// A typed word holds two key bytes; 0xFF in the high one names no key.
constexpr uint16_t Single(uint8_t key) { return static_cast<uint16_t>(0xFF00 | key); }

struct TypedCase {
    const char* what;
    const TypedKeyCodes* codes;
    uint16_t typed;
    // The high half of the port address, where a 0 bit selects a half-row: 0xBF selects A14.
    uint8_t high;
    uint8_t expected;
};

class KeyMatrixTest : public ::testing::Test {};

TEST_F(KeyMatrixTest, TypedKeyBytesNameTheirModelsKeys)
{
    // Spectrum numbering: row r on A(15 - r), column c on bit 4 - c. ZX81 numbering:
    // 5 x row + column, row r on A(8 + r), column c on bit c.
    const TypedCase cases[] = {
        {"Spectrum ENTER on its row", &kSpectrumKeyCodes, Single(1 + 8 * 4), 0xBF, 0xFE},
        {"Spectrum ENTER on another row", &kSpectrumKeyCodes, Single(1 + 8 * 4), 0x7F, 0xFF},
        {"Spectrum CAPS SHIFT", &kSpectrumKeyCodes, Single(7 + 8 * 4), 0xFE, 0xFE},
        {"Spectrum SPACE", &kSpectrumKeyCodes, Single(0 + 8 * 4), 0x7F, 0xFE},
        {"Spectrum CAPS SHIFT + 0, the 0's row", &kSpectrumKeyCodes, 0x2700 | (3 + 8 * 4), 0xEF, 0xFE},
        {"Spectrum CAPS SHIFT + 0, the shift's row", &kSpectrumKeyCodes, 0x2700 | (3 + 8 * 4), 0xFE, 0xFE},
        {"Spectrum CAPS SHIFT + 0, neither row", &kSpectrumKeyCodes, 0x2700 | (3 + 8 * 4), 0xF7, 0xFF},
        {"Spectrum T", &kSpectrumKeyCodes, Single(5 + 8 * 0), 0xFB, 0xEF},
        {"ZX81 NEWLINE", &kZX81KeyCodes, Single(5 * 6 + 0), 0xBF, 0xFE},
        {"ZX81 SHIFT", &kZX81KeyCodes, Single(0), 0xFE, 0xFE},
        {"ZX81 B", &kZX81KeyCodes, Single(5 * 7 + 4), 0x7F, 0xEF},
        {"ZX81 B on a row not read", &kZX81KeyCodes, Single(5 * 7 + 4), 0xBF, 0xFF},
        {"no keys", &kSpectrumKeyCodes, 0xFFFF, 0x00, 0xFF},
        {"bytes past the table name no key", &kSpectrumKeyCodes, 0x28FE, 0x00, 0xFF},
    };
    for (const TypedCase& c : cases) {
        KeyboardPort port(kLayout, *c.codes);
        // Spectrum ENTER is 1 + 8 x 4 = 33, so row 1 on A14 and column 4 on bit 0: 0xBF reads
        // 0xFE, while 0x7F reads 0xFF. Codes run from 0 to 39, so the bytes 0x28 and 0xFE press
        // nothing even with every half-row selected.
        EXPECT_EQ(port.Read(c.high, 0xFF, c.typed, nullptr, 0), c.expected) << c.what;
    }
}

TEST_F(KeyMatrixTest, OnlyTheKeyBitsOfTheReadValueChange)
{
    KeyboardPort port(kLayout, kSpectrumKeyCodes);
    MachineInput input;
    input.keyRows[6] = 0x01;
    input.generation = 1;
    // The first 0xBF is the address half, the second the value on the bus. Its cleared bit 6 must
    // stay cleared; the pressed key takes away bit 0 alone.
    EXPECT_EQ(port.Read(0xBF, 0xBF, kNoKeys, &input, 0), 0xBE);
    EXPECT_EQ(port.Read(0xBF, 0x1F, kNoKeys, &input, 0), 0x1E);
}

TEST_F(KeyMatrixTest, HostRowsAreRebuiltWhenTheInputBlockChanges)
{
    KeyboardPort port(kLayout, kSpectrumKeyCodes);
    MachineInput input;
    input.keyRows[6] = 0x01;
    input.generation = 1;
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 0), 0xFE);

    // The block is read again only when its generation says it changed.
    input.keyRows[6] = 0x02;
    // The generation is still 1, so the port answers from its cached rows and misses the edit.
    // Whoever changes the block must also raise the generation.
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 0), 0xFE);
    ++input.generation;
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 0), 0xFD);
    // With several half-rows selected their pressed keys are combined, so the one key on A14
    // shows.
    EXPECT_EQ(port.Read(0x00, 0xFF, kNoKeys, &input, 0), 0xFD);
    EXPECT_EQ(port.Read(0x7F, 0xFF, kNoKeys, &input, 0), 0xFF);
}

TEST_F(KeyMatrixTest, ExtraKeysAndTheJoystickSettingPressTheirCombinations)
{
    KeyboardPort port(kLayout, kSpectrumKeyCodes);
    MachineInput input;
    input.keyboardJoystick = MachineInput::kBackspace | MachineInput::kFire;
    input.generation = 1;
    EXPECT_EQ(port.Read(0xFE, 0xFF, kNoKeys, &input, 0), 0xFE) << "Backspace holds SHIFT";
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 0), 0xFF) << "no joystick emulated";

    // A new joystick setting takes effect at the next read, with the same block.
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 1), 0xFE) << "fire presses ENTER";
    // Setting 2 lies past the single layout in kJoystick and must not index beyond it.
    EXPECT_EQ(port.Read(0xBF, 0xFF, kNoKeys, &input, 2), 0xFF) << "a setting without a layout presses nothing";
}

TEST_F(KeyMatrixTest, TypedKeysAndHostKeysAddUp)
{
    KeyboardPort port(kLayout, kSpectrumKeyCodes);
    MachineInput input;
    input.keyRows[6] = 0x02;
    input.generation = 1;
    // The typed ENTER clears bit 0 and the host's key bit 1: 0xFF - 0x01 - 0x02 = 0xFC.
    EXPECT_EQ(port.Read(0xBF, 0xFF, Single(1 + 8 * 4), &input, 0), 0xFC);
}

} // namespace
