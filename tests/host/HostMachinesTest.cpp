// Machine creation by model: the host runs afterwards, the joystick interfaces and the
// add-ons configured per model are attached, and what SwitchToMachine drops or refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "support/LogCapture.h"
#include "tape/TapeTestHost.h" // CassettePlayerTestAccess
#include "HostFixture.h"

namespace {

using Events = std::vector<std::pair<int, int>>;

// The inherited host, input and event log are shared by all steps within one test. The log keeps
// growing from call to call, so a test that checks the attachments of several machines empties it
// before each later creation.
class HostMachinesTest : public lumo::test::HostFixture {};

TEST_F(HostMachinesTest, NewMachineRunsAndIsAnnounced)
{
    // The pause event expected below depends on this start: setting a state the host already has
    // sends no event.
    ASSERT_EQ(host->GetRunState(), MachineHost::kPaused);
    Machine* machine = host->PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetMachineType(), MACHINE_ZXSPECTRUM48);
    EXPECT_EQ(machine->m_input, &input);
    EXPECT_EQ(host->GetRunState(), MachineHost::kRunning);
    // The whole list is compared, so the order counts too: the host is running before listeners
    // hear of the new machine.
    EXPECT_EQ(events.list, (Events{{kEventPauseChanged, 0}, {kEventMachineCreated, MACHINE_ZXSPECTRUM48}}));
}

TEST_F(HostMachinesTest, JoystickSettingsAttachTheirInterfacesWhereTheModelTakesThem)
{
    struct Case {
        const char* name;
        MachineType model;
        int32_t emulated, joystick1, joystick2;
        std::vector<int> attached;
    };
    // In these rows setting 5 leads to peripheral 0, 6 to 2 and 7 to 15. The settings 0, 6, 5
    // still expect 0 before 2, so the order follows the peripheral number. On the Jupiter ACE the
    // 5 is ignored and only the 7 takes effect.
    const Case cases[] = {
        {"Kempston and Fuller on a 48K", MACHINE_ZXSPECTRUM48, 5, 6, 0, {0, 2}},
        {"same order whichever setting names them", MACHINE_ZXSPECTRUM48, 0, 6, 5, {0, 2}},
        {"Sinclair and cursor joysticks need none", MACHINE_ZXSPECTRUM48, 1, 3, 4, {}},
        {"the ZX81 takes neither", MACHINE_ZX81, 5, 6, 0, {}},
        {"the Boldfield on the Jupiter ACE", MACHINE_JUPITERACE, 5, 0, 7, {15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().EmulatedJoystick = c.emulated;
        GetSettings().Joystick1EmuType = c.joystick1;
        GetSettings().Joystick2EmuType = c.joystick2;
        // One host serves every row; without this the second row would also see the 0 and 2
        // attached by the first.
        events.list.clear();
        ASSERT_NE(host->PowerOnNewMachine(c.model), nullptr);
        EXPECT_EQ(events.ValuesOf(kEventPeripheralAttached), c.attached);
    }
}

TEST_F(HostMachinesTest, ConfiguredAddOnsOfTheModelAreAttachedInTypeOrder)
{
    // The value sets bits 4 and 13. Both models get the same mask, so a missing Interface 1 on the
    // +3 comes from the model and not from the setting.
    GetSettings().peripheralMasks[MACHINE_ZXSPECTRUM128] = 0x2010; // Interface 1 and Multiface
    GetSettings().peripheralMasks[MACHINE_ZXSPECTRUMPLUS3] = 0x2010;
    Machine* machine = host->SwitchToConfiguredMachine(MACHINE_ZXSPECTRUM128);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(events.ValuesOf(kEventPeripheralAttached), (std::vector<int>{PERIPHERAL_INTERFACE1, PERIPHERAL_MULTIFACE}));
    EXPECT_NE(machine->GetPeripheral(PERIPHERAL_INTERFACE1), nullptr);

    events.list.clear();
    machine = host->SwitchToConfiguredMachine(MACHINE_ZXSPECTRUMPLUS3);
    EXPECT_EQ(events.ValuesOf(kEventPeripheralAttached), std::vector<int>{PERIPHERAL_MULTIFACE})
        << "a +3 takes no Interface 1";
    events.list.clear();
    // The 128's mask is still set here, so an empty list shows that this call does not use it.
    host->SwitchToMachine(MACHINE_ZXSPECTRUM128);
    EXPECT_TRUE(events.ValuesOf(kEventPeripheralAttached).empty()) << "only the configured variant adds them";
}

TEST_F(HostMachinesTest, CreateMachineStopsARecordingTapeAndDropsThePlaybackReader)
{
    const std::vector<uint8_t> cartridge{0xF3, 0x76};
    ASSERT_EQ(host->LoadFile(WriteFile("c.rom", cartridge), false), LS_OK);
    ASSERT_NE(host->GetPlaybackReader(), nullptr);
    // The phase is forced directly, so the test needs no real recording in progress.
    CassettePlayerTestAccess::SetPhase(host->GetCassette(), TapePhase::Recording);
    ASSERT_NE(host->SwitchToMachine(MACHINE_ZXSPECTRUM48), nullptr);
    EXPECT_EQ(host->GetCassette().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(host->GetPlaybackReader(), nullptr);
    EXPECT_EQ(host->GetMachine()->GetPeripheral(PERIPHERAL_INTERFACE2), nullptr);
}

TEST_F(HostMachinesTest, RefusedInsideASnippetAndNullForNoModel)
{
    Machine* machine = host->PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    {
        lumo::test::LogCapture log;
        // The depth is raised by hand to imitate a running snippet. It must be back down before
        // the last switch, which would otherwise be refused and leave the machine in place.
        ++host->SnippetDepth();
        EXPECT_EQ(host->SwitchToMachine(MACHINE_ZX81), nullptr);
        EXPECT_EQ(host->SwitchToConfiguredMachine(MACHINE_ZX81), nullptr);
        --host->SnippetDepth();
        EXPECT_EQ(host->GetMachine(), machine);
        EXPECT_EQ(log.Texts(), std::vector<std::string>(2, "[HOST] A machine creation has been prevented - probably an "
                                                           "attempt to change the current machine in a snippet run "
                                                           "by a breakpoint"));
    }
    // Null is returned here as well, but unlike a refusal this call does remove the current
    // machine.
    EXPECT_EQ(host->SwitchToMachine(MACHINE_NONE), nullptr);
    EXPECT_EQ(host->GetMachine(), nullptr);
}

} // namespace
