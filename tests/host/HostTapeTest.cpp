// The host's cassette deck and the machines it makes for a tape: the deck answers the
// machine's tape events, a tape that needs a machine gets one of the model it asks for,
// with the add-ons configured for that model, and an inserted tape is ejected when the
// host goes.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "host/MachineHost.h"
#include "support/SettingsFixture.h"
#include "support/TestSeed.h"
#include "HostFixture.h" // EventLog
#include "HostTestFiles.h"

namespace {

using lumo::test::EventLog;
using lumo::test::SmallTap;
using Events = std::vector<std::pair<int, int>>;

class HostTapeTest : public lumo::test::SettingsFixture {
protected:
    MachineInput m_input;
};

TEST_F(HostTapeTest, TheMachinesReachTheHostsDeck)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    EXPECT_EQ(host.GetTapeDeck(), &host.GetCassette());
    EXPECT_FALSE(host.GetCassette().IsTapeLoaded());
}

TEST_F(HostTapeTest, ATapeWithoutAMachineGetsA48K)
{
    GetSettings().peripheralMasks[MACHINE_ZXSPECTRUM48] = 1 << PERIPHERAL_KEMPSTON_JOYSTICK;
    MachineHost host(&m_input, lumo::test::TestSeed());
    EventLog log;
    host.AddListener(&log);
    ASSERT_EQ(host.GetCassette().LoadTape(SmallTap(), false), LS_OK);
    Machine* machine = host.GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(dynamic_cast<Speccy48*>(machine), nullptr);
    EXPECT_EQ(machine->GetMachineType(), MACHINE_ZXSPECTRUM48);
    EXPECT_EQ(machine->m_input, &m_input);
    EXPECT_NE(machine->GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
    // A new machine leaves the host running.
    EXPECT_EQ(log.list, (Events{{kEventPauseChanged, 0},
                                {kEventMachineCreated, MACHINE_ZXSPECTRUM48},
                                {kEventPeripheralAttached, PERIPHERAL_KEMPSTON_JOYSTICK},
                                {kEventTapeBlocksChanged, 0}}));
    EXPECT_EQ(host.GetLoadMessages().Lines(), std::vector<std::string>{"The tape image contains 1 blocks"});
    host.RemoveListener(&log);
}

TEST_F(HostTapeTest, MachineCreationByModel)
{
    GetSettings().EmulatedJoystick = JOYSTICK_FULLER;
    MachineHost host(&m_input, lumo::test::TestSeed());
    Machine* machine = host.SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM128);
    ASSERT_NE(dynamic_cast<Speccy128*>(machine), nullptr);
    EXPECT_NE(machine->GetPeripheral(PERIPHERAL_FULLER_BOX), nullptr);
    // No model: the old machine is gone and none takes its place.
    EXPECT_EQ(host.SwitchToConfiguredMachine(MACHINE_NONE), nullptr);
    EXPECT_EQ(host.GetMachine(), nullptr);
}

TEST_F(HostTapeTest, TheHostEjectsItsTapeWhenItGoes)
{
    EventLog log;
    auto host = std::make_unique<MachineHost>(&m_input, lumo::test::TestSeed());
    host->AddListener(&log);
    ASSERT_EQ(host->GetCassette().LoadTape(SmallTap(), false), LS_OK);
    const auto id = static_cast<int>(host->GetCassette().GetTapeId());
    log.list.clear();
    host.reset();
    EXPECT_EQ(log.list, (Events{{kEventTapeEjected, id}}));
}

} // namespace
