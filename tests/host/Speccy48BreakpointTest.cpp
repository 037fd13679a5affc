// Breakpoints stopping a 48K that boots its real ROM inside the host: at the right
// instruction or access, with the hit message the user sees, addresses named through
// the debugger's expressions.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "emulation/MachineFactory.h"
#include "emulation/Breakpoint.h"
#include "emulation/Speccy48.h"
#include "emulation/SpeccyTestSupport.h" // the emulation tests' ROM settings guard
#include "host/MachineHost.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"
#include "support/TestSeed.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::SpeccySettingsGuard;
using zude80::Z80ExecutionState;

constexpr uint8_t kRam5 = 5; // the 48K's RAM page at 0x4000

struct StopCase {
    const char* name;
    uint32_t type;
    const char* addressExpression; // for the debugger's evaluator
    uint16_t mask;
    uint8_t romId;
    uint8_t ramPage;
    const char* condition;
    uint16_t stopPc;     // where the CPU stands when it stopped
    uint16_t accessAddress;
    uint8_t accessValue;
    const char* message;
};

class Speccy48Breakpoints : public lumo::test::SettingsFixture, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_host = std::make_unique<MachineHost>(&m_input, lumo::test::TestSeed());
    }

    // Runs frames until a breakpoint stops the machine; false when none did.
    bool RunUntilStop(Speccy48& machine, int maxFrames)
    {
        for (int frame = 0; frame < maxFrames; ++frame) {
            if (machine.RunFrame()) continue;
            return machine.Cpu().m_exitReason == Z80ExecutionState::ExitRequested && machine.Cpu().m_exitToken != 0;
        }
        return false;
    }

    SpeccySettingsGuard m_guard;
    MachineInput m_input{};
    std::unique_ptr<MachineHost> m_host;
};

TEST_P(Speccy48Breakpoints, StopTheBootingRom)
{
    const StopCase& c = GetParam();
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, rom);
    auto owned = ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, m_host.get(), lumo::test::ConfigFromSettings());
    ASSERT_EQ(owned->PowerOn(), LS_OK);
    Speccy48& machine = *owned;
    ASSERT_TRUE(m_host->ReplaceMachine(std::move(owned)));

    int64_t address = 0;
    ASSERT_TRUE(m_host->GetEvaluator().Evaluate(c.addressExpression, address));
    Breakpoint breakpoint;
    breakpoint.type = c.type;
    breakpoint.address = PagedAddress{static_cast<uint16_t>(address), c.ramPage, c.romId};
    breakpoint.addressMask = c.mask;
    breakpoint.condition = c.condition;
    breakpoint.text = c.name;
    const int32_t id = machine.AddBreakpoint(breakpoint);

    ASSERT_TRUE(RunUntilStop(machine, 200));
    EXPECT_EQ(machine.Cpu().m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(machine.Cpu().m_pc, c.stopPc);
    EXPECT_EQ(machine.GetLastAccessAddress(), c.accessAddress);
    EXPECT_EQ(machine.GetLastAccessValue(), c.accessValue);
    ASSERT_EQ(m_host->GetUserMessages().size(), 1u);
    EXPECT_EQ(m_host->GetUserMessages()[0].text, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Speccy48Breakpoints,
    ::testing::Values(
        // 0000 DI; XOR A; LD DE,$FFFF; JP $11CB: the ROM's NEW routine.
        StopCase{"NEW", BreakpointType::kOpRead, "0x11CB", 0xFFFF, ROM_ZXSPECTRUM48, PagedAddress::kNoPage, "",
                 0x11CB, 0x11CB, 0, "Breakpoint #1 [NEW] hit"},
        // 11CE OUT ($FE),A with A = 7: a white border.
        StopCase{"border", BreakpointType::kPortWrite, "0xFE", 0x00FF, PagedAddress::kNoPage, PagedAddress::kNoPage,
                 "", 0x11D0, 0x07FE, 7, "Breakpoint #1 [border] hit"},
        // 128E LD (IY+$31),2 sets the lower screen's size, after the memory test has
        // filled every byte with 2.
        StopCase{"DF_SZ", BreakpointType::kMemWrite, "DF_SZ", 0xFFFF, PagedAddress::kNoPage, kRam5,
                 "@rw == 2 && pc > 0x1200", 0x1292, 0x5C6B, 2, "Breakpoint #1 [DF_SZ] hit. @rw == 2 && pc > 0x1200"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, '_');
        return name;
    });

} // namespace
