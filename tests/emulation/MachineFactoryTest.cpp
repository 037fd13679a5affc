// The factory is the one place that pairs a model with its class.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulation/Jupiter.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "emulation/SpeccyPlus3.h"
#include "emulation/TestMachine.h"
#include "emulation/ZX81.h"
#include "emulation/SpeccyTestSupport.h"

namespace {

using lumo::test::FakeHost;

// The class is compared by name because several models share one.
struct FactoryCase {
    MachineType type;
    const char* modelClass;
};

// Gives "?" for a null machine too, as dynamic_cast of a null pointer yields null.
std::string ClassOf(Machine* machine)
{
    // Most derived first: a +3 is also a 128.
    if (dynamic_cast<SpeccyPlus3*>(machine) != nullptr) return "SpeccyPlus3";
    // Reached only once the +3 is ruled out; asked first, this cast would claim a +3 as well.
    if (dynamic_cast<Speccy128*>(machine) != nullptr) return "Speccy128";
    if (dynamic_cast<Speccy48*>(machine) != nullptr) return "Speccy48";
    if (dynamic_cast<Jupiter*>(machine) != nullptr) return "Jupiter";
    if (dynamic_cast<ZX81*>(machine) != nullptr) return "ZX81";
    return "?";
}

TEST(MachineFactoryTest, EveryModelGetsItsClassAndKeepsItsType)
{
    const lumo::test::SpeccySettingsGuard guard;
    const FactoryCase cases[] = {
        {MACHINE_ZXSPECTRUM16, "Speccy48"},     {MACHINE_ZXSPECTRUM48, "Speccy48"},
        {MACHINE_ZXSPECTRUM128, "Speccy128"},   {MACHINE_ZXSPECTRUMPLUS2, "Speccy128"},
        {MACHINE_ZXSPECTRUMPLUS2A, "SpeccyPlus3"}, {MACHINE_ZXSPECTRUMPLUS3, "SpeccyPlus3"},
        {MACHINE_ZX80, "ZX81"},                 {MACHINE_ZX81, "ZX81"},
        {MACHINE_JUPITERACE, "Jupiter"},
    };
    FakeHost host;
    for (const FactoryCase& c : cases) {
        std::unique_ptr<Machine> machine = ConstructMachine(c.type, &host);
        ASSERT_NE(machine, nullptr) << c.type;
        EXPECT_EQ(ClassOf(machine.get()), c.modelClass) << c.type;
        // The class alone cannot tell the 16K from the 48K, or the ZX80 from the ZX81, so the
        // machine must remember the type it was built for.
        EXPECT_EQ(machine->GetMachineType(), c.type);
        EXPECT_EQ(machine->PowerOn(), LS_OK) << c.type;
    }
}

// Covers both the enumerator for no machine and a number outside the models. The caller gets null,
// not a default model.
TEST(MachineFactoryTest, NoMachineForAValueThatNamesNoModel)
{
    FakeHost host;
    EXPECT_EQ(ConstructMachine(MACHINE_NONE, &host), nullptr);
    EXPECT_EQ(ConstructMachine(static_cast<MachineType>(42), &host), nullptr);
}

// ConstructModel checks the model against the class it is given and returns null on a mismatch.
// The check follows inheritance one way: Speccy128 accepts a +3, but SpeccyPlus3 refuses a 128.
TEST(MachineFactoryTest, AModelClassIsNeverBuiltForAnotherModel)
{
    const lumo::test::SpeccySettingsGuard guard;
    FakeHost host;
    EXPECT_EQ(ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM128, &host), nullptr);
    EXPECT_EQ(ConstructModel<SpeccyPlus3>(MACHINE_ZXSPECTRUM128, &host), nullptr);
    EXPECT_EQ(ConstructModel<ZX81>(MACHINE_JUPITERACE, &host), nullptr);
    EXPECT_NE(ConstructModel<Speccy128>(MACHINE_ZXSPECTRUMPLUS3, &host), nullptr); // a +3 is a 128 with more
}

} // namespace
