#include "host/LuaState.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include "foundation/FsPath.h"
#include "platform/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::TempFolder;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Ten times the watchdog's allowance: stopped early when the watchdog works, and still
// finished (rather than hanging the test run) when it does not.
constexpr const char* kLongLoop = "for i = 1, 50000000 do end";

// The process's clock stands still while it lives, so the sandbox's time allowance never
// runs out on a slow or busy machine: only what a test does moves it.
struct FrozenClock {
    FrozenClock() { platform::SetClock(&clock); }
    ~FrozenClock() { platform::SetClock(nullptr); }
    FrozenClock(const FrozenClock&) = delete;
    FrozenClock& operator=(const FrozenClock&) = delete;
    lumo::test::FakeClock clock;
};

int RunText(LuaState& lua, const std::string& text) { return lua.RunBuffer(text.data(), text.size()); }

std::wstring WriteScript(const TempFolder& folder, const std::string& name, const std::string& text)
{
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return platform::FromFsPath(path);
}

std::string GlobalText(LuaState& lua, const char* name)
{
    lua_getglobal(lua.State(), name);
    const char* text = lua_tostring(lua.State(), -1);
    std::string result = text ? text : "<nil>";
    lua_pop(lua.State(), 1);
    return result;
}

// Runs the script thread to its end, re-arming the watchdog before every resume when
// asked to, as the owners do after each sleep. Returns the final status.
int RunToEnd(LuaState& lua, const std::wstring& path, bool rearm)
{
    int status = lua.RunFile(path);
    while (status == LUA_YIELD) {
        if (rearm) lua.ArmWatchdog();
        status = lua.Resume();
    }
    return status;
}

TEST(LuaStateLibraries, SandboxKeepsOnlyHarmlessLibraries)
{
    struct Case {
        const char* global;
        bool inSandbox;
    };
    const Case cases[] = {
        {"print", false},    {"warn", true},     {"pcall", true},     {"error", true},     {"tostring", true},
        {"table", true},     {"string", true},   {"math", true},      {"io", false},
        {"os", false},       {"package", false}, {"coroutine", false}, {"utf8", false},
        {"debug", false},    {"require", false}, {"load", false},     {"loadfile", false},
        {"dofile", false},
    };
    LuaState sandboxed(true);
    LuaState full(false);
    ASSERT_NE(sandboxed.State(), nullptr);
    ASSERT_NE(full.State(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        EXPECT_EQ(lua_getglobal(sandboxed.State(), c.global) != LUA_TNIL, c.inSandbox);
        // The full state has every standard library; "loadstring" is gone from Lua 5.4.
        EXPECT_NE(lua_getglobal(full.State(), c.global), LUA_TNIL);
        lua_pop(sandboxed.State(), 1);
        lua_pop(full.State(), 1);
    }
    EXPECT_EQ(lua_gettop(sandboxed.State()), 0);
    EXPECT_EQ(lua_gettop(full.State()), 0);
}

// warn is Lua's with warnings off, which no control message turns on: it checks its
// arguments and writes nothing.
TEST(LuaStateLibraries, SandboxWarnWritesNothing)
{
    LogCapture log;
    LuaState lua(true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunText(lua, "warn('@on') warn('a', 'b') warn(1) warn('@off') done = 'yes'"), LUA_OK) << lua.LastError();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GlobalText(lua, "done"), "yes");
    EXPECT_EQ(RunText(lua, "warn({})"), LUA_ERRRUN);
    EXPECT_THAT(lua.LastError(), EndsWith("bad argument #1 to 'warn' (string expected, got table)"));
    EXPECT_EQ(RunText(lua, "warn()"), LUA_ERRRUN);
}

// Each chunk would take memory without bound; the sandbox refuses it past its limit
// with Lua's own error, and the state stays usable.
TEST(LuaStateMemory, SandboxRefusesMemoryPastItsLimit)
{
    const char* bombs[] = {
        "local s = string.rep('x', 1 << 30)",
        "local s = 'x' while true do s = s .. s end",
        "local t = {} for i = 1, 1e9 do t[i] = i end",
    };
    const FrozenClock frozen;
    for (const char* bomb : bombs) {
        SCOPED_TRACE(bomb);
        LogCapture log;
        LuaState lua(true);
        EXPECT_EQ(RunText(lua, bomb), LUA_ERRMEM);
        EXPECT_THAT(lua.LastError(), HasSubstr("not enough memory"));
        EXPECT_LE(lua.MemoryInUse(), LuaState::kSandboxMemoryLimit);
        // One line for the limit, one for the failed chunk.
        EXPECT_THAT(log.Texts(), ::testing::ElementsAre("[LUA5] Script refused memory: it may hold at most 32 MB",
                                                         "[LUA5] error executing buffer : not enough memory"));
        EXPECT_EQ(RunText(lua, "small = string.rep('y', 1000)"), LUA_OK);
        EXPECT_EQ(GlobalText(lua, "small").size(), 1000u);
    }
}

// A script chooses its error's text; its line in the log stays one line.
TEST(LuaStateErrors, ErrorTextCannotForgeLogLines)
{
    LogCapture log;
    LuaState lua(true);
    EXPECT_NE(RunText(lua, "error('x\\n[PKGS] Script loaded OK: \"y.lua\"', 0)"), LUA_OK);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_EQ(log.Texts().front(), "[LUA5] error executing buffer : x?[PKGS] Script loaded OK: \"y.lua\"");
}

// A script that fills the sandbox to a few bytes under its cap, then stores through a
// __newindex table that only a weak-valued metatable holds: the emergency collection of
// that store frees the table being grown (a use-after-free in Lua 5.4.4).
std::string WeakStoreAtTheCapScript()
{
    return "local cap = " + std::to_string(LuaState::kSandboxMemoryLimit) + R"(
local function room() return cap - collectgarbage("count") * 1024 end
local keep = {}
for i = 1, 256 do keep[i] = false end
local store = {}
-- A sandboxed script gives __mode only after setmetatable.
local weak = {}
local t = setmetatable({}, setmetatable({__newindex = store}, weak))
weak.__mode = "v"
local n = 0
local function fill(length) n = n + 1; keep[n] = string.rep("x", length) end
fill(100)
-- Long strings cost their length and 25 bytes; up to 1 KB string.rep needs no buffer
-- of its own, above that it holds twice the length for a moment.
for _ = 1, 256 do
  local want = room() - 8 - 25
  if want < 41 then break end
  fill(want <= 1024 and want or want // 3)
end
local left = room()
if left <= 0 or left >= 16 then error("not at the cap: " .. left .. " bytes left") end
store = nil
t[1] = 1
)";
}

// Faults of older Lua releases that a script could reach: with a release that has them
// fixed, each script ends with Lua's own error and the state stays usable. A row whose
// fix the build's Lua lacks is passed over, and the test says so.
TEST(LuaStateMemory, OlderReleasesCrashFormsFailCleanly)
{
    std::string chainedFields = "local a = {} a.b = a local x = a";
    for (int i = 0; i < 200'000; ++i) chainedFields += ".b";
    chainedFields += " + 1";
    struct Case {
        const char* name;
        std::string script;
        int fixedInRelease;  // as LUA_VERSION_RELEASE_NUM
        int status;
        const char* error;
    };
    const Case cases[] = {
        // Naming the operand recursed once per field (fixed in 5.4.7).
        {"200,000 chained fields in one expression", chainedFields, 50407, LUA_ERRRUN,
         "attempt to perform arithmetic on a table value (field 'b')"},
        // luaV_finishset did not anchor the table it stores into (fixed in 5.4.8).
        {"weak __newindex store at the memory cap", WeakStoreAtTheCapScript(), 50408, LUA_OK, ""},
    };
    const FrozenClock frozen;
    std::string passedOver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (LUA_VERSION_RELEASE_NUM < c.fixedInRelease) {
            passedOver += std::string(" \"") + c.name + "\"";
            continue;
        }
        LogCapture log;
        LuaState lua(true);
        EXPECT_EQ(RunText(lua, c.script), c.status) << lua.LastError();
        EXPECT_THAT(lua.LastError(), HasSubstr(c.error));
        EXPECT_EQ(RunText(lua, "after = 'usable'"), LUA_OK);
        EXPECT_EQ(GlobalText(lua, "after"), "usable");
    }
    if (!passedOver.empty()) GTEST_SKIP() << LUA_RELEASE " has the fault of" << passedOver;
}

TEST(LuaStateMemory, FullStateHasNoLimit)
{
    LuaState lua(false);
    EXPECT_EQ(RunText(lua, "big = #string.rep('x', 40 << 20)"), LUA_OK);
    EXPECT_EQ(GlobalText(lua, "big"), std::to_string(40 << 20));
    EXPECT_EQ(lua.MemoryInUse(), 0u);
}

// The collector's own work escapes the watchdog: a finalizer runs with the hooks off,
// and a forced collection of a large heap is one instruction. Scripts may read the
// collector but neither drive it nor register finalizers.
TEST(LuaStateLibraries, SandboxCollectorCannotBeDrivenOrGivenFinalizers)
{
    struct Case {
        const char* chunk;
        const char* error; // empty: the chunk runs
    };
    const Case cases[] = {
        {"assert(collectgarbage('count') > 0)", ""},
        {"assert(collectgarbage('isrunning'))", ""},
        {"assert(collectgarbage() == 0)", ""},
        {"assert(collectgarbage('step') == false)", ""},
        {"collectgarbage('stop')", "collectgarbage: option 'stop' is not available to scripts"},
        {"collectgarbage('incremental', 0, 0)", "collectgarbage: option 'incremental' is not available to scripts"},
        {"collectgarbage('generational')", "collectgarbage: option 'generational' is not available to scripts"},
        {"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
         "setmetatable: __gc metamethods are not available to scripts"},
        // A field that is there but false would still mark the table for finalizing.
        {"setmetatable({}, {__gc = false})", "setmetatable: __gc metamethods are not available to scripts"},
        // Added later, the field does not make the table finalizable.
        {"local mt = {} local t = setmetatable({}, mt) mt.__gc = function() end "
         "assert(getmetatable(t) == mt)", ""},
        // Weak-keyed tables cost the collector the square of their entries in one go.
        {"setmetatable({}, {__mode = 'k'})", "setmetatable: weak tables (__mode) are not available to scripts"},
        {"setmetatable({}, {__mode = 'v'})", "setmetatable: weak tables (__mode) are not available to scripts"},
        {"local t = setmetatable({}, {__index = function() return 7 end}) assert(t.x == 7)", ""},
        {"setmetatable({}, setmetatable({}, {__metatable = 1}))", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        LuaState sandboxed(true);
        const int status = RunText(sandboxed, c.chunk);
        if (*c.error == '\0') {
            EXPECT_EQ(status, LUA_OK) << sandboxed.LastError();
        } else {
            EXPECT_EQ(status, LUA_ERRRUN);
            EXPECT_THAT(sandboxed.LastError(), EndsWith(c.error));
        }
    }
    // The machine scripts' state keeps the whole collector.
    LuaState full(false);
    EXPECT_EQ(RunText(full, "collectgarbage('stop') collectgarbage('restart') "
                            "setmetatable({}, {__gc = function() end}) collectgarbage()"),
              LUA_OK);
}

TEST(LuaStateWatchdog, ScriptThatNeverYieldsIsStopped)
{
    TempFolder folder;
    LuaState lua(false);
    const int status = lua.RunFile(WriteScript(folder, "spin.lua", kLongLoop));
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
    EXPECT_FALSE(lua.IsRunning());
    EXPECT_EQ(lua.Thread(), nullptr);
    // The failure's text stays for the owner to read.
    EXPECT_EQ(lua.Resume(), LUA_ERRERR);
    EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
}

TEST(LuaStateWatchdog, CountdownRunsAcrossYieldsUnlessRearmed)
{
    // Well over the countdown in total, well under it between two yields.
    const std::string script = "for i = 1, 40 do for j = 1, 200000 do end coroutine.yield(i, 'ignored') end";
    struct Case {
        bool rearm;
        int status;
    };
    const Case cases[] = {{true, LUA_OK}, {false, LUA_ERRRUN}};
    TempFolder folder;
    const std::wstring path = WriteScript(folder, "busy.lua", script);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rearm);
        LuaState lua(false);
        EXPECT_EQ(RunToEnd(lua, path, c.rearm), c.status);
        if (c.status == LUA_OK) {
            EXPECT_EQ(lua.LastError(), "");
            EXPECT_EQ(lua_gettop(lua.Thread()), 0) << "yielded values must not pile up";
        } else {
            EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
        }
    }
}

TEST(LuaStateWatchdog, LoopingChunkOnMainStateIsStopped)
{
    LogCapture log;
    LuaState lua(false);
    EXPECT_EQ(RunText(lua, kLongLoop), LUA_ERRRUN);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_THAT(log.Texts()[0], StartsWith("[LUA5] error executing buffer : "));
    EXPECT_THAT(log.Texts()[0], EndsWith("Script not responding"));
    // The hook is gone again, so code the owners run later on the main state is not cut short.
    EXPECT_EQ(lua_gethook(lua.State()), nullptr);
    EXPECT_EQ(lua_gettop(lua.State()), 0);
}

// The clocks stand still unless a script moves them, as a slow C function would:
// spend(milliseconds) uses the script thread's processor, wait(milliseconds) lets time
// pass on the wall while the thread waits (for a busy processor or a slow disk), and
// load(milliseconds) spends processor time on the program's work for the script.
class LuaStateWatchdogClock : public ::testing::Test {
protected:
    static int Spend(lua_State* state)
    {
        platform::headless::PretendThreadCpu::Spend(luaL_checkinteger(state, 1) * 1'000'000);
        return 0;
    }
    static int Wait(lua_State* state)
    {
        static_cast<lumo::test::FakeClock*>(lua_touserdata(state, lua_upvalueindex(1)))
            ->AdvanceSteadyNanoseconds(luaL_checkinteger(state, 1) * 1'000'000);
        return 0;
    }
    static int Load(lua_State* state)
    {
        const LuaState::ProgramWork work(state);
        return Spend(state);
    }
    void RegisterClockFunctions(LuaState& lua)
    {
        lua_register(lua.State(), "spend", &Spend);
        lua_register(lua.State(), "load", &Load);
        lua_pushlightuserdata(lua.State(), &m_frozen.clock);
        lua_pushcclosure(lua.State(), &Wait, 1);
        lua_setglobal(lua.State(), "wait");
    }

    FrozenClock m_frozen;
};

// Once the watchdog fires, no pcall, xpcall, message handler or coroutine keeps the
// code running: it fails again at the next instruction until nothing is left to catch.
TEST_F(LuaStateWatchdogClock, CaughtWatchdogFiresAgainAtOnce)
{
    struct Case {
        const char* chunk;
        bool sandboxed;
    };
    const Case cases[] = {
        {"while true do pcall(function() while true do end end) end", true},
        {"while true do pcall(pcall, function() while true do end end) end", true},
        {"while true do xpcall(function() while true do end end, function(m) return m end) end", true},
        {"while true do xpcall(function() while true do end end, function() while true do end end) end", true},
        {"local t <close> = setmetatable({}, {__close = function() while true do end end}) while true do end", true},
        {"return pcall(function() while true do end end)", true},
        {"while true do pcall(function() while true do end end) end", false},
        {"while true do coroutine.resume(coroutine.create(function() while true do end end)) end", false},
        {"while true do pcall(coroutine.wrap(function() while true do end end)) end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        LuaState lua(c.sandboxed);
        EXPECT_EQ(RunText(lua, c.chunk), LUA_ERRRUN);
        EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
        EXPECT_EQ(lua_gethook(lua.State()), nullptr);
        // The next chunk is watched afresh.
        EXPECT_EQ(RunText(lua, "after = 1"), LUA_OK);
    }
}

// The sandbox's allowance is time: work the instruction count does not see (here a C
// function that takes a second) stops the script at the next look, whatever it catches.
TEST_F(LuaStateWatchdogClock, SandboxAllowanceIsTheScriptThreadsProcessorTime)
{
    LuaState lua(true);
    RegisterClockFunctions(lua);
    EXPECT_EQ(RunText(lua, "calls = 0 while true do pcall(function() calls = calls + 1 spend(1000) end) end"),
              LUA_ERRRUN);
    EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
    // Stopped at the first reading of the clock, after a few thousand instructions.
    EXPECT_LT(std::stoi(GlobalText(lua, "calls")), LuaState::kWatchdogClockInstructions);

    // Within the allowance the same work goes on; the machine scripts' state counts
    // instructions only.
    EXPECT_EQ(RunText(lua, "spend(200) done = 1"), LUA_OK);
    LuaState full(false);
    RegisterClockFunctions(full);
    EXPECT_EQ(RunText(full, "for i = 1, 20 do spend(1000) end"), LUA_OK);
}

// One instruction can take milliseconds of the thread's processor, as a copy and hash
// of a text of megabytes does; here a C metamethod spends 1 ms a call. The owner that
// waits for the step asks for a look at the time each time it polls it, or gives up on
// the code after ten calls: the code stops at the watchdog's next look, or right after
// the instruction when it allocates, not when the watchdog would read the clock by
// itself, thousands of instructions (seconds) later. An owner that interrupts the
// thread (here at every call, as a signal would) stops it right after the instruction,
// allocating or not.
TEST_F(LuaStateWatchdogClock, CostlyInstructionsStopSoonAfterTheirTime)
{
    constexpr int kAllowanceCalls = LuaState::kSandboxWatchdogNanoseconds / 1'000'000;
    constexpr int kCallsBeforeAbandonment = 10;
    struct Case {
        const char* name;
        bool allocates; // the metamethod makes a table
        bool abandons;   // the owner gives up on the code rather than asking for looks
        bool interrupts; // the owner interrupts the thread as well
        int mostCalls;
    };
    const Case cases[] = {
        {"look", false, false, false, kAllowanceCalls + LuaState::kWatchdogCheckInstructions},
        {"look, allocating", true, false, false, kAllowanceCalls},
        {"abandonment", false, true, false, kCallsBeforeAbandonment + LuaState::kWatchdogCheckInstructions},
        {"abandonment, allocating", true, true, false, kCallsBeforeAbandonment},
        {"interrupted look", false, false, true, kAllowanceCalls},
        {"interrupted abandonment", false, true, true, kCallsBeforeAbandonment},
    };
    // Upvalues: whether it allocates, whether it abandons, whether it interrupts.
    const lua_CFunction costly = [](lua_State* state) {
        LuaState& owner = LuaState::Owner(state);
        platform::headless::PretendThreadCpu::Spend(1'000'000);
        lua_getglobal(state, "calls");
        const lua_Integer callsBefore = lua_tointeger(state, -1);
        lua_pop(state, 1);
        if (!lua_toboolean(state, lua_upvalueindex(2))) {
            owner.CheckTimeSoon();
        } else if (callsBefore + 1 == kCallsBeforeAbandonment) {
            owner.Abandon();
        }
        if (lua_toboolean(state, lua_upvalueindex(3))) owner.LookAtNextInstruction();
        if (!lua_toboolean(state, lua_upvalueindex(1))) return 0;
        lua_newtable(state);
        return 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LuaState lua(true);
        lua_pushboolean(lua.State(), c.allocates);
        lua_pushboolean(lua.State(), c.abandons);
        lua_pushboolean(lua.State(), c.interrupts);
        lua_pushcclosure(lua.State(), costly, 3);
        lua_setglobal(lua.State(), "costly");
        EXPECT_EQ(RunText(lua, "local t = setmetatable({}, {__index = costly}) calls = 0 "
                               "while true do local _ = t.x calls = calls + 1 end"),
                  LUA_ERRRUN);
        EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
        EXPECT_LE(std::stoi(GlobalText(lua, "calls")), c.mostCalls);
    }
}

// A busy machine or a slow disk makes a script wait, and the program's own work for it
// (a load) has limits of its own: neither is the script's work.
TEST_F(LuaStateWatchdogClock, WaitingAndTheProgramsWorkAreNotTheScripts)
{
    struct Case {
        const char* chunk;
        int status;
    };
    const Case cases[] = {
        {"for i = 1, 1000 do wait(1000) end", LUA_OK},
        {"for i = 1, 100 do load(1000) end", LUA_OK},
        {"for i = 1, 100 do load(1000) spend(1) end", LUA_OK},
        {"load(1000) spend(300)", LUA_ERRRUN},
    };
    // Enough instructions after the chunk for the watchdog to look at the time.
    const std::string thenWork = " for i = 1, 3 * LuaStateWatchdogWork do end";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.chunk);
        LuaState lua(true);
        RegisterClockFunctions(lua);
        lua_pushinteger(lua.State(), LuaState::kWatchdogClockInstructions);
        lua_setglobal(lua.State(), "LuaStateWatchdogWork");
        EXPECT_EQ(RunText(lua, testCase.chunk + thenWork), testCase.status);
    }
}

// The program's work for a script may take kProgramWorkNanosecondsPerStep between two
// armings: a step of loads (here 700 ms each, asking first as LoadSnapshot does) makes
// as many as fit and is refused the rest; the next arming gives the whole share again.
TEST_F(LuaStateWatchdogClock, TheProgramsWorkHasAShareOfItsOwnPerStep)
{
    const lua_CFunction budgetedLoad = [](lua_State* state) {
        if (!LuaState::ProgramWorkLeft(state)) {
            lua_pushboolean(state, 0);
            return 1;
        }
        const LuaState::ProgramWork work(state);
        platform::headless::PretendThreadCpu::Spend(700'000'000);
        lua_pushboolean(state, 1);
        return 1;
    };
    LuaState lua(true);
    lua_register(lua.State(), "budgetedLoad", budgetedLoad);
    const int loadsInAShare = (LuaState::kProgramWorkNanosecondsPerStep + 700'000'000 - 1) / 700'000'000;
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(RunText(lua, "loads = 0 while budgetedLoad() do loads = loads + 1 end"), LUA_OK) << lua.LastError();
        EXPECT_EQ(GlobalText(lua, "loads"), std::to_string(loadsInAShare));
    }
}

// At the memory limit every allocation costs a full collection: the refusals count
// toward the allowance, so a script that catches them is stopped after a few.
TEST_F(LuaStateWatchdogClock, RefusedAllocationsCountTowardTheAllowance)
{
    LogCapture log;
    LuaState lua(true);
    EXPECT_EQ(RunText(lua, "local s = string.rep('x', 12 << 20) refusals = 0 "
                           "while true do if not pcall(table.concat, {s, s}) then refusals = refusals + 1 end end"),
              LUA_ERRRUN);
    EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
    // The pcall of the last refusal returns into code that fails at once.
    EXPECT_EQ(std::stoi(GlobalText(lua, "refusals")),
              LuaState::kWatchdogInstructions / LuaState::kRefusalInstructions - 1);
}

// Each of these would count to a huge number inside one C call, where no hook runs:
// the sandbox answers at once, and its functions still work within their bounds.
TEST_F(LuaStateWatchdogClock, GuardedFunctionsStopEndlessCounts)
{
    const std::string endless = "setmetatable({}, {__index = rawlen, __newindex = rawlen})";
    const std::string refused = "table functions: __len metamethods are not available to scripts";
    const std::string cases[][2] = {
        {"assert(string.rep('', 1 << 60) == '' and string.rep('', 5, '') == '' and string.rep('ab', 2, ',') == 'ab,ab')", ""},
        {"table.move({}, 1, 1 << 40, 1)", "too many elements for a script"},
        {"table.move({1, 2, 3}, 1, 3, 2) t = table.move({1, 2}, 1, 2, 1, {})", ""},
        {"table.concat({}, '', 1, 1 << 40)", "too many elements for a script"},
        {"table.unpack({}, 1, 1 << 40)", "too many elements for a script"},
        // A __len answers the guard and the function apart: one that says 10 to the first
        // reading and 2^62 to the second is refused before either counts.
        {"local n = 0 table.insert(setmetatable({}, {__len = function() n = n + 1 return n == 1 and 10 or 1 << 62 end, "
         "__index = rawget, __newindex = rawequal}), 1, 'x')", refused},
        {"table.insert(setmetatable({}, {__len = function() return 1 << 40 end}), 'x')", refused},
        {"table.remove(setmetatable({}, {__len = rawlen}))", refused},
        {"table.sort(setmetatable({}, {__len = rawlen}))", refused},
        {"table.concat(setmetatable({}, {__len = rawlen}))", refused},
        {"table.unpack(setmetatable({}, {__len = rawlen}))", refused},
        // The strings' metatable is the script's to change, and table functions take any
        // value that has these metamethods.
        {"local mt = getmetatable('') mt.__len = function() return 1 << 62 end mt.__newindex = rawequal "
         "table.insert('s', 'x')", refused},
        // Explicit bounds read no length.
        {"assert(table.concat(setmetatable({'a', 'b'}, {__len = rawlen}), '', 1, 2) == 'ab')", ""},
        {"local t = " + endless + " table.insert(t, 'x') table.remove(t) table.sort(t) table.concat(t)", ""},
        {"local t = {3, 1, 2} table.sort(t) table.insert(t, 4) table.remove(t, 1) "
         "assert(table.concat(t, ',') == '2,3,4' and select('#', table.unpack(t)) == 3)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        LuaState lua(true);
        if (c[1].empty()) {
            EXPECT_EQ(RunText(lua, c[0]), LUA_OK) << lua.LastError();
        } else {
            EXPECT_EQ(RunText(lua, c[0]), LUA_ERRRUN);
            EXPECT_THAT(lua.LastError(), EndsWith(c[1]));
        }
    }
}

// Work inside one C call is charged to the allowance before it is done: a loop of such
// calls is stopped after as many as the allowance pays for, although it runs few
// instructions of its own and the clock stands still.
TEST_F(LuaStateWatchdogClock, WorkInsideOneCallIsCharged)
{
    struct Case {
        const char* setup; // makes `t` or `s`
        const char* call;
        int mostCalls;     // the allowance divided by the call's charge
    };
    const Case cases[] = {
        // 2^16 elements through C metamethods: 2^16 x 17 x 2 comparisons.
        {"t = setmetatable({}, {__index = rawget, __newindex = rawset, __lt = rawget}) "
         "for i = 1, 1 << 16 do rawset(t, i, setmetatable({}, getmetatable(t))) end",
         "table.sort(t)", 2},
        {"t = {} for i = 1, 1 << 20 do t[i] = i end", "table.move(t, 1, #t, 1)", 4},
        {"t = {} for i = 1, 1 << 20 do t[i] = 'x' end", "table.concat(t)", 4},
        {"t = {} for i = 1, 1 << 19 do t[i] = 'x' end", "table.insert(t, 1, 'y') table.remove(t, 1)", 4},
        {"s = string.rep('b', 1 << 20)", "string.packsize(s)", 4},
        {"s = string.rep('x', 1 << 22)", "string.rep(s, 2)", 38},
        // Four texts of 4 MB: each comparison charges 2^16, and a sort of four makes at
        // least three.
        {"t = {} for i = 1, 4 do t[i] = string.rep('x', 1 << 22) end", "table.sort(t)", 25},
        // Texts of 4 MB made by a copy: 2^16 each.
        {"s = string.rep('x', 1 << 22)", "s:upper()", 76},
        {"s = string.rep('x', 1 << 22)", "s:lower()", 76},
        {"s = string.rep('x', 1 << 22)", "s:reverse()", 76},
        {"s = string.rep('x', 1 << 22)", "s:sub(1)", 76},
        {"s = string.rep('x', 1 << 22)", "string.format('%s', s)", 76},
        {"t = {string.rep('x', 1 << 21), string.rep('y', 1 << 21)}", "table.concat(t)", 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        LuaState lua(true);
        ASSERT_EQ(RunText(lua, c.setup), LUA_OK) << lua.LastError();
        EXPECT_EQ(RunText(lua, std::string("calls = 0 while true do ") + c.call + " calls = calls + 1 end"),
                  LUA_ERRRUN);
        EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
        EXPECT_LE(std::stoi(GlobalText(lua, "calls")), c.mostCalls);
        EXPECT_GE(std::stoi(GlobalText(lua, "calls")), 1);
    }
}

// Until the watchdog fires, xpcall is Lua's own: the handler sees the error, and the
// protected function may yield.
TEST_F(LuaStateWatchdogClock, XpcallKeepsItsHandlerAndYields)
{
    LuaState lua(false);
    EXPECT_EQ(RunText(lua, "local co = coroutine.wrap(function() return xpcall(function(a) coroutine.yield(a) "
                           "error('e', 0) end, function(m) return 'handled ' .. m end, 'arg') end) "
                           "first = co() ok, second = co() shown = first .. ' ' .. tostring(ok) .. ' ' .. second"),
              LUA_OK);
    EXPECT_EQ(GlobalText(lua, "shown"), "arg false handled e");
}

// A state its owner abandoned logs nothing: the owner has gone on and said why, and the
// logger may be gone by the time a long compile or chunk ends.
TEST(LuaStateBuffer, StatusAndLogLinesByOutcome)
{
    struct Case {
        const char* text;
        int status;
        std::vector<std::string> logLines;
    };
    const Case cases[] = {
        {"x = 1 + 2", LUA_OK, {}},
        {"x = = 1", LUA_ERRSYNTAX, {"[LUA5] error loading buffer : [string \"(buffer)\"]:1: unexpected symbol near '='"}},
        {"error('boom')", LUA_ERRRUN, {"[LUA5] error executing buffer : [string \"(buffer)\"]:1: boom"}},
        {"error('plain', 0)", LUA_ERRRUN, {"[LUA5] error executing buffer : plain"}},
        {"local s = string.rep('x', 1 << 30)", LUA_ERRMEM,
         {"[LUA5] Script refused memory: it may hold at most 32 MB", "[LUA5] error executing buffer : not enough memory"}},
    };
    const FrozenClock frozen;
    for (const Case& c : cases) {
        for (const bool abandoned : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (abandoned ? ", abandoned" : ""));
            LogCapture log;
            LuaState lua(true);
            if (abandoned) lua.Abandon();
            const int status = RunText(lua, c.text);
            // Abandoned code fails at its next charged step, whatever it would have done.
            if (!abandoned) {
                EXPECT_EQ(status, c.status);
            }
            EXPECT_EQ(log.Texts(), abandoned ? std::vector<std::string>{} : c.logLines);
            if (status == LUA_OK) {
                EXPECT_EQ(lua.LastError(), "");
            }
            EXPECT_EQ(lua_gettop(lua.State()), 0);
        }
    }
}

// An error's text is the script's choice and goes to the screen and the log: it is cut
// before it is copied, never inside a character.
TEST(LuaStateBuffer, ErrorTextIsCutBeforeItIsCopied)
{
    struct Case {
        const char* raise;
        size_t length;
    };
    const Case cases[] = {
        {"error(string.rep('e', 15 << 20), 0)", LuaState::kMaxErrorTextBytes},
        {"error(string.rep('\\u{20AC}', 1 << 20), 0)", LuaState::kMaxErrorTextBytes - LuaState::kMaxErrorTextBytes % 3},
        {"error(string.rep('e', 100) .. '\\0' .. string.rep('e', 1 << 20), 0)", 100},
    };
    LogCapture log;
    LuaState lua(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raise);
        EXPECT_EQ(RunText(lua, c.raise), LUA_ERRRUN);
        EXPECT_EQ(lua.LastError().size(), c.length);
        ASSERT_FALSE(log.Texts().empty());
        EXPECT_EQ(log.Texts().back().size(), std::string("[LUA5] error executing buffer : ").size() + c.length);
    }
}

TEST(LuaStateBuffer, ErrorValuesBecomeText)
{
    struct Case {
        const char* raise;
        const char* text;
    };
    const Case cases[] = {
        {"error('text', 0)", "text"},
        {"error(42)", "42"},
        {"error(2.0)", "2.0"},
        {"error(1.5)", "1.5"},
        {"error(nil)", "(error object is a nil value)"},
        {"error({})", "(error object is a table value)"},
        {"error(true)", "(error object is a boolean value)"},
    };
    LuaState lua(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raise);
        EXPECT_EQ(RunText(lua, c.raise), LUA_ERRRUN);
        EXPECT_EQ(lua.LastError(), c.text);
    }
}

TEST(LuaStateBuffer, PrecompiledChunksAreRefused)
{
    LogCapture log;
    LuaState lua(false);
    ASSERT_EQ(RunText(lua, "compiled = string.dump(function() ran = true end)"), LUA_OK);
    lua_getglobal(lua.State(), "compiled");
    size_t length = 0;
    const char* bytes = lua_tolstring(lua.State(), -1, &length);
    const std::string compiled(bytes, length);
    lua_pop(lua.State(), 1);

    EXPECT_EQ(lua.RunBuffer(compiled.data(), compiled.size()), LUA_ERRSYNTAX);
    EXPECT_THAT(lua.LastError(), HasSubstr("binary chunk"));

    TempFolder folder;
    EXPECT_EQ(lua.RunFile(WriteScript(folder, "compiled.luac", compiled)), LUA_ERRSYNTAX);
    EXPECT_THAT(lua.LastError(), HasSubstr("binary chunk"));
    EXPECT_EQ(GlobalText(lua, "ran"), "<nil>");
}

TEST(LuaStateThread, LifecycleOfTheScriptThread)
{
    TempFolder folder;
    LuaState lua(false);
    EXPECT_EQ(lua.Resume(), LUA_ERRERR) << "no thread yet";

    // Yields once, then ends.
    ASSERT_EQ(lua.RunFile(WriteScript(folder, "once.lua", "step = 1 coroutine.yield() step = 2")), LUA_YIELD);
    EXPECT_TRUE(lua.IsRunning());
    EXPECT_EQ(GlobalText(lua, "step"), "1");
    EXPECT_EQ(lua.Resume(), LUA_OK);
    EXPECT_EQ(GlobalText(lua, "step"), "2");
    EXPECT_FALSE(lua.IsRunning());
    EXPECT_NE(lua.Thread(), nullptr) << "an ended thread stays referenced";
    EXPECT_EQ(lua.Resume(), LUA_ERRERR);
    EXPECT_EQ(lua.LastError(), "");

    // A script that stops itself with an error.
    EXPECT_EQ(lua.RunFile(WriteScript(folder, "fail.lua", "error('gave up', 0)")), LUA_ERRRUN);
    EXPECT_EQ(lua.LastError(), "gave up");
    EXPECT_EQ(lua.Resume(), LUA_ERRERR);
    EXPECT_EQ(lua.LastError(), "gave up");
}

TEST(LuaStateThread, NewFileAbandonsRunningScriptEvenWhenItFailsToLoad)
{
    TempFolder folder;
    LuaState lua(false);
    ASSERT_EQ(lua.RunFile(WriteScript(folder, "waits.lua", "while true do coroutine.yield() end")), LUA_YIELD);

    EXPECT_EQ(lua.RunFile(WriteScript(folder, "broken.lua", "this is not lua")), LUA_ERRSYNTAX);
    EXPECT_FALSE(lua.IsRunning());
    EXPECT_EQ(lua.Thread(), nullptr);
    EXPECT_EQ(lua.Resume(), LUA_ERRERR);

    const std::wstring missing = platform::FromFsPath(folder / "missing.lua");
    EXPECT_EQ(lua.RunFile(missing), LUA_ERRFILE);
    EXPECT_THAT(lua.LastError(), StartsWith("cannot open "));
}

TEST(LuaStateThread, ScriptCannotResumeItself)
{
    // A C function that resumes the script thread from inside that thread, as a host
    // callback reached from a script might.
    auto resumeFromInside = [](lua_State* state) -> int {
        auto* lua = static_cast<LuaState*>(lua_touserdata(state, lua_upvalueindex(1)));
        lua_pushinteger(state, lua->Resume());
        return 1;
    };
    TempFolder folder;
    LuaState lua(false);
    lua_pushlightuserdata(lua.State(), &lua);
    lua_pushcclosure(lua.State(), resumeFromInside, 1);
    lua_setglobal(lua.State(), "resume_me");
    EXPECT_EQ(lua.RunFile(WriteScript(folder, "self.lua", "inner = resume_me()")), LUA_OK);
    EXPECT_EQ(GlobalText(lua, "inner"), "5");
}

TEST(LuaStateTables, IntegerConstantsAndGlobals)
{
    const IntegerConstant constants[] = {{"ok", 0}, {"far", -(int64_t{1} << 40)}, {"last", 37}, {nullptr, 0}};
    const IntegerConstant none[] = {{nullptr, 99}};
    LuaState lua(true);
    lua_newtable(lua.State());
    EXPECT_EQ(lua.AddIntegerConstants(none), 0);
    EXPECT_EQ(lua.AddIntegerConstants(constants), 3);
    lua_setglobal(lua.State(), "codes");
    EXPECT_EQ(lua_gettop(lua.State()), 0);

    EXPECT_EQ(RunText(lua, "sum = codes.ok + codes.far + codes.last  kind = math.type(codes.far)"), LUA_OK);
    EXPECT_EQ(GlobalText(lua, "sum"), std::to_string(-(int64_t{1} << 40) + 37));
    EXPECT_EQ(GlobalText(lua, "kind"), "integer");

    lua.ClearGlobal("codes");
    EXPECT_EQ(RunText(lua, "gone = tostring(codes == nil)"), LUA_OK);
    EXPECT_EQ(GlobalText(lua, "gone"), "true");
}

// Calls GetNamedParameters for a mandatory "path" and an optional "flag", and returns
// both texts; counts how many parameter vectors were destroyed, so a test can see that
// a Lua error unwinds this C++ frame.
int ReadParameters(lua_State* state)
{
    struct Counted {
        int& count;
        ~Counted() { ++count; }
    };
    Counted counted{*static_cast<int*>(lua_touserdata(state, lua_upvalueindex(1)))};
    std::vector<NamedParameter> parameters = {{"path", "", true}, {"flag", "", false}};
    LuaState::GetNamedParameters(state, parameters);
    lua_pushstring(state, parameters[0].value.c_str());
    lua_pushstring(state, parameters[1].value.c_str());
    return 2;
}

TEST(LuaStateNamedParameters, ReadsTextsAndRaisesForMissingOnes)
{
    struct Case {
        const char* arguments;
        const char* path;   // expected texts when the call succeeds
        const char* flag;
        const char* error;  // expected end of the error text, or null
    };
    const Case cases[] = {
        {"{path = 'a.z80', flag = true}", "a.z80", "true", nullptr},
        {"{path = 'a.z80', flag = false}", "a.z80", "false", nullptr},
        {"{path = 12, flag = 2.5}", "12", "2.5", nullptr},
        {"{path = 'x', other = 1, [true] = 2}", "x", "", nullptr},
        {"{path = 'x', flag = {}}", "x", "", nullptr},
        {"{path = 'a\\0b'}", "a", "", nullptr},
        {"{path = ''}", nullptr, nullptr, "Missing mandatory named parameter: path"},
        {"{Path = 'a.z80'}", nullptr, nullptr, "Missing mandatory named parameter: path"},
        {"", nullptr, nullptr, "Missing mandatory named parameter: path"},
        {"'a.z80'", nullptr, nullptr, "Missing mandatory named parameter: path"},
        // A number key is compared by its text, and the table is walked to its end.
        {"{'positional', path = 'a.z80', [2.5] = 1, flag = 'f'}", "a.z80", "f", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        LogCapture log;
        LuaState lua(true);
        int destroyed = 0;
        lua_pushlightuserdata(lua.State(), &destroyed);
        lua_pushcclosure(lua.State(), ReadParameters, 1);
        lua_setglobal(lua.State(), "read");
        const std::string call = std::string("p, f = read(0") + (*c.arguments ? ", " : "") + c.arguments + ")";
        const int status = RunText(lua, call);
        EXPECT_EQ(destroyed, 1);
        if (c.error == nullptr) {
            ASSERT_EQ(status, LUA_OK) << lua.LastError();
            EXPECT_EQ(GlobalText(lua, "p"), c.path);
            EXPECT_EQ(GlobalText(lua, "f"), c.flag);
        } else {
            EXPECT_EQ(status, LUA_ERRRUN);
            EXPECT_THAT(lua.LastError(), EndsWith(c.error));
            // The position of the calling script line comes first.
            EXPECT_THAT(lua.LastError(), StartsWith("[string \"(buffer)\"]:1: "));
        }
    }
}

} // namespace
