// The joystick and mouse interfaces: which ports they answer and how the host's input
// reaches their bits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "emulation/MachineInput.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "peripherals/FactoryHost.h"
#include "peripherals/InputInterfaces.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Preset for the value of a read, so that a refused read can be seen to have left it alone.
constexpr uint8_t kInputUntouched = 0xA5;
// The settings value that gives a host joystick to the Boldfield interface, used next to the
// JOYSTICK_ constants for the other kinds.
constexpr int kBoldfieldJoystickType = 7;

class InputInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the keyboard joystick out of the tests that set only host joystick 1 or 2.
        config.EmulatedJoystick = JOYSTICK_NONE;
        machine.ApplyConfig(config);
        machine.PowerOn();
        // The machine gets pointers, so a test can change these records and see the result on the
        // next port read without handing them over again.
        machine.m_input = &input;
        machine.m_mouse = &mouse;
    }

    // A read through the device: whether it was claimed, and the value it left.
    static std::pair<bool, uint8_t> Read(Peripheral& device, uint16_t port)
    {
        uint8_t value = kInputUntouched;
        const bool claimed = device.ReadPort(port, &value);
        return {claimed, value};
    }

    // Each change is handed to the machine, as the host hands on changed settings.
    MachineConfig config = MachineConfig::Defaults();
    FactoryHost host;
    TestMachine machine{&host};
    MachineInput input;
    MouseState mouse;
};

TEST_F(InputInterfacesTest, KempstonJoystickDecodesBitFiveOrBitsFiveToSeven)
{
    KempstonJoystick joystick(&machine);
    // Without the genuine setting only bit 5 has to be 0, so 0xDF is answered. With it, bits 6 and
    // 7 must be 0 as well, which rules out 0x5F (bit 6 set) and 0x9F (bit 7 set). The high byte is
    // ignored either way, as 0xFF1F shows.
    const struct {
        bool genuine;
        uint16_t port;
        bool claimed;
    } cases[] = {
        {false, 0x001F, true},  {false, 0x00DF, true},  {false, 0x005F, true},
        {false, 0x003F, false}, {false, 0x00FF, false}, {true, 0x001F, true},
        {true, 0xFF1F, true},   {true, 0x00DF, false},  {true, 0x005F, false},
        {true, 0x009F, false},  {true, 0x003F, false},
    };
    for (const auto& c : cases) {
        config.GenuineKempstonJoystickInterface = c.genuine;
        machine.ApplyConfig(config);
        const auto [claimed, value] = Read(joystick, c.port);
        EXPECT_EQ(claimed, c.claimed) << std::hex << c.port << " genuine " << c.genuine;
        if (!claimed) {
            EXPECT_EQ(value, kInputUntouched) << std::hex << c.port;
        }
    }
}

TEST_F(InputInterfacesTest, JoysticksMapTheHostBitsToTheirOwnLayout)
{
    config.Joystick1EmuType = JOYSTICK_KEMPSTON;
    config.Joystick2EmuType = kBoldfieldJoystickType;
    machine.ApplyConfig(config);
    KempstonJoystick kempston(&machine);
    BoldfieldJoystick boldfield(&machine);

    // The two interfaces order the same five lines differently, and pressed lines add up. Left,
    // down and fire give 0x02 + 0x04 + 0x10 = 0x16 on the Kempston, but 0x08 + 0x02 + 0x20 = 0x2A
    // on the Boldfield.
    const struct {
        uint8_t hostBits;
        uint8_t kempston;
        uint8_t boldfield;
    } cases[] = {
        {0x00, 0x00, 0x00},
        {MachineInput::kLeft, 0x02, 0x08},
        {MachineInput::kRight, 0x01, 0x04},
        {MachineInput::kUp, 0x08, 0x01},
        {MachineInput::kDown, 0x04, 0x02},
        {MachineInput::kFire, 0x10, 0x20},
        {MachineInput::kFire | MachineInput::kUp, 0x18, 0x21},
        {MachineInput::kLeft | MachineInput::kDown | MachineInput::kFire, 0x16, 0x2A},
        {0xE0, 0x00, 0x00}, // bits above fire are not joystick lines
    };
    for (const auto& c : cases) {
        // Both host joysticks carry the same bits because each interface listens to a different
        // one: the Kempston to joystick 1, the Boldfield to joystick 2.
        input.joystick1 = c.hostBits;
        input.joystick2 = c.hostBits;
        EXPECT_EQ(Read(kempston, 0x001F), std::make_pair(true, c.kempston)) << int{c.hostBits};
        EXPECT_EQ(Read(boldfield, 0x00FF), std::make_pair(true, c.boldfield)) << int{c.hostBits};
    }
}

TEST_F(InputInterfacesTest, JoysticksAnswerOnlyTheHostJoysticksSetToTheirKind)
{
    KempstonJoystick kempston(&machine);
    // Each source holds a different direction or fire, so the answer tells which of them got
    // through: left gives 0x02, fire 0x10 and up 0x08. Keyboard and joystick 1 together give 0x12.
    input.keyboardJoystick = MachineInput::kBackspace | MachineInput::kLeft;
    input.joystick1 = MachineInput::kFire;
    input.joystick2 = MachineInput::kUp;

    const struct {
        int keyboard, first, second;
        uint8_t expected;
    } cases[] = {
        {JOYSTICK_NONE, JOYSTICK_NONE, JOYSTICK_NONE, 0x00},
        {JOYSTICK_KEMPSTON, JOYSTICK_NONE, JOYSTICK_NONE, 0x02}, // the PC keys stay out
        {JOYSTICK_NONE, JOYSTICK_KEMPSTON, JOYSTICK_NONE, 0x10},
        {JOYSTICK_NONE, JOYSTICK_NONE, JOYSTICK_KEMPSTON, 0x08},
        {JOYSTICK_KEMPSTON, JOYSTICK_KEMPSTON, JOYSTICK_FULLER, 0x12},
        {JOYSTICK_FULLER, kBoldfieldJoystickType, JOYSTICK_SINCLAIR_PORT1, 0x00},
    };
    for (const auto& c : cases) {
        config.EmulatedJoystick = c.keyboard;
        config.Joystick1EmuType = c.first;
        config.Joystick2EmuType = c.second;
        machine.ApplyConfig(config);
        EXPECT_EQ(Read(kempston, 0x001F), std::make_pair(true, c.expected))
            << c.keyboard << "/" << c.first << "/" << c.second;
    }
}

TEST_F(InputInterfacesTest, JoysticksWithoutAnInputBlockReadNothingPressed)
{
    config.Joystick1EmuType = JOYSTICK_KEMPSTON;
    machine.ApplyConfig(config);
    // The port is still answered without an input block. 0x00 means nothing pressed, since a
    // pressed line reads as 1.
    machine.m_input = nullptr;
    KempstonJoystick kempston(&machine);
    BoldfieldJoystick boldfield(&machine);
    EXPECT_EQ(Read(kempston, 0x001F), std::make_pair(true, uint8_t{0x00}));
    EXPECT_EQ(Read(boldfield, 0x00FF), std::make_pair(true, uint8_t{0x00}));
}

TEST_F(InputInterfacesTest, BoldfieldJoystickAnswersOddPortsOnly)
{
    config.Joystick1EmuType = kBoldfieldJoystickType;
    machine.ApplyConfig(config);
    input.joystick1 = MachineInput::kLeft;
    BoldfieldJoystick boldfield(&machine);
    // Bit 0 alone decides: 0x1235 is answered and 0xFFFE is not, whatever the other bits are.
    const struct {
        uint16_t port;
        bool claimed;
    } cases[] = {{0x00FE, false}, {0x0000, false}, {0xFFFE, false}, {0x00FF, true}, {0x0001, true}, {0x1235, true}};
    for (const auto& c : cases) {
        const uint8_t expected = c.claimed ? 0x08 : kInputUntouched;
        EXPECT_EQ(Read(boldfield, c.port), std::make_pair(c.claimed, expected)) << std::hex << c.port;
    }
}

TEST_F(InputInterfacesTest, KempstonMouseAnswersPositionAndButtons)
{
    KempstonMouse device(&machine);
    // A port is answered when bit 5 is 0 and bit 9 is 1. Bit 8 at 0 then selects the buttons;
    // otherwise bit 10 selects X (0) or Y (1). X is the low byte of the position, so 0x1234 reads
    // 0x34. Y is negated first: 5 reads 0xFB. INT_MIN has no positive int, so the negation must
    // not overflow, and its low byte is 0. A pressed button clears its bit: 0xFD for the first
    // flag, 0xFE for the second.
    const struct {
        MouseState mouse;
        uint16_t port;
        bool claimed;
        uint8_t value;
    } cases[] = {
        {{0x1234, 5, false, false}, 0xFBDF, true, 0x34},
        {{0x1234, 5, false, false}, 0x0300, true, 0x34},
        {{-1, 5, false, false}, 0xFBDF, true, 0xFF},
        {{0, 5, false, false}, 0xFFDF, true, 0xFB},
        {{0, -1, false, false}, 0xFFDF, true, 0x01},
        {{0, INT_MIN, false, false}, 0xFFDF, true, 0x00},
        {{0, 0, true, false}, 0xFADF, true, 0xFD},
        {{0, 0, false, true}, 0xFADF, true, 0xFE},
        {{0, 0, true, true}, 0xFADF, true, 0xFC},
        {{0, 0, false, false}, 0xFADF, true, 0xFF},
        {{0, 0, true, false}, 0xFEDF, true, 0xFD},
        {{7, 7, false, false}, 0x00FE, false, kInputUntouched},
        {{7, 7, false, false}, 0xFBFF, false, kInputUntouched},
        {{7, 7, false, false}, 0xF9DF, false, kInputUntouched},
    };
    for (const auto& c : cases) {
        mouse = c.mouse;
        EXPECT_EQ(Read(device, c.port), std::make_pair(c.claimed, c.value)) << std::hex << c.port;
    }
}

TEST_F(InputInterfacesTest, KempstonMouseWithoutAMouseRecordReadsAtRest)
{
    // With no record the position reads as zero, but the buttons read 0xFF rather than 0, because
    // a cleared bit would mean a pressed button.
    machine.m_mouse = nullptr;
    KempstonMouse device(&machine);
    EXPECT_EQ(Read(device, 0xFBDF), std::make_pair(true, uint8_t{0x00}));
    EXPECT_EQ(Read(device, 0xFFDF), std::make_pair(true, uint8_t{0x00}));
    EXPECT_EQ(Read(device, 0xFADF), std::make_pair(true, uint8_t{0xFF}));
}

} // namespace
