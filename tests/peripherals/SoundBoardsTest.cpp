// The sound add-ons: which accesses reach each board's AY, the chips' clocks, the
// Fuller joystick, the SpecDrum's DAC, and where in the frame their sound lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/MachineInput.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "chips/AudioFrame.h"
#include "peripherals/FactoryHost.h"
#include "peripherals/PeripheralFactory.h"
#include "peripherals/SoundBoards.h"
#include "support/AllocationCounter.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Drives the sound add-ons through their port calls and checks the chip registers, output levels
// and samples behind them. A changed setting counts once the fixture's config has been applied to
// the machine, so tests of volume apply it before they create the device. Boards are either
// attached to the machine or made by the factory and owned by the test, which gives a loop a fresh
// board per case. Timing tests set the CPU's T-state counter before each write and finish the
// frame before they look at samples.
constexpr uint8_t kSoundUntouched = 0xA5;
// Half of the test machine's 69,888-T-state frame: sample 441.
constexpr uint32_t kMidFrame = TestMachine::kFrameLength / 2;
// The sample of the write already has the new level, so the tests expect the old level at 440 and
// the new one at 441.
constexpr size_t kMidSample = 441;

class SoundBoardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // At 100 the top entry of the chip's level table is kFullLevel, which keeps the expected
        // values unscaled.
        config.volumes.ay = 100;
        config.volumes.samples = 100;
        machine.ApplyConfig(config);
        machine.PowerOn();
        machine.m_input = &input;
    }

    // The cast is not checked at run time, so Board must be the class that the factory builds for
    // this type.
    template <typename Board> Board& Attach(PeripheralType type)
    {
        EXPECT_TRUE(machine.AddPeripheral(type)) << type;
        return *static_cast<Board*>(machine.GetPeripheral(type));
    }

    // Compares addresses only and reads nothing from the device, so it can also be asked about one
    // that has been destroyed. The count must be exactly 1: a device registered twice fails as
    // well.
    bool HasAudioDevice(const EmulatedAudioDevice* device)
    {
        const auto& devices = machine.GetAudioDevices();
        return std::count(devices.begin(), devices.end(), device) == 1;
    }

    // Each change is handed to the machine, as the host hands on changed settings.
    MachineConfig config = MachineConfig::Defaults();
    FactoryHost host;
    // Takes the host's address, so the host is declared before it and outlives it.
    TestMachine machine{&host};
    MachineInput input;
};

// What a decoded access should do to the board's chip.
enum class Effect { Select, Data, Read, WriteIgnored, ReadIgnored };

// Tries one access per row on a fresh board. For the Melodik the rows follow bits 15, 14 and 1:
// 0xC000 has 1, 1, 0 and selects, 0x8000 has 1, 0, 0 and writes data, 0xFFFF fails because bit 1
// is set, and 0x3FFD because bits 15 and 14 are clear.
TEST_F(SoundBoardsTest, EachBoardDecodesItsOwnPorts)
{
    const struct {
        PeripheralType type;
        uint16_t address;
        Effect effect;
    } cases[] = {
        // Fuller Box: writes on the low byte, the data read on the whole address.
        {PERIPHERAL_FULLER_BOX, 0x003F, Effect::Select},
        {PERIPHERAL_FULLER_BOX, 0xFF3F, Effect::Select},
        {PERIPHERAL_FULLER_BOX, 0x005F, Effect::Data},
        {PERIPHERAL_FULLER_BOX, 0x125F, Effect::Data},
        {PERIPHERAL_FULLER_BOX, 0x003F, Effect::Read},
        {PERIPHERAL_FULLER_BOX, 0x013F, Effect::ReadIgnored},
        {PERIPHERAL_FULLER_BOX, 0x005F, Effect::ReadIgnored},
        {PERIPHERAL_FULLER_BOX, 0x007F, Effect::WriteIgnored},
        {PERIPHERAL_FULLER_BOX, 0x00FE, Effect::WriteIgnored},
        // DK'Tronics: the same writes, no read.
        {PERIPHERAL_DK_3CHANNEL_SOUND, 0x003F, Effect::Select},
        {PERIPHERAL_DK_3CHANNEL_SOUND, 0xAB5F, Effect::Data},
        {PERIPHERAL_DK_3CHANNEL_SOUND, 0x003F, Effect::ReadIgnored},
        {PERIPHERAL_DK_3CHANNEL_SOUND, 0x005F, Effect::ReadIgnored},
        {PERIPHERAL_DK_3CHANNEL_SOUND, 0x007F, Effect::WriteIgnored},
        // Didaktik Melodik: the 128K AY ports, bits 15, 14 and 1.
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xFFFD, Effect::Select},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xC000, Effect::Select},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xBFFD, Effect::Data},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0x8000, Effect::Data},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xFFFD, Effect::Read},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xBFFD, Effect::ReadIgnored},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0x7FFD, Effect::WriteIgnored},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xFFFF, Effect::WriteIgnored},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0x3FFD, Effect::WriteIgnored},
        // EME Sound Box: low bytes 0xFD and 0xFF.
        {PERIPHERAL_EME_SOUNDBOX, 0x01FD, Effect::Select},
        {PERIPHERAL_EME_SOUNDBOX, 0x00FF, Effect::Data},
        {PERIPHERAL_EME_SOUNDBOX, 0x7FFF, Effect::Read},
        {PERIPHERAL_EME_SOUNDBOX, 0x00FD, Effect::ReadIgnored},
        {PERIPHERAL_EME_SOUNDBOX, 0x00FE, Effect::WriteIgnored},
        // QS Sound Board: whole memory addresses.
        {PERIPHERAL_QS_SOUNDBOARD, 0x7FFF, Effect::Select},
        {PERIPHERAL_QS_SOUNDBOARD, 0x7FFE, Effect::Data},
        {PERIPHERAL_QS_SOUNDBOARD, 0x7FFE, Effect::Read},
        {PERIPHERAL_QS_SOUNDBOARD, 0x7FFF, Effect::ReadIgnored},
        {PERIPHERAL_QS_SOUNDBOARD, 0xFFFE, Effect::WriteIgnored},
        {PERIPHERAL_QS_SOUNDBOARD, 0x7EFE, Effect::WriteIgnored},
        {PERIPHERAL_QS_SOUNDBOARD, 0xFFFE, Effect::ReadIgnored},
    };
    for (const auto& c : cases) {
        auto device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr) << c.type;
        // The kinds in this table are AY boards, so they share this base and its Chip().
        auto& board = static_cast<AYSoundBoard&>(*device);
        AY8912& chip = board.Chip();
        chip.WriteRegisterNow(7, 0x40); // port A as output, so R14 reads back
        // Known contents for R14: a read that reaches the chip must return 0x5A, and an ignored
        // write must leave it there.
        chip.WriteRegisterNow(14, 0x5A);
        // Selected last, so that data writes and reads in the switch below go to R14.
        chip.SelectRegister(14);
        const std::string where = std::to_string(c.type) + " at " + std::to_string(c.address);

        uint8_t value = kSoundUntouched;
        switch (c.effect) {
        case Effect::Select:
            // The written byte is the register number, so the selection must move from 14 to 3.
            EXPECT_TRUE(board.WritePort(c.address, 3)) << where;
            EXPECT_EQ(chip.SelectedRegister(), 3) << where;
            break;
        case Effect::Data:
            EXPECT_TRUE(board.WritePort(c.address, 0x33)) << where;
            // The data must land in the register selected before the switch, R14.
            EXPECT_EQ(chip.Registers()[14], 0x33) << where;
            break;
        case Effect::Read:
            EXPECT_TRUE(board.ReadPort(c.address, &value)) << where;
            EXPECT_EQ(value, 0x5A) << where;
            break;
        case Effect::WriteIgnored:
            EXPECT_FALSE(board.WritePort(c.address, 3)) << where;
            // Both ways of taking the write are ruled out: a select would have moved the selection
            // to 3, and a data write would have put 3 into R14.
            EXPECT_EQ(chip.SelectedRegister(), 14) << where;
            EXPECT_EQ(chip.Registers()[14], 0x5A) << where;
            break;
        case Effect::ReadIgnored:
            EXPECT_FALSE(board.ReadPort(c.address, &value)) << where;
            // The bus value must stay as the caller set it when the board does not answer.
            EXPECT_EQ(value, kSoundUntouched) << where;
            break;
        }
    }
}

TEST_F(SoundBoardsTest, RegisterReadsFollowTheChipsRules)
{
    auto& board = Attach<DidaktikMelodik>(PERIPHERAL_DIDAKTIK_MELODIK);
    const struct {
        // Written to R7. Bit 6 makes port A (R14) an output and bit 7 does so for port B (R15); a
        // port left as input reads 0xFF here. So R15 with 0x34 stored reads 0x34 under mixer 0x80
        // but 0xFF under 0x40.
        uint8_t mixer;
        uint8_t reg;
        uint8_t stored;
        // Registers return only the bits they have: 0xFF stored reads back as 0x0F from R1, 0x1F
        // from R6 and 0xFF from R0.
        uint8_t expected;
    } cases[] = {
        {0x00, 1, 0xFF, 0x0F},  {0x00, 6, 0xFF, 0x1F},  {0x00, 13, 0xFF, 0x0F}, {0x00, 0, 0xFF, 0xFF},
        {0x00, 14, 0x12, 0xFF}, {0x40, 14, 0x12, 0x12}, {0x3F, 14, 0x12, 0xFF}, {0x00, 15, 0x34, 0xFF},
        {0x80, 15, 0x34, 0x34}, {0x40, 15, 0x34, 0xFF}, {0x00, 16, 0x00, 0xFF}, {0x00, 255, 0x00, 0xFF},
    };
    for (const auto& c : cases) {
        // The mixer goes first, through the same ports as the rest: select R7, then write its
        // data.
        board.WritePort(0xFFFD, 7);
        board.WritePort(0xBFFD, c.mixer);
        // 16 and 255 name no register, so nothing is stored for them.
        if (c.reg < AY8912::kRegisterCount) {
            board.WritePort(0xFFFD, c.reg);
            board.WritePort(0xBFFD, c.stored);
        }
        // Needed for 16 and 255, where R7 would otherwise still be selected and the read would
        // return the mixer.
        board.WritePort(0xFFFD, c.reg);
        // No case expects 0, so a read that leaves the value alone fails.
        uint8_t value = 0;
        EXPECT_TRUE(board.ReadPort(0xFFFD, &value));
        EXPECT_EQ(value, c.expected) << "R" << int{c.reg} << " mixer " << int{c.mixer};
    }
}

TEST_F(SoundBoardsTest, EachBoardClocksItsChipAndJoinsTheMachinesSound)
{
    const struct {
        PeripheralType type;
        uint32_t clockHz;
        // Nearby clocks can share a step: 1773280 and 1773400 Hz both give 0x280000, while 812500
        // Hz gives 0x120000.
        uint32_t step;
        const char* clockLine;
    } cases[] = {
        {PERIPHERAL_FULLER_BOX, 1773280, 0x280000, "  Clock speed: 1773280 hz"},
        {PERIPHERAL_DK_3CHANNEL_SOUND, 1773280, 0x280000, "  Clock speed: 1773280 hz"},
        {PERIPHERAL_DIDAKTIK_MELODIK, 1773280, 0x280000, "  Clock speed: 1773280 hz"},
        {PERIPHERAL_EME_SOUNDBOX, 1773400, 0x280000, "  Clock speed: 1773400 hz"},
        {PERIPHERAL_QS_SOUNDBOARD, 812500, 0x120000, "  Clock speed: 812500 hz"},
    };
    for (const auto& c : cases) {
        auto device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr) << c.type;
        // Refers to a chip inside the device, so nothing may be read through it after
        // device.reset().
        AY8912& chip = static_cast<AYSoundBoard&>(*device).Chip();
        EXPECT_EQ(chip.ClockHz(), c.clockHz) << c.type;
        EXPECT_EQ(chip.Step(), c.step) << c.type;
        EXPECT_EQ(chip.TStatesPerFrame(), TestMachine::kFrameLength) << c.type;
        EXPECT_EQ(chip.Volume(), 100u) << c.type;
        EXPECT_EQ(chip.LevelTable()[15], AY8912::kFullLevel) << c.type;
        EXPECT_TRUE(HasAudioDevice(&chip)) << c.type;
        EXPECT_FALSE(device->MapsMemory());

        // The state dump is the name and the chip's nine lines.
        std::vector<std::string> lines;
        device->DescribeState(lines);
        ASSERT_EQ(lines.size(), 10u) << c.type;
        EXPECT_EQ(lines[0], PeripheralTypeName(c.type));
        EXPECT_EQ(lines[8], c.clockLine);

        // Destroying the board must take its chip out of the machine's list, or the machine would
        // keep a pointer to a dead device.
        device.reset();
        EXPECT_FALSE(HasAudioDevice(&chip)) << c.type;
    }
}

TEST_F(SoundBoardsTest, AChipTakesTheAYVolumeSetting)
{
    config.volumes.ay = 50;
    // Applied before the board is created, so the new chip starts with a volume of 50.
    machine.ApplyConfig(config);
    auto device = peripherals::CreatePeripheral(PERIPHERAL_EME_SOUNDBOX, machine);
    AY8912& chip = static_cast<AYSoundBoard&>(*device).Chip();
    EXPECT_EQ(chip.Volume(), 50u);
    // The volume is worked into the level table itself: 50 of 100 halves the top entry.
    EXPECT_EQ(chip.LevelTable()[15], AY8912::kFullLevel / 2);
}

TEST_F(SoundBoardsTest, ResetReturnsTheChipToPowerOn)
{
    auto& board = Attach<FullerBox>(PERIPHERAL_FULLER_BOX);
    // Select R8, then give it 0x0F, so that both the selection and a register differ from zero
    // before the reset.
    board.WritePort(0x3F, 8);
    board.WritePort(0x5F, 0x0F);
    board.Reset();
    EXPECT_EQ(board.Chip().SelectedRegister(), 0);
    EXPECT_EQ(board.Chip().Registers()[8], 0);
}

TEST_F(SoundBoardsTest, ADataWriteSoundsFromItsTStateInTheFrame)
{
    const struct {
        PeripheralType type;
        uint16_t select;
        uint16_t data;
    } cases[] = {
        {PERIPHERAL_FULLER_BOX, 0x003F, 0x005F},      {PERIPHERAL_DK_3CHANNEL_SOUND, 0x003F, 0x005F},
        {PERIPHERAL_DIDAKTIK_MELODIK, 0xFFFD, 0xBFFD}, {PERIPHERAL_EME_SOUNDBOX, 0x00FD, 0x00FF},
        {PERIPHERAL_QS_SOUNDBOARD, 0x7FFF, 0x7FFE},
    };
    for (const auto& c : cases) {
        auto device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr);
        AY8912& chip = static_cast<AYSoundBoard&>(*device).Chip();
        // Opens the frame before the first write, so that the writes below fall inside it.
        chip.StartFrame();
        // Tone and noise off: channel A holds its volume level as long as it is set.
        machine.Cpu().m_tstates = 0;
        device->WritePort(c.select, 7);
        device->WritePort(c.data, 0x3F);
        // The board takes the time of a write from the CPU's counter, so the counter must be moved
        // before the write. Here it is 34944, half of the frame's 69888.
        machine.Cpu().m_tstates = kMidFrame;
        // R8 is channel A's level. With tone and noise off, 0x0F shows directly as a constant full
        // level.
        device->WritePort(c.select, 8);
        device->WritePort(c.data, 0x0F);
        // Carries the sound on to the end of the frame; the last sample is checked below and comes
        // long after the last write.
        chip.FinishFrame();

        // Starts as silence, so that what is read below comes from this chip alone.
        AudioFrame frame(kAudioFrameSamples, 0);
        chip.MixInto(frame);
        EXPECT_EQ(frame[kMidSample - 1], 0) << c.type;
        EXPECT_EQ(frame[kMidSample], AY8912::kFullLevel) << c.type;
        EXPECT_EQ(frame[kAudioFrameSamples - 1], AY8912::kFullLevel) << c.type;
    }
}

TEST_F(SoundBoardsTest, FullerJoystickFollowsTheKeyboardJoystickSettingOnly)
{
    auto& board = Attach<FullerBox>(PERIPHERAL_FULLER_BOX);
    const struct {
        int keyboard;
        int first;
        uint8_t hostBits;
        // One bit per direction: up 0x01, down 0x02, left 0x04, right 0x08, and fire 0x80. Fire,
        // left and down together give 0x80 + 0x04 + 0x02 = 0x86.
        uint8_t expected;
    } cases[] = {
        {JOYSTICK_FULLER, JOYSTICK_NONE, 0x00, 0x00},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kLeft, 0x04},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kRight, 0x08},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kUp, 0x01},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kDown, 0x02},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kFire, 0x80},
        {JOYSTICK_FULLER, JOYSTICK_FULLER, MachineInput::kFire | MachineInput::kLeft | MachineInput::kDown, 0x86},
        {JOYSTICK_FULLER, JOYSTICK_KEMPSTON, MachineInput::kFire, 0x00},
        {JOYSTICK_KEMPSTON, JOYSTICK_FULLER, MachineInput::kFire, 0x00},
        {JOYSTICK_NONE, JOYSTICK_FULLER, MachineInput::kUp, 0x00},
    };
    // The board stays attached while the settings change, so it must follow each newly applied
    // config. The host's stick counts only in the rows where both settings are JOYSTICK_FULLER.
    for (const auto& c : cases) {
        config.EmulatedJoystick = c.keyboard;
        config.Joystick1EmuType = c.first;
        machine.ApplyConfig(config);
        input.joystick1 = c.hostBits;
        uint8_t value = kSoundUntouched;
        // The port is claimed even when nothing is held; the answer is then 0x00 and not an
        // ignored read.
        EXPECT_TRUE(board.ReadPort(FullerBox::kJoystickPort, &value));
        EXPECT_EQ(value, c.expected) << c.keyboard << "/" << c.first << "/" << int{c.hostBits};
    }

    // The keyboard's own joystick bits count too; with no input block nothing is held.
    config.EmulatedJoystick = JOYSTICK_FULLER;
    config.Joystick1EmuType = JOYSTICK_NONE;
    machine.ApplyConfig(config);
    // input.joystick1 still holds Up from the last row, but with the first joystick set to none it
    // must not count: the result is 0x08 and not 0x09.
    input.keyboardJoystick = MachineInput::kRight;
    uint8_t value = kSoundUntouched;
    board.ReadPort(FullerBox::kJoystickPort, &value);
    EXPECT_EQ(value, 0x08);
    // Without an input block the read must still give 0x00, replacing the 0x08 left in value.
    machine.m_input = nullptr;
    board.ReadPort(FullerBox::kJoystickPort, &value);
    EXPECT_EQ(value, 0x00);
}

TEST_F(SoundBoardsTest, SpecDrumTurnsEachByteIntoALevel)
{
    const struct {
        uint16_t port;
        uint8_t value;
        // The level is (value - 128) * volume, so 0x80 is silence. At volume 100, 0xFF gives 127 *
        // 100 = 12700 and 0x00 gives -128 * 100 = -12800; at 50, 0xFF gives 6350.
        int32_t volume;
        // In these rows the write is taken when bit 5 of the port is clear, as in 0xDF and 0x1F,
        // and ignored when it is set, as in 0xFF and 0x20.
        bool claimed;
        int16_t level;
    } cases[] = {
        {0x00DF, 0x80, 100, true, 0},       {0x00DF, 0xFF, 100, true, 12700}, {0x001F, 0x00, 100, true, -12800},
        {0xFFDF, 0x81, 100, true, 100},     {0x00DF, 0xFF, 50, true, 6350},   {0x00DF, 0x00, 0, true, 0},
        {0x00FF, 0xFF, 100, false, -12800}, {0x0020, 0x80, 100, false, -12800},
    };
    for (const auto& c : cases) {
        config.volumes.samples = c.volume;
        // Applied before the device is made, so each new SpecDrum starts with the volume of its
        // row.
        machine.ApplyConfig(config);
        auto device = peripherals::CreatePeripheral(PERIPHERAL_CHEETAH_SPECDRUM, machine);
        ASSERT_NE(device, nullptr);
        auto& drum = static_cast<CheetahSpecDrum&>(*device);
        drum.Output().SetLevel(0, -12800); // shows a write that is not taken
        EXPECT_EQ(drum.WritePort(c.port, c.value), c.claimed) << std::hex << c.port;
        EXPECT_EQ(drum.Output().Level(), c.level) << std::hex << c.port << " " << int{c.value};
        // An ignored write must not be remembered either: a fresh board still reports 0.
        EXPECT_EQ(drum.LastValue(), c.claimed ? c.value : 0);
    }
}

TEST_F(SoundBoardsTest, SpecDrumSoundsFromItsTStateAndResetsToSilence)
{
    auto& drum = Attach<CheetahSpecDrum>(PERIPHERAL_CHEETAH_SPECDRUM);
    Beeper& output = drum.Output();
    EXPECT_EQ(output.Role(), AudioRole::Samples);
    EXPECT_EQ(output.TStatesPerFrame(), TestMachine::kFrameLength);
    // The DAC's output joins the machine's sound as a device of its own, just as the AY chips do.
    EXPECT_TRUE(HasAudioDevice(&output));

    output.StartFrame();
    machine.Cpu().m_tstates = kMidFrame;
    // Made at T-state 34944, so the level changes at sample 441 and then holds to the end of the
    // frame.
    drum.WritePort(0xDF, 0xFF);
    output.FinishFrame();
    EXPECT_EQ(output.Samples()[kMidSample - 1], 0);
    EXPECT_EQ(output.Samples()[kMidSample], 12700);
    EXPECT_EQ(output.Samples().back(), 12700);

    std::vector<std::string> lines;
    drum.Dump(lines);
    // Dump adds only the board's own line, without the name.
    EXPECT_EQ(lines, std::vector<std::string>{"  Last value written to DAC: $FF"});

    drum.Reset();
    EXPECT_EQ(drum.LastValue(), 0);
    // Reset silences the output directly. It does not act like writing the byte 0, which at this
    // volume would give a level of -12800.
    EXPECT_EQ(output.Level(), 0);
}

TEST_F(SoundBoardsTest, SpecDrumLeavesTheMachinesSoundWhenDestroyed)
{
    auto device = peripherals::CreatePeripheral(PERIPHERAL_CHEETAH_SPECDRUM, machine);
    Beeper& output = static_cast<CheetahSpecDrum&>(*device).Output();
    EXPECT_TRUE(HasAudioDevice(&output));
    // output refers to a part of the device, so after this only its address may be used.
    device.reset();
    EXPECT_FALSE(HasAudioDevice(&output));
}

TEST_F(SoundBoardsTest, PortAccessesAllocateNothing)
{
    // If the counter were not working, the zero expected at the end would prove nothing.
    ASSERT_TRUE(lumo::test::CountingIsLive());
    auto& fuller = Attach<FullerBox>(PERIPHERAL_FULLER_BOX);
    auto& drum = Attach<CheetahSpecDrum>(PERIPHERAL_CHEETAH_SPECDRUM);
    config.EmulatedJoystick = JOYSTICK_FULLER;
    machine.ApplyConfig(config);
    // Frames are opened outside the counted block, so that only the port accesses are measured.
    fuller.Chip().StartFrame();
    drum.Output().StartFrame();
    const int64_t allocations = lumo::test::CountAllocations([&] {
        uint8_t value = 0;
        for (uint32_t i = 0; i < 30; ++i) {
            // Time only moves forward and stays inside the frame: the last value is 29 * 2000 =
            // 58000, below 69888.
            machine.Cpu().m_tstates = i * 2000;
            // Thirty passes take the selection through registers 0 to 15 and almost round again,
            // so the writes reach each of them.
            fuller.WritePort(0x3F, static_cast<uint8_t>(i % 16));
            fuller.WritePort(0x5F, static_cast<uint8_t>(i));
            fuller.ReadPort(0x3F, &value);
            fuller.ReadPort(0x7F, &value);
            drum.WritePort(0xDF, static_cast<uint8_t>(i * 9));
        }
    });
    EXPECT_EQ(allocations, 0);
}

} // namespace
