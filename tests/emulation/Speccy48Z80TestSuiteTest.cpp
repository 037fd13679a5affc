// The z80test programs on the whole 48K machine: the real ROM prints their results and
// clears and scrolls the screen, the ULA contends their memory and I/O cycles and
// interrupts arrive every frame. Passing here shows that contention and the machine
// around the CPU leave every instruction's flags and MEMPTR as a real Z80 has them.
//
// The program is copied into memory once the ROM has booted, as LOAD "" CODE would
// leave it, and called with 0 as its return address. Two execute breakpoints watch the
// ROM: one at RST 10h takes each printed character, one at 0 sees the program return.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/z80/Z80TestSuiteSupport.h"
#include "emulation/Breakpoint.h"
#include "emulation/Speccy48.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::CodeBlock;
using lumo::test::SuiteProgram;
using zude80::Z80ExecutionState;

constexpr uint16_t kPrintCharacter = 0x0010;
constexpr uint16_t kReturnAddress = 0x0000;
constexpr uint16_t kScrollCount = 23692; // SCR_CT
// The programs run for a few minutes of emulated time; a machine that never sees them
// return stops here (30 minutes).
constexpr int kFrameBudget = 90'000;

// The ROM pads each TAB with spaces it prints through RST 10h itself, so the text
// taken here is the flat bus's with the columns filled in.
const SuiteProgram kPrograms[] = {
    {"z80full", "testdata/z80/z80test/z80full.tap", {1'158'782'120, "6951789f48dbc67c8747ec56bdd8ccf5e29d8c0f"}},
    {"z80memptr", "testdata/z80/z80test/z80memptr.tap", {594'177'433, "3d1a8c703f84f1064b9d47df738adb2a9010b891"}},
};

// An execute breakpoint on the ROM that stops the machine, without a hit message.
Breakpoint RomStop(uint16_t address)
{
    Breakpoint breakpoint;
    breakpoint.type = BreakpointType::kOpRead;
    breakpoint.address = PagedAddress{address, kNoPageId, ROM_ZXSPECTRUM48};
    breakpoint.internal = true;
    return breakpoint;
}

class Speccy48Z80TestSuiteTest : public ::testing::TestWithParam<SuiteProgram> {
protected:
    lumo::test::SpeccySettingsGuard m_guard;
    lumo::test::FakeHost m_host;
};

TEST_P(Speccy48Z80TestSuiteTest, AllTestsPass)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    LUMO_REQUIRE_SHARED(tape, GetParam().file);
    const std::optional<CodeBlock> code = lumo::test::FindCodeBlock(lumo::test::ReadFile(tape));
    ASSERT_TRUE(code) << "no CODE block in " << tape;

    lumo::test::SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, rom);
    auto machineOwner = ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, &m_host, lumo::test::ConfigFromSettings());
    Speccy48& machine = *machineOwner;
    ASSERT_EQ(machine.PowerOn(), LS_OK);
    const std::vector<uint8_t>& font = machine.GetRoms()[0].bytes;
    const SpeccyDisplayFrame& display = *machine.GetDisplay();
    ASSERT_LE(lumo::test::RunFramesUntil(machine, 250,
                                         [&] { return lumo::test::ShowsText(display, font, "1982 Sinclair"); }),
              250)
        << "the ROM did not boot";

    uint16_t address = code->address;
    for (uint8_t byte : code->bytes) machine.WriteByte(address++, byte);
    SpecZ80& cpu = machine.Cpu();
    cpu.m_sp = static_cast<uint16_t>(cpu.m_sp - 2);
    machine.WriteByte(cpu.m_sp, kReturnAddress & 0xFF);
    machine.WriteByte(static_cast<uint16_t>(cpu.m_sp + 1), kReturnAddress >> 8);
    cpu.m_pc = code->address;
    const uint64_t start = machine.GetAbsoluteTstate();

    const int32_t printStop = machine.AddBreakpoint(RomStop(kPrintCharacter));
    const int32_t returnStop = machine.AddBreakpoint(RomStop(kReturnAddress));
    lumo::test::PrintedText printed;
    bool returned = false;
    for (int frames = 0; frames < kFrameBudget && !returned;) {
        cpu.m_exitRequested = 0;
        cpu.m_exitToken = 0;
        if (machine.RunFrame()) {
            ++frames;
            continue;
        }
        ASSERT_EQ(cpu.m_exitReason, Z80ExecutionState::ExitRequested) << "output so far:\n" << printed.Text();
        if (cpu.m_exitToken == static_cast<uint64_t>(printStop)) {
            printed.Print(static_cast<uint8_t>(cpu.m_af >> 8));
            // The results fill many screens; topping up the scroll count, as POKE
            // 23692,255 does, keeps the ROM from stopping at "scroll?" for a key.
            machine.WriteByte(kScrollCount, 0xFF);
        }
        returned = cpu.m_exitToken == static_cast<uint64_t>(returnStop);
    }
    const std::string& output = printed.Text();

    EXPECT_TRUE(returned) << "the program did not return within the budget; output so far:\n" << output;
    for (const std::string& report : lumo::test::FailureReports(output)) ADD_FAILURE() << report;
    EXPECT_NE(output.find(lumo::test::kAllTestsPassed), std::string::npos) << output;
    lumo::test::ExpectPinned(GetParam().pinned, machine.GetAbsoluteTstate() - start, output);
    // The ROM printed the verdict on the screen too.
    machine.RefreshDisplay();
    EXPECT_TRUE(lumo::test::ShowsText(display, font, lumo::test::kAllTestsPassed));
}

INSTANTIATE_TEST_SUITE_P(Programs, Speccy48Z80TestSuiteTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<SuiteProgram>& info) { return info.param.name; });

} // namespace
