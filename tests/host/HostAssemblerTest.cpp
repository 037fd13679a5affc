// Assembling from the host: a source loaded as a file runs on a new machine of its
// TARGET model, the summary and the statistics it reports, what a failed transfer or
// assembly leaves, the editor opened at an error, the symbols beside the source, and the
// screensaver's assemblies, which neither write nor read files.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AssemblyFixture.h"
#include "emulation/Machine.h"
#include "emulation/z80/Z80.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/MachineHost.h"
#include "platform/FakePlatform.h"

namespace {

using ::testing::Contains;
using ::testing::StartsWith;
using zude80::Z80Assembler;
using Messages = std::vector<UserMessage>;

// A steady clock that moves on a quarter of a second every time it is read.
class HostAssemblerSteppingClock final : public platform::Clock {
public:
    int64_t SteadyNanoseconds() override { return m_now += 250'000'000; }
    int64_t UtcMicroseconds() override { return 0; }
    void SleepMilliseconds(uint32_t) override {}
    int64_t CallingThreadCpuNanoseconds() override { return platform::SystemClock().CallingThreadCpuNanoseconds(); }
    std::unique_ptr<platform::ThreadCpu> WatchCallingThread() override
    {
        return platform::SystemClock().WatchCallingThread();
    }

private:
    int64_t m_now = 0;
};

class HostAssemblerTest : public lumo::test::AssemblyFixture {
protected:
    // Assembles text into the current machine, as the scripts do.
    LSError AssembleText(const std::string& text, Z80Assembler::Options options = {})
    {
        options.source = std::make_shared<DataSource>();
        options.source->SetMemory(ByteSpan(std::string_view(text)), L":memory:");
        options.useCurrentMachine = true;
        return host->Assemble(options);
    }

    std::string Summary(const std::string& name, int lines) const
    {
        return "Assembled " + LuaPath(name) + " successfully.\n" + std::to_string(lines) +
               " lines processed in 0.000000 seconds.";
    }

    uint16_t Pc() const { return host->GetRegister(zude80::Z80Register::Pc); }
};

TEST_F(HostAssemblerTest, LoadedSourceRunsOnANewMachineOfItsTarget)
{
    const char* source = "\tTARGET 128k\n\torg 8000h\nstart\tld a,5\n\tsll b\n\tjr $\n"
                         "\tBANK 3\n\tdb 7\n\tEND start\n";
    ASSERT_EQ(LoadSource("game.asm", source), LS_OK);
    Machine* machine = host->GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetMachineType(), MACHINE_ZXSPECTRUM128);
    EXPECT_EQ(events.ValuesOf(kEventMachineCreated), std::vector<int>{MACHINE_ZXSPECTRUM128});
    EXPECT_EQ(machine->ReadByte(0x8000), 0x3E);
    EXPECT_EQ(machine->GetRAMPage(3)[0], 7);
    // The rest of the new machine's memory is cleared, not its power-on pattern.
    EXPECT_EQ(machine->ReadByte(0x9000), 0);
    EXPECT_EQ(machine->GetRAMPage(6)[0x123], 0);
    EXPECT_EQ(Pc(), 0x8000);

    const std::vector<std::string> statistics = {"8 lines processed in 0 seconds",
                                                 "4 instructions assembled, including 1 undocumented"};
    for (const std::string& line : statistics) {
        EXPECT_THAT(host->GetLoadMessages().Lines(), Contains(line));
        EXPECT_TRUE(Logged("[HOST] " + line)) << line;
    }
    EXPECT_EQ(host->GetUserMessages(), (Messages{{Summary("game.asm", 8), UserMessageKind::Information}}));
    EXPECT_EQ(GetSettings().Recent(RecentListId::Source).Entries().front(), Path("game.asm"));
    EXPECT_FALSE(Logged("[HOST] Warning: no program start address specified (use the END directive to do this)"));
}

TEST_F(HostAssemblerTest, SummaryIsShownWhenAskedForOrWhenSomethingFailed)
{
    GetSettings().AsmShowSuccessfulMessage = false;
    ASSERT_EQ(LoadSource("quiet.asm", "\tnop\n"), LS_OK);
    EXPECT_TRUE(host->GetUserMessages().empty());

    // Assembled for the current machine when there is none: the program has nowhere to go.
    host->ReplaceMachine(nullptr);
    EXPECT_EQ(AssembleText("\tnop\n"), LS_POST_ASSEMBLER_ERROR);
    EXPECT_EQ(host->GetUserMessages(),
              (Messages{{"Assembled :memory: successfully.\n1 lines processed in 0.000000 seconds.\n"
                         "Unable to transfer assembled output to machine! (" +
                             StatusToString(LS_ERROR_CREATING_MACHINE) + ")",
                         UserMessageKind::Warning}}));
}

TEST_F(HostAssemblerTest, SummaryGivesTheLinesPerSecondWhenTheAssemblyTookTime)
{
    HostAssemblerSteppingClock clock;
    platform::SetClock(&clock);
    const LSError status = LoadSource("timed.asm", "\tnop\n\tnop\n\tnop\n\tnop\n");
    platform::SetClock(&this->clock);
    ASSERT_EQ(status, LS_OK);
    const float seconds = host->GetAssembler()->GetResult().m_seconds;
    ASSERT_GT(seconds, 0);
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%f", static_cast<double>(seconds));
    const auto rate = static_cast<uint32_t>(4.0 / static_cast<double>(seconds));
    const Messages messages = host->GetUserMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Assembled " + LuaPath("timed.asm") + " successfully.\n4 lines processed in " +
                                    secondsText + " seconds. (" + std::to_string(rate) + " lines/sec)");
}

// Without END a new machine keeps its own program counter, with a warning; the current
// machine, which runs its own program, gets no warning.
TEST_F(HostAssemblerTest, WithoutEndTheProgramCounterStaysAsItWas)
{
    ASSERT_EQ(LoadSource("noend.asm", "\torg 8000h\n\tret\n"), LS_OK);
    EXPECT_EQ(Pc(), 0);
    EXPECT_TRUE(Logged("[HOST] Warning: no program start address specified (use the END directive to do this)"));

    log.Clear();
    host->SetRegister(zude80::Z80Register::Pc, 0x1234);
    ASSERT_EQ(AssembleText("\torg 8000h\n\tret\n"), LS_OK);
    EXPECT_EQ(Pc(), 0x1234);
    EXPECT_FALSE(Logged("[HOST] Warning: no program start address specified (use the END directive to do this)"));
}

// The current machine keeps every byte outside the range the assembly wrote.
TEST_F(HostAssemblerTest, CurrentMachineGetsOnlyTheWrittenRange)
{
    Machine* machine = host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    machine->WriteByte(0x7FFF, 0x55);
    machine->WriteByte(0x8004, 0x66);
    events.list.clear();
    ASSERT_EQ(AssembleText("\torg 8000h\n\tld a,5\n\torg 8003h\n\tret\n\tEND 8000h\n"), LS_OK);
    EXPECT_EQ(host->GetMachine(), machine);
    EXPECT_TRUE(events.ValuesOf(kEventMachineCreated).empty());
    EXPECT_EQ(machine->ReadByte(0x7FFF), 0x55);
    EXPECT_EQ(machine->ReadByte(0x8000), 0x3E);
    EXPECT_EQ(machine->ReadByte(0x8003), 0xC9);
    EXPECT_EQ(machine->ReadByte(0x8004), 0x66);
    EXPECT_EQ(Pc(), 0x8000);
}

TEST_F(HostAssemblerTest, TargetNoneLeavesTheMachineAlone)
{
    Machine* machine = host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    machine->WriteByte(0x8000, 0x55);
    ASSERT_EQ(LoadSource("none.asm", "\tTARGET NONE\n\torg 8000h\n\tret\n\tEND 8000h\n"), LS_OK);
    EXPECT_EQ(host->GetMachine(), machine);
    EXPECT_EQ(machine->ReadByte(0x8000), 0x55);
    EXPECT_EQ(host->GetUserMessages(), (Messages{{Summary("none.asm", 4), UserMessageKind::Information}}));
}

// Only the Spectrums take assembled memory: on a ZX81 the assembly still succeeds, and
// the summary says why nothing arrived.
TEST_F(HostAssemblerTest, MachineWithoutAssembledMemoryIsNoFailure)
{
    ASSERT_EQ(LoadSource("zx81.asm", "\tTARGET ZX81\n\torg 4100h\n\tret\n"), LS_OK);
    EXPECT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZX81);
    EXPECT_EQ(host->GetUserMessages(),
              (Messages{{Summary("zx81.asm", 3) + "\nThe current machine does not support assembler memory transfers",
                         UserMessageKind::Information}}));
    EXPECT_TRUE(Logged("[HOST] Cannot transfer assembled memory to a ZX81: " + StatusToString(LS_NOT_SUPPORTED)));
}

TEST_F(HostAssemblerTest, FailedAssemblyChangesNothingAndReportsItsErrors)
{
    Machine* machine = host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    EXPECT_EQ(LoadSource("bad.asm", "\tnop\n\tldx a,1\n"), LS_ASSEMBLER_ERROR);
    EXPECT_EQ(host->GetMachine(), machine);
    EXPECT_TRUE(host->GetUserMessages().empty());
    EXPECT_THAT(log.Texts(), Contains(StartsWith("[ASM ] " + LuaPath("bad.asm") + "(2) : ")));
    EXPECT_THAT(host->GetLoadMessages().Lines(),
                Contains("Unable to load " + LuaPath("bad.asm") + " (" + StatusToString(LS_ASSEMBLER_ERROR) + ")"));
}

// From log level 2 the assembler's state follows every assembly, failed or not; from
// level 3 with its forward references, and the source is traced.
TEST_F(HostAssemblerTest, LogLevelAddsTheAssemblersState)
{
    struct Case {
        int32_t level;
        bool state, forwardReferences;
    };
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    for (const Case& c : {Case{0, false, false}, Case{2, true, false}, Case{3, true, true}}) {
        for (const char* source : {"\tjp later\nlater\tret\n", "\tldx\n"}) {
            SCOPED_TRACE(std::to_string(c.level) + ": " + source);
            GetSettings().AssemblerLogLevel = c.level;
            log.Clear();
            LoadSource("levels.asm", source);
            EXPECT_EQ(Logged("[ASM ] Assembler State Start"), c.state);
            EXPECT_EQ(Logged("[ASM ] 1 Forward References") || Logged("[ASM ] 0 Forward References"),
                      c.forwardReferences);
            EXPECT_EQ(host->GetAssembler()->GetOptions().trace, c.level >= 3);
        }
    }
}

// The editor starts at the error in the workbench only, with the error's place in its
// arguments; the file name stays one argument, blanks and all.
TEST_F(HostAssemblerTest, EditorOpensAtTheErrorInTheWorkbenchOnly)
{
    struct Case {
        const char* name;
        int32_t programKind;
        bool runProgram;
        const wchar_t* program;
        bool started;
    };
    const Case cases[] = {
        {"workbench", 0, true, L"/usr/bin/editor", true},
        {"screensaver", kScreensaverProgramKind, true, L"/usr/bin/editor", false},
        {"switched off", 0, false, L"/usr/bin/editor", false},
        {"no program", 0, true, L"", false},
    };
    std::filesystem::create_directory(folder / "my sources");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::FakeProcessLauncher launcher;
        platform::SetProcessLauncher(&launcher);
        Settings& settings = GetSettings();
        settings.programKind = c.programKind;
        settings.AsmOnErrorRunProgram = c.runProgram;
        settings.AsmOnErrorProgramPath = c.program;
        settings.AsmOnErrorProgramArgs = "  --line=$(LINE)\t+$(COL)  $(PATH)$(LINE) ";
        EXPECT_EQ(LoadSource("my sources/bad.asm", "\tnop\n\tnop\n\tld a,(ix+300)\n"), LS_ASSEMBLER_ERROR);
        platform::SetProcessLauncher(nullptr);
        if (!c.started) {
            EXPECT_TRUE(launcher.requests.empty());
            continue;
        }
        ASSERT_EQ(launcher.requests.size(), 1u);
        const zude80::AssemblyResult& result = host->GetAssembler()->GetResult();
        EXPECT_EQ(launcher.requests[0].program, "/usr/bin/editor");
        const std::string path = LuaPath("my sources/bad.asm");
        EXPECT_EQ(launcher.requests[0].arguments,
                  (std::vector<std::string>{"--line=3", "+" + std::to_string(result.m_errorColumn), path + "3"}));
    }
}

TEST_F(HostAssemblerTest, ScriptAssemblyFailureOpensNoEditor)
{
    lumo::test::FakeProcessLauncher launcher;
    platform::SetProcessLauncher(&launcher);
    GetSettings().AsmOnErrorRunProgram = true;
    GetSettings().AsmOnErrorProgramPath = L"/usr/bin/editor";
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    EXPECT_EQ(AssembleText("\tldx\n"), LS_ASSEMBLER_ERROR);
    platform::SetProcessLauncher(nullptr);
    EXPECT_TRUE(launcher.requests.empty());
}

// A symbol file beside the source gives the debugger the program's names.
TEST_F(HostAssemblerTest, SymbolsBesideTheSourceAreLoaded)
{
    const std::string symbols = "here\t\tEQU 09000H\n";
    WriteFile("named.sym", std::vector<uint8_t>(symbols.begin(), symbols.end()));
    ASSERT_EQ(LoadSource("named.asm", "\torg 8000h\n\tret\n"), LS_OK);
    PagedAddress address;
    ASSERT_TRUE(host->GetSymbols().Lookup("here", address));
    EXPECT_EQ(address.address, 0x9000);
}

// The symbol file the assembly itself writes beside the source is read back at once,
// banked labels with their page.
TEST_F(HostAssemblerTest, OwnSymbolFileGivesTheDebuggerTheLabels)
{
    ASSERT_EQ(LoadSource("own.asm", "\tTARGET 128k\n\tSAVESYMBOLS\n\torg 8000h\nstart\tnop\n"
                                    "\tBANK 1\nbanked\tnop\n\tEND start\n"),
              LS_OK);
    ASSERT_TRUE(std::filesystem::exists(folder / "own.sym"));
    PagedAddress start;
    ASSERT_TRUE(host->GetSymbols().Lookup("start", start));
    EXPECT_EQ(start.address, 0x8000);
    PagedAddress banked;
    ASSERT_TRUE(host->GetSymbols().Lookup("banked", banked));
    EXPECT_EQ(banked.address, 0xC000);
    EXPECT_EQ(banked.ramPage, 1);
}

// The screensaver's assemblies read no file but their source and write none, whatever
// the caller asked for.
TEST_F(HostAssemblerTest, ScreensaverAssemblyReadsNoIncludedFiles)
{
    const std::string part = "\tnop\n";
    WriteFile("part.asm", std::vector<uint8_t>(part.begin(), part.end()));
    ASSERT_EQ(LoadSource("main.asm", "\tINCLUDE part.asm\n\tret\n"), LS_OK);
    EXPECT_FALSE(host->GetAssembler()->GetOptions().readOnly);

    GetSettings().programKind = kScreensaverProgramKind;
    EXPECT_EQ(LoadSource("main.asm", "\tINCLUDE part.asm\n\tret\n"), LS_ASSEMBLER_ERROR);
    EXPECT_TRUE(Logged("[ASM ] " + LuaPath("main.asm") + "(1) : INCLUDE: reading files is not allowed here"));
    ASSERT_EQ(LoadSource("main.asm", "\tret\n"), LS_OK);
    EXPECT_TRUE(host->GetAssembler()->GetOptions().readOnly);
}

} // namespace
