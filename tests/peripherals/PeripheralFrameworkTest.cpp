// The add-on kinds, which models accept them, the factory and attaching devices to a
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/ListenerEvent.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "peripherals/FactoryHost.h"
#include "emulation/Peripheral.h"
#include "peripherals/PeripheralFactory.h"
#include "emulation/ModelTraits.h"
#include "emulation/PeripheralType.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FactoryHost;
using lumo::test::TestMachine;

// Checks add-ons at three levels: the name and model tables that need only a type number, the
// factory that builds a device for a machine, and the machine's own attach path with its listeners
// and memory maps. Tests that need a device create a FactoryHost, then a TestMachine on it, and
// power the machine on first. A device from CreatePeripheral belongs to the test through a
// unique_ptr, while one added with AddPeripheral is only borrowed through GetPeripheral. Paging
// goes through SetPagedIn, and its effect is read back as the ROM id of page 0.
TEST(PeripheralTypeName, NamesEveryKindAndMarksTheRest)
{
    // Plain ints let the table hold numbers that are no kind. Such a number is printed as unsigned
    // 32-bit, so -1 appears as 2^32 - 1 = 4294967295.
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {0, "Kempston Joystick Interface"},
        {5, "ZX Interface 2"},
        {7, "Currah MicroSpeech"},
        {12, "Didaktic Melodik"},
        {16, "DK'Tronics Speech Synthesizer"},
        {17, "DK'Tronics 3 Channel Sound Synthesiser"},
        {19, "Chroma 81 Interface"},
        {20, "<Unknown hardware 20>"},
        {-1, "<Unknown hardware 4294967295>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PeripheralTypeName(static_cast<PeripheralType>(c.type)), c.name) << c.type;
    }
}

TEST(PeripheralSupport, EachModelAcceptsItsKinds)
{
    const struct {
        MachineType model;
        // Type numbers the model must accept; a number left out must be refused, and the empty
        // list means a model that takes nothing.
        std::vector<int> accepted;
    } cases[] = {
        {MACHINE_ZXSPECTRUM16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 16, 17}},
        {MACHINE_ZXSPECTRUM48, {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 16, 17}},
        {MACHINE_ZXSPECTRUM128, {0, 1, 2, 3, 4, 5, 6, 13}},
        {MACHINE_ZXSPECTRUMPLUS2, {0, 1, 2, 3, 4, 5, 6, 13}},
        {MACHINE_ZXSPECTRUMPLUS2A, {0, 1, 2, 3, 5, 13}},
        {MACHINE_ZXSPECTRUMPLUS3, {0, 1, 2, 3, 5, 13}},
        {MACHINE_ZX80, {6, 9}},
        {MACHINE_ZX81, {6, 9, 19}},
        {MACHINE_JUPITERACE, {10, 11, 15}},
        {MACHINE_NONE, {}},
    };
    for (const auto& c : cases) {
        // Runs past both ends of the listed numbers: -1, 18, 20 and 21 are in no list, so no model
        // may accept them.
        for (int type = -1; type <= 21; ++type) {
            const bool expected = std::find(c.accepted.begin(), c.accepted.end(), type) != c.accepted.end();
            EXPECT_EQ(ModelSupportsPeripheral(c.model, static_cast<PeripheralType>(type)), expected)
                << "model " << c.model << ", type " << type;
        }
    }
}

TEST(PeripheralFactory, MakesTheKindsThatExistInitialisedAndPagedOut)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();

    const struct {
        PeripheralType type;
        bool mapsMemory;
    } made[] = {
        {PERIPHERAL_KEMPSTON_JOYSTICK, false},
        {PERIPHERAL_KEMPSTON_MOUSE, false},
        {PERIPHERAL_INTERFACE2, true},
        {PERIPHERAL_CURRAH_SOURCE, true},
        {PERIPHERAL_BOLDFIELD_JOYSTICK, false},
    };
    for (const auto& c : made) {
        // The device is made for the machine but not attached to it, so it dies with this pass of
        // the loop.
        std::unique_ptr<Peripheral> device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr) << c.type;
        EXPECT_EQ(device->GetType(), c.type);
        EXPECT_EQ(device->GetMachine(), &machine);
        EXPECT_EQ(device->MapsMemory(), c.mapsMemory) << c.type;
        // The map must agree with MapsMemory(): regions when it says true, an empty map when it
        // says false.
        EXPECT_EQ(device->GetMemoryMap().empty(), !c.mapsMemory) << c.type;
        EXPECT_TRUE(device->IsInitialised()) << c.type;
        // A new device must not cover the machine's ROM until something pages it in.
        EXPECT_FALSE(device->IsPagedIn()) << c.type;
        EXPECT_EQ(device->GetName(), PeripheralTypeName(c.type));
    }
}

TEST(PeripheralFactory, MakesNothingForOtherKindsOrValues)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();

    // Having a name and being accepted by a model does not mean that the factory can build a kind:
    // 7 is "Currah MicroSpeech" and is in the 48K list, yet it gives null. Callers must therefore
    // check the result.
    const int nothing[] = {3, 7, 16, 20, -1, 1000};
    for (int type : nothing) {
        EXPECT_EQ(peripherals::CreatePeripheral(static_cast<PeripheralType>(type), machine, 1u), nullptr) << type;
    }
}

TEST(PeripheralAttach, AttachesThroughTheFactoryOnceAndTellsTheListeners)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();
    // Taken before the attach, because only the step of one is checked and not the starting value.
    const uint32_t generation = machine.GetPeripheralGeneration();

    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_KEMPSTON_MOUSE));
    Peripheral* mouse = machine.GetPeripheral(PERIPHERAL_KEMPSTON_MOUSE);
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->GetType(), PERIPHERAL_KEMPSTON_MOUSE);
    // The mask holds one bit per kind, at the position of its type number.
    EXPECT_EQ(machine.GetAttachedMask(), 1u << PERIPHERAL_KEMPSTON_MOUSE);
    EXPECT_EQ(machine.GetPeripheralGeneration(), generation + 1);
    ASSERT_EQ(host.m_notifications.size(), 1u);
    EXPECT_EQ(host.m_notifications[0], (std::pair<int, int>{kEventPeripheralAttached, 1}));

    // A second attach of the kind keeps the first device.
    EXPECT_TRUE(machine.AddPeripheral(PERIPHERAL_KEMPSTON_MOUSE));
    // The same address proves that the device was not replaced, so pointers taken earlier still
    // point to the attached one.
    EXPECT_EQ(machine.GetPeripheral(PERIPHERAL_KEMPSTON_MOUSE), mouse);
    // A repeated attach returns true but notifies nobody: true means the kind is attached, not
    // that this call did it.
    EXPECT_EQ(host.m_notifications.size(), 1u);

    // A kind the model refuses leaves the machine as it was.
    machine.AddPeripheral(PERIPHERAL_CHROMA80);
    EXPECT_EQ(machine.GetPeripheral(PERIPHERAL_CHROMA80), nullptr);
    // The refusal is judged by the machine's state: the mask still has just the mouse bit and no
    // notification was added.
    EXPECT_EQ(machine.GetAttachedMask(), 1u << PERIPHERAL_KEMPSTON_MOUSE);
    EXPECT_EQ(host.m_notifications.size(), 1u);
}

// The tests on this fixture write to the settings or build a config from them, hence the settings
// fixture as base.
class PeripheralStateTest : public lumo::test::SettingsFixture {};

TEST_F(PeripheralStateTest, DescribesNamePagingAndOwnLines)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();

    const struct {
        PeripheralType type;
        bool genuineKempston;
        std::vector<std::string> lines;
    } cases[] = {
        {PERIPHERAL_KEMPSTON_MOUSE, true, {"Kempston Mouse Interface"}},
        {PERIPHERAL_BOLDFIELD_JOYSTICK, true, {"Boldfield Joystick Interface"}},
        {PERIPHERAL_INTERFACE2, true, {"ZX Interface 2", "  Paged in: false"}},
        {PERIPHERAL_CURRAH_SOURCE, true, {"Currah MicroSource", "  Paged in: false"}},
        {PERIPHERAL_KEMPSTON_JOYSTICK, true, {"Kempston Joystick Interface", "  Genuine Issue 4: true"}},
        {PERIPHERAL_KEMPSTON_JOYSTICK, false, {"Kempston Joystick Interface", "  Genuine Issue 4: false"}},
    };
    for (const auto& c : cases) {
        GetSettings().GenuineKempstonJoystickInterface = c.genuineKempston;
        // The setting reaches the machine as part of a config, applied before the device is
        // created, so the state line shows the value the new device found.
        machine.ApplyConfig(lumo::test::ConfigFromSettings());
        std::unique_ptr<Peripheral> device = peripherals::CreatePeripheral(c.type, machine);
        ASSERT_NE(device, nullptr);
        // DescribeState must append. If it cleared the list, the erase below would remove the
        // device's name instead of "before" and the comparison would fail.
        std::vector<std::string> lines{"before"};
        device->DescribeState(lines);
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << c.type;
    }
}

TEST_F(PeripheralStateTest, DescribesAPagedInDeviceAsPagedIn)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();
    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE2));
    Peripheral* slot = machine.GetPeripheral(PERIPHERAL_INTERFACE2);
    // Devices start paged out, so this call is what turns the line to true.
    slot->SetPagedIn(true);

    std::vector<std::string> lines;
    slot->DescribeState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ZX Interface 2", "  Paged in: true"}));
}

TEST_F(PeripheralStateTest, PagingChangesReapplyTheMapsOncePerChange)
{
    FactoryHost host;
    TestMachine machine(&host);
    machine.PowerOn();
    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE2));
    Peripheral* slot = machine.GetPeripheral(PERIPHERAL_INTERFACE2);

    GetSettings().HardwareLogLevel = 1; // the machine logs each apply
    // Capture starts after the attach, so memory maps applied while attaching are not counted.
    lumo::test::LogCapture log;
    // Reads the whole log again on each call, so the count is a running total: 1 after paging in,
    // 2 after paging out.
    auto applies = [&log] {
        const std::vector<std::string> texts = log.Texts();
        return std::count(texts.begin(), texts.end(), "[MACH] Applying memory maps");
    };

    slot->SetPagedIn(true);
    // Setting the state it already has must not rebuild the maps.
    slot->SetPagedIn(true);
    EXPECT_EQ(applies(), 1);
    EXPECT_EQ(machine.GetPageRomId(0), ROM_INTERFACE2);

    slot->SetPagedIn(false);
    slot->SetPagedIn(false);
    EXPECT_EQ(applies(), 2);
    // Once paged out, page 0 belongs to the machine's own ROM again.
    EXPECT_EQ(machine.GetPageRomId(0), TestMachine::kRomId);
}

} // namespace
