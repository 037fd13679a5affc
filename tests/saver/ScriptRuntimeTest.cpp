#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "database/ArchiveScanWatch.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "host/ScriptArchive.h"
#include "saver/PackageManager.h"
#include "platform/Clock.h"
#include "platform/headless/PretendThreadCpu.h"
#include "saver/SaverLuaInterface.h"
#include "saver/ScriptThread.h"

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;

// `count` snapshots of one byte in the base folder's Snapshots, for an archive to scan.
void MakeSnapshots(const std::filesystem::path& base, int count)
{
    std::filesystem::create_directories(base / "Snapshots");
    for (int file = 0; file < count; ++file) {
        std::ofstream(base / "Snapshots" / ("game" + std::to_string(file) + ".z80")) << 'x';
    }
}

// The settings file of the base folder, opened as the program opens it.
void OpenSettingsFile(Database& database, const std::filesystem::path& base)
{
    database.SetMode(Database::kModeFile);
    database.Open(platform::FromFsPath(base / "LumoScrive.sqlite"));
}

TEST_F(ScriptsFolderTest, RuntimeStartsAndStopsWithTwoLinesEach)
{
    m_log.Clear();
    SaverLuaInterface runtime(&m_services);
    runtime.Stop();
    EXPECT_TRUE(m_log.Texts().empty());

    runtime.Start(false);
    runtime.Start(false); // a state is held: nothing happens
    EXPECT_EQ(m_log.Texts(),
              (std::vector<std::string>{"[LuaI]Firing up " LUA_RELEASE, "[LuaI]Lua fired up and functions registered"}));
    lua_State* state = runtime.GetState()->State();
    EXPECT_NE(runtime.GetState()->Thread(), nullptr);
    ASSERT_EQ(lua_getglobal(state, "lums"), LUA_TTABLE);
    EXPECT_EQ(lua_getfield(state, -1, "Error"), LUA_TTABLE);
    lua_pop(state, 2);
    // The module is also a loaded module of that name.
    ASSERT_EQ(lua_getfield(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE), LUA_TTABLE);
    EXPECT_EQ(lua_getfield(state, -1, "lums"), LUA_TTABLE);
    lua_pop(state, 2);

    m_log.Clear();
    runtime.Stop();
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[LuaI]Shutting down Lua", "[LuaI]Lua shut down OK"}));
    EXPECT_EQ(runtime.GetState(), nullptr);

    runtime.Start(true);
    state = runtime.GetState()->State();
    EXPECT_EQ(runtime.GetState()->Thread(), nullptr);
    EXPECT_EQ(lua_getglobal(state, "lums"), LUA_TNIL);
    lua_pop(state, 1);
}

// A step is judged by the processor time its thread spends as the script's own: work
// of the program's for it (a load) is left out, and the saver's thread answers its
// messages until the step ends or has spent too much. The clock's processor time is
// pretend time, which the steps spend.
TEST_F(ScriptsFolderTest, StepsAreJudgedByTheirOwnProcessorTime)
{
    struct Case {
        const char* name;
        bool programWork;
        int64_t spentNanoseconds;
        bool abandoned;
    };
    const int64_t deadline = std::chrono::nanoseconds(SaverLuaInterface::kStandingClockStepCpuDeadline).count();
    const Case cases[] = {
        {"within its share", false, deadline / 2, false},
        {"past its share", false, deadline + 1, true},
        {"a load past the share", true, 10 * deadline, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        SaverLuaInterface runtime(&m_services);
        runtime.Start(true);
        const std::optional<int> status = runtime.RunStep([&c, this](LuaState& lua) {
            if (c.programWork) {
                const LuaState::ProgramWork work(lua.State());
                platform::headless::PretendThreadCpu::Spend(c.spentNanoseconds);
            } else {
                platform::headless::PretendThreadCpu::Spend(c.spentNanoseconds);
            }
            // The step lasts until the saver's thread has looked at it after the spending
            // (the second answer from now comes after a look that began later) or has
            // given up on it.
            const int answered = m_services.answersWhileScriptRuns;
            while (m_services.answersWhileScriptRuns < answered + 2 && !lua.IsAbandoned()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return LUA_OK;
        });
        EXPECT_EQ(status.has_value(), !c.abandoned);
        EXPECT_EQ(runtime.TakeAbandonment(), c.abandoned);
        runtime.Stop();
    }
    while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A step whose single instructions each take long and allocate nothing (as comparing two
// texts of megabytes does): here a C function that spends 100 ms of the thread's
// processor a call and returns only once the saver's thread has looked at the step
// twice since. Once the step has used the watchdog's allowance, the saver's thread
// interrupts it, and it fails at its next instruction: not at the watchdog's next look,
// a count of such instructions later, nor when the saver gives up on the step. So too
// when the thread that starts the runtime blocks the interruption's signal, as a
// parent's mask blocks it in the whole program: the script thread inherits the block.
TEST_F(ScriptsFolderTest, AStepOfCostlyInstructionsEndsWithinOneOfThemPastItsTime)
{
    constexpr int64_t kCallNanoseconds = 100'000'000;
    const lua_CFunction costly = [](lua_State* state) {
        const auto& services = *static_cast<FakeScriptServices*>(lua_touserdata(state, lua_upvalueindex(1)));
        platform::headless::PretendThreadCpu::Spend(kCallNanoseconds);
        const int answered = services.answersWhileScriptRuns;
        while (services.answersWhileScriptRuns < answered + 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // An interruption sent before the second answer has reached the thread once it
        // has been in the system again.
        std::this_thread::yield();
        lua_getglobal(state, "calls");
        lua_pushinteger(state, lua_tointeger(state, -1) + 1);
        lua_setglobal(state, "calls");
        return 0;
    };
    for (const bool signalBlocked : {false, true}) {
        SCOPED_TRACE(signalBlocked ? "SIGURG blocked where the runtime starts" : "nothing blocked");
        SaverLuaInterface runtime(&m_services);
        sigset_t interruptSignal;
        sigemptyset(&interruptSignal);
        sigaddset(&interruptSignal, SIGURG);
        sigset_t startersMask;
        pthread_sigmask(signalBlocked ? SIG_BLOCK : SIG_UNBLOCK, &interruptSignal, &startersMask);
        runtime.Start(false);
        pthread_sigmask(SIG_SETMASK, &startersMask, nullptr);
        LuaState& lua = *runtime.GetState();
        lua_pushlightuserdata(lua.State(), &m_services);
        lua_pushcclosure(lua.State(), costly, 1);
        lua_setglobal(lua.State(), "costly");
        ASSERT_EQ(luaL_loadstring(lua.Thread(), "calls = 0 while true do costly() end"), LUA_OK);

        const std::optional<int> status = runtime.RunStep([](LuaState& state) {
            state.ArmWatchdog();
            return state.Resume();
        });
        ASSERT_TRUE(status.has_value()) << "abandoned";
        EXPECT_EQ(*status, LUA_ERRRUN);
        EXPECT_THAT(lua.LastError(), EndsWith("Script not responding"));
        lua_getglobal(lua.State(), "calls");
        EXPECT_EQ(lua_tointeger(lua.State(), -1),
                  (LuaState::kSandboxWatchdogNanoseconds + kCallNanoseconds - 1) / kCallNanoseconds);
        lua_pop(lua.State(), 1);
        runtime.Stop();
    }
}

// A saver that ends while a step runs does not wait for it.
TEST_F(ScriptsFolderTest, AStepIsLeftRunningWhenTheSaverEnds)
{
    SaverLuaInterface runtime(&m_services);
    runtime.Start(true);
    std::atomic<bool> release = false;
    m_services.ending = false;
    const std::optional<int> status = runtime.RunStep([&](LuaState&) {
        m_services.ending = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return LUA_OK;
    });
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(runtime.GetState(), nullptr);
    EXPECT_THAT(m_log.Texts(), Contains("[LuaI]Script abandoned: the saver ends while it runs"));
    release = true;
    while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A call of a script that the saver's end abandoned (here one that holds the world as
// every saver function does, until the test lets it go) keeps the world until it ends:
// a bounded wait for it gives up while the call runs on, and has the world as soon as it
// has ended, however long the bound.
TEST_F(ScriptsFolderTest, AnAbandonedCallIsWaitedForUntilItEndsOrTheBoundPasses)
{
    // Time passes while the saver waits, as in the program.
    platform::SetClock(nullptr);
    SaverLuaInterface runtime(&m_services);
    runtime.Start(true);
    std::atomic<bool> release = false;
    const std::optional<int> status = runtime.RunStep([&](LuaState&) {
        const std::lock_guard<ScriptWorldLock> world(ScriptThread::WorldLock());
        m_services.ending = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return LUA_OK;
    });
    ASSERT_FALSE(status.has_value());
    EXPECT_FALSE(runtime.WorldIsFree());
    EXPECT_FALSE(runtime.WaitForWorld(std::chrono::milliseconds(20)));
    release = true;
    EXPECT_TRUE(runtime.WaitForWorld(std::chrono::minutes(5)));
    EXPECT_TRUE(runtime.WorldIsFree());
    while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The saver ends while a script's call builds the archive (here at the build's third
// reading of its clock, some way into the walk): the step is abandoned, and the walk
// stops at its next entry, writes nothing and lets the connection go, so that the end
// finds the database free; the archive stays as it was, for the next start to build.
TEST_F(ScriptsFolderTest, TheSaversEndStopsAnArchiveBuildAtItsNextEntry)
{
    MakeSnapshots(m_base.Path(), 3 * ArchiveScanWatch::kEntriesPerClockReading);
    Database database;
    OpenSettingsFile(database, m_base.Path());
    SaverLuaInterface runtime(&m_services);
    runtime.Start(false);
    const LuaState& script = *runtime.GetState();
    int readings = 0;
    database.SetScanClock([this, &script, &readings] {
        if (++readings == 3) {
            m_services.ending = true;
            while (!script.IsAbandoned()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return int64_t{0};
    });
    m_log.Clear();
    const std::optional<int> status = runtime.RunStep([&database](LuaState& lua) {
        ReadyArchiveForScript(lua.State(), database);
        return LUA_OK;
    });
    EXPECT_FALSE(status.has_value());
    while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    EXPECT_EQ(readings, 3);
    EXPECT_FALSE(database.IsArchiveReady());
    EXPECT_EQ(database.CountArchiveFiles(), 0);
    EXPECT_FALSE(database.GetConnection().InTransaction());
    EXPECT_THAT(m_log.Texts(), Contains("[QRB3] Scan given up before its end: the archive stays as it was"));
}

// A clock on which time passes while the saver waits, as in the program, but stands where
// the test puts it; processor time is pretend time, which nothing here spends.
class WaitingClock final : public platform::Clock {
public:
    int64_t SteadyNanoseconds() override { return m_steady.load(); }
    int64_t UtcMicroseconds() override { return 0; }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    int64_t CallingThreadCpuNanoseconds() override
    {
        return platform::headless::PretendThreadCpu::CallingThreadNanoseconds();
    }
    std::unique_ptr<platform::ThreadCpu> WatchCallingThread() override
    {
        return platform::headless::PretendThreadCpu::WatchCallingThread();
    }
    void Advance(std::chrono::nanoseconds time) { m_steady.fetch_add(time.count()); }

private:
    std::atomic<int64_t> m_steady = 0;
};

// A step on a busy machine: twice the step's wall ceiling passes while the archive's scan
// runs for a script's call (at the scan's third reading of its clock), or while the
// script's own code runs. The saver's thread looks at the step twice meanwhile. The scan
// is the program's work, with bounds of its own: its time on the wall clock is not the
// step's, and the archive keeps every file it found; the script's own code is abandoned.
TEST_F(ScriptsFolderTest, TheStepsWallCeilingLeavesTheArchivesScanOut)
{
    constexpr int kFiles = 3 * ArchiveScanWatch::kEntriesPerClockReading;
    MakeSnapshots(m_base.Path(), kFiles);
    struct Case {
        const char* name;
        bool inTheScan;
    };
    const Case cases[] = {{"while the scan runs", true}, {"while the script's code runs", false}};
    WaitingClock clock;
    platform::SetClock(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_base / "LumoScrive.sqlite");
        Database database;
        OpenSettingsFile(database, m_base.Path());
        SaverLuaInterface runtime(&m_services);
        runtime.Start(false);
        const LuaState& script = *runtime.GetState();
        // Past the ceiling, and on until the saver's thread has looked at the step twice
        // since (or given up on it).
        const auto passTheCeiling = [this, &clock, &script] {
            clock.Advance(2 * SaverLuaInterface::kStepWallCeiling);
            const int answered = m_services.answersWhileScriptRuns;
            while (m_services.answersWhileScriptRuns < answered + 2 && !script.IsAbandoned()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        int readings = 0;
        database.SetScanClock([&c, &readings, &passTheCeiling] {
            if (++readings == 3 && c.inTheScan) passTheCeiling();
            return int64_t{0};
        });
        m_log.Clear();
        const std::optional<int> status = runtime.RunStep([&c, &database, &passTheCeiling](LuaState& lua) {
            ReadyArchiveForScript(lua.State(), database);
            if (!c.inTheScan) passTheCeiling();
            return LUA_OK;
        });
        EXPECT_EQ(status.has_value(), c.inTheScan);
        EXPECT_EQ(runtime.TakeAbandonment(), !c.inTheScan);
        while (ScriptThread::AbandonedCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(database.IsArchiveReady());
        EXPECT_EQ(database.AvailableFiles(), kFiles);
        EXPECT_EQ(database.CountArchiveFiles(), kFiles);
        if (!c.inTheScan) {
            const std::string abandoned = "[LuaI]Script abandoned: one step has not ended in " +
                                          std::to_string(SaverLuaInterface::kStepWallCeiling.count()) + " s";
            EXPECT_THAT(m_log.Texts(), Contains(abandoned));
        }
        runtime.Stop();
    }
    platform::SetClock(&m_clock);
}

// One script played by a package manager, frame by frame, with its global `ticks`.
class RuntimeTest : public ScriptsFolderTest {
protected:
    void Play(const std::string& body)
    {
        GetSettings().PlayMode = 0;
        WriteScript("A.lua", PackageScript("name = 'A'", body));
        m_packages = std::make_unique<PackageManager>(m_services);
        m_packages->BuildScriptList();
        ASSERT_EQ(m_packages->GetScriptList().size(), 1u);
        m_packages->BuildPlaylist();
        Frame(0);
    }

    void Frame(float seconds)
    {
        m_services.now = seconds;
        m_packages->Update();
        m_packages->GetRuntime().Resume();
    }

    lua_Integer Global(const char* name)
    {
        LuaState* lua = m_packages->GetRuntime().GetState();
        if (lua == nullptr) return -1;
        lua_getglobal(lua->State(), name);
        const lua_Integer value = lua_tointeger(lua->State(), -1);
        lua_pop(lua->State(), 1);
        return value;
    }

    bool Failed() const { return m_packages->GetScriptList()[0].failed; }

    std::unique_ptr<PackageManager> m_packages;
};

TEST_F(RuntimeTest, SleepResumesAtTheFirstFrameAtOrAfterItsTime)
{
    Play("ticks = 0 while true do ticks = ticks + 1 lums.Sleep(2) end");
    std::vector<int> tickFrames = {0};
    lua_Integer ticks = Global("ticks");
    EXPECT_EQ(ticks, 1);
    for (int frame = 1; frame <= 25; ++frame) {
        Frame(static_cast<float>(frame) * 0.3f);
        if (Global("ticks") != ticks) tickFrames.push_back(frame);
        ticks = Global("ticks");
    }
    // 2.0 s falls due at 2.1, 4.1 at 4.2, 6.2 at 6.3.
    EXPECT_EQ(tickFrames, (std::vector<int>{0, 7, 14, 21}));
    EXPECT_TRUE(m_services.texts.empty());
}

// Each resume restarts the watchdog's count: work below the limit between two sleeps
// goes on however long the script runs in all.
TEST_F(RuntimeTest, WatchdogCountsFromEachResume)
{
    Play("local x = 0 for i = 1, 1500000 do x = x + i end lums.Sleep(1) "
         "for i = 1, 1500000 do x = x + i end lums.Sleep(1) done = 1");
    Frame(1);
    Frame(2);
    EXPECT_EQ(Global("done"), 1);
    EXPECT_FALSE(Failed());
}

TEST_F(RuntimeTest, WatchdogStopsALoopWithoutSleep)
{
    Play("lums.Sleep(1)\nwhile true do end");
    Frame(1);
    EXPECT_TRUE(Failed());
    EXPECT_EQ(m_packages->GetCurrentPosition(), PackageManager::kNoScript);
    ASSERT_EQ(m_services.texts.size(), 1u);
    const TimedText& text = m_services.texts[0];
    EXPECT_EQ(text.text, "[string \"(buffer)\"]:4: Script not responding");
    EXPECT_EQ(text.x, 64.0f);
    EXPECT_EQ(text.y, 200.0f);
    EXPECT_EQ(text.seconds, 20.0f);
    EXPECT_EQ(text.colour, 0xFFFF0000u);
    EXPECT_THAT(m_log.Texts(), Contains("[LuaI]Lua error while running script: [string \"(buffer)\"]:4: Script not "
                                        "responding"));
}

// A package that logs and hands over at once is started again at every frame: its
// starts share the second's budget of lines, so it cannot grow the log without bound.
TEST_F(RuntimeTest, ScriptsStartedAgainShareTheSecondsLines)
{
    Play("for i = 1, 15 do lums.Log('line') end lums.NextScript()");
    for (int frame = 1; frame < 10; ++frame) {
        m_clock.AdvanceSteadyNanoseconds(100'000'000);
        Frame(0.1f * static_cast<float>(frame));
    }
    const auto count = [this](const std::string& line) {
        const std::vector<std::string> log = m_log.Texts();
        return std::count(log.begin(), log.end(), line);
    };
    EXPECT_EQ(count("[LuaI]line"), SaverLuaInterface::kMaxLogLinesPerSecond);
    EXPECT_EQ(count("[LuaI]Script log lines dropped: more than 20 a second"), 1);
    m_clock.AdvanceSteadyNanoseconds(100'000'000);
    Frame(1.0f);
    EXPECT_EQ(count("[LuaI]line"), SaverLuaInterface::kMaxLogLinesPerSecond + 15);
}

TEST_F(RuntimeTest, LoopAtTheFirstResumeIsStoppedAsWell)
{
    Play("while true do end");
    EXPECT_TRUE(Failed());
    ASSERT_EQ(m_services.texts.size(), 1u);
    EXPECT_THAT(m_services.texts[0].text, EndsWith("Script not responding"));
}

// Error values without a text still end the script as failed, with a text that says so.
TEST_F(RuntimeTest, ErrorValuesOfAnyTypeEndTheScript)
{
    Play("lums.Sleep(1) error(42) ");
    Frame(1);
    EXPECT_TRUE(Failed());
    m_packages->GetScriptList()[0].failed = false;
    WriteScript("A.lua", PackageScript("name = 'A'", "lums.Sleep(1) error({})"));
    Frame(2);
    Frame(3);
    EXPECT_TRUE(Failed());
    ASSERT_EQ(m_services.texts.size(), 2u);
    EXPECT_EQ(m_services.texts[0].text, "42");
    EXPECT_EQ(m_services.texts[1].text, "(error object is a table value)");
}

TEST_F(RuntimeTest, PlayModeHoldsADueResume)
{
    Play("ticks = 0 while true do ticks = ticks + 1 lums.Sleep(1) end");
    m_services.paused = true;
    Frame(5);
    EXPECT_EQ(Global("ticks"), 1);
    m_services.paused = false;
    Frame(5.01f);
    EXPECT_EQ(Global("ticks"), 2);
    EXPECT_EQ(m_packages->GetRuntime().GetResumeTime(), 6.01f);
}

// A sleep asked for at a script's top level fails there; nothing is resumed later.
TEST_F(RuntimeTest, SleepOutsideTheCoroutineResumesNothing)
{
    Play("ticks = 1 lums.Sleep(1)");
    WriteScript("top.lua", "lums.Sleep(1)\n" + PackageScript(""));
    ScriptEntry entry;
    entry.path = L"top.lua";
    EXPECT_FALSE(m_packages->LoadScript(entry, false));
    Frame(2);
    EXPECT_TRUE(m_services.texts.empty());
    EXPECT_FALSE(m_packages->GetRuntime().IsResumePending());
}

int FailWithUsageError(lua_State* state) { RaiseScriptError(state, "bad argument"); }

// The saver's functions report their usage errors through RaiseScriptError: the text
// names the script, and its entry is failed before the error unwinds.
TEST_F(RuntimeTest, ScriptErrorNamesTheScriptAndFailsItsEntry)
{
    Play("lums.Sleep(1)");
    lua_State* state = m_packages->GetRuntime().GetState()->State();
    lua_pushcfunction(state, FailWithUsageError);
    ASSERT_EQ(lua_pcall(state, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(state, -1), "Error in A.lua : bad argument");
    lua_pop(state, 1);
    EXPECT_TRUE(Failed());
    EXPECT_EQ(GetCurrentScriptPath(), L"");
}

// A memory failure of the C++ library inside a saver function ends the script as failed
// with Lua's own text for it, never with whatever value was on the stack.
TEST_F(RuntimeTest, MemoryFailureInsideASaverFunctionFailsTheScript)
{
    Play("lums.Sleep(1) lums.Sleep(1)");
    m_services.now = 1;
    m_packages->Update();
    m_services.timeReadsBeforeFailure = 1; // the resume's own read passes, the sleep's fails
    m_packages->GetRuntime().Resume();
    EXPECT_TRUE(Failed());
    ASSERT_EQ(m_services.texts.size(), 1u);
    EXPECT_EQ(m_services.texts[0].text, "not enough memory");
    EXPECT_THAT(m_log.Texts(), Contains("[LuaI]Lua error while running script: not enough memory"));
}

TEST_F(ScriptsFolderTest, RuntimeWithoutServicesKeepsTimeAtZero)
{
    SaverLuaInterface runtime;
    runtime.ScheduleResume(1.5f);
    EXPECT_TRUE(runtime.IsResumePending());
    EXPECT_EQ(runtime.GetResumeTime(), 1.5f);
    runtime.ShowMessage("nowhere");
    runtime.Resume(); // not due, and no state
    EXPECT_TRUE(runtime.IsResumePending());
}

} // namespace
} // namespace lumo::test
