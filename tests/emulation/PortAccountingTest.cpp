/*
 * Drives a test machine's port counting and joystick lookup with fixed inputs and checks the
 * counts, the log lines and the state dump that come out. The fixture powers its machine on with a
 * known instruction address and T-state, because the log lines quote both. One shared sequence of
 * four port accesses feeds the counting tests, so their expected maps and texts all derive from
 * it. The joystick tests instead hang an input block on the machine, pass the settings on through
 * ApplyConfig and read back the combined bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "emulation/MachineInput.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "TestMachine.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::LogCapture;
using lumo::test::SettingsFixture;
using lumo::test::TestMachine;

// A powered-on machine in the middle of an instruction at 0x8123.
void Prepare(TestMachine& machine)
{
    // Powering on comes first, so that nothing it does to the CPU can replace the two values set
    // below, which the expected log lines quote.
    machine.PowerOn();
    machine.Cpu().m_instructionPc = 0x8123;
    machine.Cpu().m_tstates = 1234;
}

// Two reads of 0xFEFE, one of 0x7FFE and one write to 0x00FE.
void Access(Machine& machine)
{
    // The two reads of 0xFEFE return different values, so their log lines can be told apart, and
    // the lower port comes second, so that ascending order in a dump differs from the order of
    // access.
    machine.CountPortRead(0xFEFE, 0xBF);
    machine.CountPortRead(0x7FFE, 0x1F);
    machine.CountPortRead(0xFEFE, 0xBE);
    machine.CountPortWrite(0x00FE, 0xFE);
}

class PortAccountingTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Prepare(m_machine);
    }

    // The host is declared before the machine that takes its address, so it is constructed first
    // and destroyed last.
    FakeHost m_host;
    TestMachine m_machine{&m_host};
    MachineInput m_input;
};

// A read prints its value in two hex digits, a write in four: the byte 0xFE becomes $00FE, here
// the same text as the port.
const std::string kFirstRead = "[MACH] Z80 is reading port $FEFE. Result: $BF. PC: $8123, T-States: 1234";
const std::string kWrite = "[MACH] Z80 is writing value $00FE to port $00FE. PC: $8123, T-States: 1234";

TEST_F(PortAccountingTest, LogLevelChoosesCountingAndLogging)
{
    struct Case {
        int level;
        bool counted;
        bool readsLogged;
        bool writesLogged;
    };
    for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, true, true, false},
                          Case{3, true, true, true}}) {
        SCOPED_TRACE("HardwareLogLevel " + std::to_string(c.level));
        // The level is set before this case's own machine is built, and the capture starts after
        // power-on, so the log holds just the lines of the four accesses.
        GetSettings().HardwareLogLevel = c.level;
        FakeHost host;
        TestMachine machine(&host);
        Prepare(machine);
        LogCapture log;
        Access(machine);

        const std::map<uint16_t, uint64_t> reads = c.counted ? std::map<uint16_t, uint64_t>{{0x7FFE, 1}, {0xFEFE, 2}}
                                                             : std::map<uint16_t, uint64_t>{};
        const std::map<uint16_t, uint64_t> writes =
            c.counted ? std::map<uint16_t, uint64_t>{{0x00FE, 1}} : std::map<uint16_t, uint64_t>{};
        EXPECT_EQ(machine.GetPortReadCounts(), reads);
        EXPECT_EQ(machine.GetPortWriteCounts(), writes);

        // At levels 0 and 1 this stays empty, so a stray log line fails the comparison too.
        std::vector<std::string> expected;
        if (c.readsLogged) {
            expected = {kFirstRead, "[MACH] Z80 is reading port $7FFE. Result: $1F. PC: $8123, T-States: 1234",
                        "[MACH] Z80 is reading port $FEFE. Result: $BE. PC: $8123, T-States: 1234"};
        }
        // The write is the last access, so its line follows the three reads.
        if (c.writesLogged) expected.push_back(kWrite);
        EXPECT_EQ(log.Texts(), expected);
    }
}

// Ports are listed in ascending order with their counts, after every other section
// but the event list.
TEST_F(PortAccountingTest, DumpListsCountedPorts)
{
    // The fixture's machine is already powered on here, so a level changed later must still take
    // effect.
    GetSettings().HardwareLogLevel = 1;
    Access(m_machine);
    std::vector<std::string> lines;
    m_machine.GetStateDump(lines);

    // Nine lines are three of heading and two ports for the reads, then three of heading and one
    // port for the write. The number in a heading counts distinct ports: three reads of two ports
    // give 2.
    const std::vector<std::string> tail(lines.end() - 9, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"----------------", "Ports Read (2) :", "----------------",
                                              "  Port $7FFE, 1 reads", "  Port $FEFE, 2 reads",
                                              "-----------------", "Port Writes (1) :", "-----------------",
                                              "  Port $00FE, 1 writes"}));
}

TEST_F(PortAccountingTest, DumpHasNoPortSectionsWithoutCounting)
{
    // The level is left as the fixture provides it, and the same accesses must leave no trace in
    // the dump.
    Access(m_machine);
    std::vector<std::string> lines;
    m_machine.GetStateDump(lines);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Port"), std::string::npos) << line;
    }
}

TEST_F(PortAccountingTest, JoystickStateIsTheOrOfTheMatchingJoysticks)
{
    EXPECT_EQ(m_machine.GetJoystickState(JOYSTICK_KEMPSTON), 0) << "no input block";

    // Backspace shares the keyboard word with the cursor-key joystick but is no
    // joystick bit.

    MachineInput& input = m_input;
    // Backspace stays set through all the cases, so the exact comparison fails if its bit ever
    // leaks into the joystick state.
    input.keyboardJoystick = MachineInput::kBackspace | MachineInput::kLeft;
    input.joystick1 = MachineInput::kFire;
    input.joystick2 = MachineInput::kUp;
    m_machine.m_input = &input;

    struct Case {
        int keyboard;
        int first;
        int second;
        uint8_t expected;
    };
    const int k = JOYSTICK_KEMPSTON;
    const int f = JOYSTICK_FULLER;
    // Types are given for keyboard, first and second joystick. With {k, k, f} the keyboard's left
    // and the first joystick's fire are combined, while the second one's up is left out.
    for (const Case& c : {Case{f, f, f, 0}, Case{k, f, f, MachineInput::kLeft}, Case{f, k, f, MachineInput::kFire},
                          Case{f, f, k, MachineInput::kUp}, Case{k, k, f, MachineInput::kLeft | MachineInput::kFire},
                          Case{k, k, k, MachineInput::kLeft | MachineInput::kFire | MachineInput::kUp}}) {
        GetSettings().EmulatedJoystick = c.keyboard;
        GetSettings().Joystick1EmuType = c.first;
        GetSettings().Joystick2EmuType = c.second;
        m_machine.ApplyConfig(lumo::test::ConfigFromSettings());
        EXPECT_EQ(m_machine.GetJoystickState(k), c.expected) << c.keyboard << " " << c.first << " " << c.second;
    }
}

// A loaded file's joystick choice replaces the settings' for this machine; the
// settings stay as the user set them.
TEST_F(PortAccountingTest, JoystickOverrideOfTheMachineWinsOverTheSettings)
{
    MachineInput& input = m_input;
    input.joystick1 = MachineInput::kFire;
    input.joystick2 = MachineInput::kUp;
    m_machine.m_input = &input;
    GetSettings().EmulatedJoystick = JOYSTICK_NONE;
    GetSettings().Joystick1EmuType = JOYSTICK_FULLER;
    GetSettings().Joystick2EmuType = JOYSTICK_KEMPSTON;
    m_machine.ApplyConfig(lumo::test::ConfigFromSettings());
    EXPECT_EQ(m_machine.GetJoystickState(JOYSTICK_KEMPSTON), MachineInput::kUp);

    // The override swaps the two types without another ApplyConfig: the first entry makes joystick
    // 1 the Kempston, so its fire bit replaces the up bit read before.
    m_machine.SetJoystickOverride({JOYSTICK_KEMPSTON, JOYSTICK_FULLER});
    EXPECT_EQ(m_machine.GetJoystickState(JOYSTICK_KEMPSTON), MachineInput::kFire);
    EXPECT_EQ(m_machine.GetJoystickState(JOYSTICK_FULLER), MachineInput::kUp);
    EXPECT_EQ(GetSettings().Joystick1EmuType, JOYSTICK_FULLER);
}

} // namespace
