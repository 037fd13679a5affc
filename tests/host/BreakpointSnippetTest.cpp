// Breakpoints of a machine run by the host: conditions through the debugger's
// evaluator, snippets through a real Lua state, the watchdog on a snippet that never
// ends, and a snippet that tries to replace the machine running it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <lua.h>

#include "emulation/Breakpoint.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model
#include "host/LuaState.h"
#include "host/MachineHost.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/TestSeed.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::TestMachine;
using zude80::Z80ExecutionState;

class BreakpointSnippetTest : public lumo::test::SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        m_host = std::make_unique<MachineHost>(&m_input, lumo::test::TestSeed());
        m_host->SetSnippetLuaState(&m_lua);
        auto machine = std::make_unique<TestMachine>(m_host.get());
        machine->PowerOn();
        // 8000 ld a,$C9; ld ($9000),a; inc a; jr 8002
        machine->Load(0x8000, {0x3E, 0xC9, 0x32, 0x00, 0x90, 0x3C, 0x18, 0xFA});
        machine->Cpu().m_pc = 0x8000;
        m_machine = machine.get();
        ASSERT_TRUE(m_host->ReplaceMachine(std::move(machine)));
    }

    int32_t AddWriteBreakpoint(const std::string& condition, uint64_t snippet, const std::string& code)
    {
        if (snippet != 0) GetSettings().snippets.entries[snippet - 1].code = code;
        Breakpoint breakpoint;
        breakpoint.type = BreakpointType::kMemWrite;
        breakpoint.address = {0x9000, 0, PagedAddress::kNoPage};
        breakpoint.condition = condition;
        breakpoint.snippet = snippet;
        return m_machine->AddBreakpoint(breakpoint);
    }

    bool RunUntilStop()
    {
        m_machine->Cpu().m_exitRequested = 0;
        m_machine->ExecuteFor(2000);
        return m_machine->Cpu().m_exitReason == Z80ExecutionState::ExitRequested;
    }

    int64_t GlobalNumber(const char* name)
    {
        lua_getglobal(m_lua.State(), name);
        const int64_t value = lua_tointeger(m_lua.State(), -1);
        lua_pop(m_lua.State(), 1);
        return value;
    }

    const Breakpoint& First() const { return m_machine->GetBreakpoints().front(); }

    MachineInput m_input{};
    LuaState m_lua{false};
    std::unique_ptr<MachineHost> m_host;
    TestMachine* m_machine = nullptr;
};

TEST_F(BreakpointSnippetTest, ConditionSeesTheAccessBeingTested)
{
    // The write of $C9 comes first; later turns write $CA, $CB ...
    AddWriteBreakpoint("@rw == 0xCB && @addr >= 0x8000", 0, "");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(m_machine->GetLastAccessValue(), 0xCB);
    EXPECT_EQ(First().hitCount, 1u);
}

TEST_F(BreakpointSnippetTest, ConditionThatFailsNeverHits)
{
    AddWriteBreakpoint("1/0", 0, "");
    EXPECT_FALSE(RunUntilStop());
    EXPECT_EQ(First().hitCount, 0u);
}

TEST_F(BreakpointSnippetTest, SnippetRunsWithItsExpressionsExpanded)
{
    AddWriteBreakpoint("", 5, "seen = @rw; addr = @addr");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(GlobalNumber("seen"), 0xC9);
    EXPECT_EQ(GlobalNumber("addr"), 0x9000);
    EXPECT_TRUE(First().snippetEnabled);
    EXPECT_FALSE(m_host->IsSnippetRunning());
}

TEST_F(BreakpointSnippetTest, FailingSnippetIsLoggedAndDisabled)
{
    LogCapture log;
    const int32_t id = AddWriteBreakpoint("", 6, "error('at ' .. @addr)");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_FALSE(First().snippetEnabled);
    bool logged = false;
    for (const std::string& line : log.Texts()) {
        logged |= line == "[MACH] Error executing breakpoint #" + std::to_string(id) + " snippet #6: error('at ' .. @addr)";
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(log.Texts().back(), "[MACH]   Expanded command: error('at ' .. 36864)");
    // The breakpoint itself keeps stopping the machine.
    EXPECT_TRUE(RunUntilStop());
}

TEST_F(BreakpointSnippetTest, LoopingSnippetIsStoppedByTheWatchdog)
{
    LogCapture log;
    // Ten times the watchdog's allowance, so a broken watchdog fails rather than hangs.
    AddWriteBreakpoint("", 7, "for i = 1, 50000000 do end");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_FALSE(First().snippetEnabled);
    EXPECT_NE(m_lua.LastError().find("Script not responding"), std::string::npos) << m_lua.LastError();
    EXPECT_FALSE(m_host->IsSnippetRunning());
}

// A Lua function that asks the host for a new machine, as a script could.
int ReplaceMachineFromLua(lua_State* state)
{
    auto* host = static_cast<MachineHost*>(lua_touserdata(state, lua_upvalueindex(1)));
    auto machine = std::make_unique<TestMachine>(host);
    lua_pushboolean(state, host->ReplaceMachine(std::move(machine)) ? 1 : 0);
    return 1;
}

TEST_F(BreakpointSnippetTest, SnippetCannotReplaceTheMachineRunningIt)
{
    LogCapture log;
    lua_pushlightuserdata(m_lua.State(), m_host.get());
    lua_pushcclosure(m_lua.State(), ReplaceMachineFromLua, 1);
    lua_setglobal(m_lua.State(), "replace_machine");
    AddWriteBreakpoint("", 8, "replaced = replace_machine() and 1 or 0");

    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(GlobalNumber("replaced"), 0);
    EXPECT_EQ(m_host->GetMachine(), m_machine);
    EXPECT_EQ(log.Texts().front(), "[HOST] A machine creation has been prevented - probably an attempt to change the "
                                   "current machine in a snippet run by a breakpoint");
    // Outside a snippet the host replaces it as usual.
    EXPECT_TRUE(m_host->ReplaceMachine(nullptr));
}

TEST_F(BreakpointSnippetTest, WithoutALuaStateSnippetsFailAndAreDisabled)
{
    m_host->SetSnippetLuaState(nullptr);
    AddWriteBreakpoint("", 9, "x = 1");
    ASSERT_TRUE(RunUntilStop());
    EXPECT_FALSE(First().snippetEnabled);
}

} // namespace
