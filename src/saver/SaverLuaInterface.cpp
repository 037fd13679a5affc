#include "saver/SaverLuaInterface.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

#include <lauxlib.h>
#include <lua.h>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaFamilies.h"
#include "saver/SaverLuaFunctions.h"
#include "saver/SaverScriptServices.h"
#include "saver/ScriptThread.h"
#include "platform/Clock.h"

namespace {

constexpr float kScriptMessageX = 64;
constexpr float kScriptMessageY = 200;
constexpr float kScriptMessageSeconds = 20;
constexpr uint32_t kScriptMessageColour = 0xFFFF0000;

// The runtime's lines carry their tag without a blank, as they always have.
void LogSaverRuntime(const std::string& text) { LogSaverLine("[LuaI]" + text); }

// The steady clock in seconds, which a script's thread may read while the saver's thread
// runs.
double SteadySeconds() { return static_cast<double>(platform::GetClock().SteadyNanoseconds()) / 1e9; }

// Whether `budget` takes one more line at `now`; the first line it refuses in a second is
// `dropped`, which says so whatever other budget is spent.
bool TakeLine(LineBudget& budget, double now, const std::string& dropped)
{
    const LineBudget::Verdict verdict = budget.Take(now);
    if (verdict == LineBudget::Verdict::DropFirst) GetLogger()->Write(0, dropped, LogLineKind::Bounded);
    return verdict == LineBudget::Verdict::Write;
}

// Once the script was abandoned, no repeatable line of its calls is written. Until then
// those lines take from a budget of their own, far above what an honest package's calls
// write (a load's lines): a package that loops over refused loads cannot grow the log
// without bound. Bounded lines pass: the program's lines written once (a long row of the
// archive named) are never lost, and the lines the script writes itself have been taken
// from its own budget, where they are written.
class ScriptCallLines final : public LogLineFilter {
public:
    explicit ScriptCallLines(lua_State* state) : m_state(state) {}
    bool AllowLine() override
    {
        if (LuaState::Owner(m_state).IsAbandoned()) return false;
        SaverLuaInterface* runtime = GetSaverLuaInterface();
        return runtime == nullptr || runtime->AllowCallLine();
    }

private:
    lua_State* m_state;
};

// Calls the saver function that is upvalue 1 (a function of `lums`, or print's line),
// charging the call to the script's allowance first. A memory failure inside it (the
// C++ library's, not Lua's) would otherwise reach Lua as an error of no known kind with
// whatever value is on the stack: it ends the script as failed with Lua's own text for
// it.
int CallSaverFunction(lua_State* state)
{
    const lua_CFunction function = lua_tocfunction(state, lua_upvalueindex(1));
    // The call runs on the script's thread and reaches what the saver's thread uses.
    std::unique_lock<ScriptWorldLock> world(ScriptThread::WorldLock());
    if (LuaState::Owner(state).IsAbandoned()) {
        world.unlock();
        return luaL_error(state, "Script abandoned");
    }
    ScriptCallLines lines(state);
    const ScopedLogLineFilter lineFilter(lines);
    LuaState::ChargeWork(state, saverlums::kChargePerCall);
    try {
        return function(state);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    EndCurrentScript(true);
    lua_pushliteral(state, "not enough memory");
    return lua_error(state);
}

void PushSaverFunction(lua_State* state, lua_CFunction function)
{
    lua_pushcfunction(state, function);
    lua_pushcclosure(state, &CallSaverFunction, 1);
}

// print converts its arguments as Lua's own does, outside the world lock (a __tostring
// of the script's is script code); the line goes through the wrapper.
void RegisterPrint(lua_State* state)
{
    PushSaverFunction(state, &saverlums::PrintLine);
    lua_pushcclosure(state, &saverlums::Print, 1);
    lua_setglobal(state, "print");
}

} // namespace

SaverLuaInterface::SaverLuaInterface(SaverScriptServices* services) : m_services(services) {}

SaverLuaInterface::~SaverLuaInterface() = default;

void SaverLuaInterface::Start(bool detailsOnly)
{
    if (m_state) return;
    m_resumePending = false;
    m_abandoned = false;
    m_handedOver = false;
    m_scriptError.reset();
    m_scriptErrorShown = false;
    LogSaverRuntime("Firing up " LUA_RELEASE);
    m_state = std::make_unique<LuaState>(true);
    lua_State* lua = m_state->State();
    if (lua != nullptr) RegisterPrint(lua);
    if (!detailsOnly && lua != nullptr) {
        luaL_requiref(lua, "lums", &SaverLuaInterface::OpenModule, 1);
        lua_newtable(lua);
        lua_pushvalue(lua, -1);
        lua_setfield(lua, -3, "Error");
        m_state->AddIntegerConstants(SaverErrorConstants());
        lua_pop(lua, 2);
        m_state->NewThread();
    }
    m_thread = std::make_unique<ScriptThread>();
    LogSaverRuntime("Lua fired up and functions registered");
}

void SaverLuaInterface::Stop()
{
    if (!m_state) return;
    LogSaverRuntime("Shutting down Lua");
    m_resumePending = false;
    m_state.reset();
    m_thread.reset();
    LogSaverRuntime("Lua shut down OK");
}

std::optional<int> SaverLuaInterface::RunStep(std::function<int(LuaState&)> step)
{
    if (!m_state || !m_thread || !WorldIsFree()) return std::nullopt;
    if (m_services != nullptr && m_services->SaverEnding()) return std::nullopt;
    // Shared with the step: an abandoned step still writes its status after the saver
    // has gone on.
    auto status = std::make_shared<int>(LUA_ERRERR);
    LuaState* state = m_state.get();
    const int64_t steadyNow = platform::GetClock().SteadyNanoseconds();
    const StepStart start{state->ScriptCpu(m_thread->CpuNanoseconds()), steadyNow, state->UnsharedWorkWall(steadyNow)};
    m_stepRunning = true;
    m_thread->Begin([status, state, step = std::move(step)] { *status = step(*state); }, state);
    for (;;) {
        if (m_thread->WaitForEnd(kStepPollInterval)) {
            m_stepRunning = false;
            if (*status == LUA_OK || *status == LUA_YIELD) ShowCaughtScriptError();
            return *status;
        }
        // By itself the watchdog reads the clock only every so many instructions, which
        // take seconds when each takes milliseconds: asked at every poll, it reads it at
        // its next look or allocation.
        state->CheckTimeSoon();
        if (const std::optional<std::string> overrun = StepOverrun(start)) {
            AbandonScript(*overrun);
            return std::nullopt;
        }
        // Each of those instructions may itself take long, and no allocation need come:
        // once the step has used the watchdog's allowance it looks at its next one. Asked
        // at every poll, since an interruption may be lost.
        if (StepScriptCpu(start) >= LuaState::kSandboxWatchdogNanoseconds) m_thread->Interrupt();
        if (m_services != nullptr && m_services->AnswerWhileScriptRuns()) {
            AbandonScript("the saver ends while it runs");
            return std::nullopt;
        }
    }
}

int64_t SaverLuaInterface::StepScriptCpu(const StepStart& start) const
{
    return m_state->ScriptCpu(m_thread->CpuNanoseconds()) - start.scriptCpu;
}

std::optional<std::string> SaverLuaInterface::StepOverrun(const StepStart& start) const
{
    if (StepScriptCpu(start) > std::chrono::nanoseconds(StepCpuDeadline()).count()) {
        return "it used more than " + std::to_string(StepCpuDeadline().count()) + " ms of processor time in one step";
    }
    platform::Clock& clock = platform::GetClock();
    if (!clock.PassesWhileWaiting()) return std::nullopt;
    const int64_t now = clock.SteadyNanoseconds();
    const int64_t stepWall = now - start.steadyNanoseconds - (m_state->UnsharedWorkWall(now) - start.unsharedWorkWall);
    if (stepWall > std::chrono::nanoseconds(kStepWallCeiling).count()) {
        return "one step has not ended in " + std::to_string(kStepWallCeiling.count()) + " s";
    }
    return std::nullopt;
}

void SaverLuaInterface::AbandonScript(const std::string& reason)
{
    LogSaverRuntime("Script abandoned: " + reason);
    m_stepRunning = false;
    m_thread->Abandon(std::move(m_state));
    m_thread.reset();
    m_abandoned = true;
    m_worldBusy = true;
    WorldIsFree();
}

std::chrono::milliseconds SaverLuaInterface::StepCpuDeadline()
{
    return platform::GetClock().PassesWhileWaiting() ? kStepCpuDeadline : kStandingClockStepCpuDeadline;
}

bool SaverLuaInterface::WorldIsFree()
{
    if (m_stepRunning) return false;
    if (!m_worldBusy) return true;
    ScriptWorldLock& world = ScriptThread::WorldLock();
    if (platform::GetClock().PassesWhileWaiting()) {
        if (!world.try_lock()) return false;
    } else {
        world.lock();
    }
    TakeWorldBack(world);
    return true;
}

bool SaverLuaInterface::WaitForWorld(std::chrono::nanoseconds longest)
{
    if (m_stepRunning) return false;
    if (!m_worldBusy) return true;
    ScriptWorldLock& world = ScriptThread::WorldLock();
    if (!world.try_lock_for(longest)) return false;
    TakeWorldBack(world);
    return true;
}

void SaverLuaInterface::TakeWorldBack(ScriptWorldLock& world)
{
    // Whatever call held it has ended, and any later one sees that its script was
    // abandoned before it touches anything. A sleep the abandoned script asked for in
    // its last call is void; it is forgotten while no call can write it.
    m_resumePending = false;
    world.unlock();
    m_worldBusy = false;
}

bool SaverLuaInterface::TakeAbandonment()
{
    const bool abandoned = m_abandoned;
    m_abandoned = false;
    return abandoned;
}

bool SaverLuaInterface::ReportScriptError(const std::string& context)
{
    if (m_handedOver) {
        LogSaverRuntime("Script handed over to the next package by NextScript()");
        return false;
    }
    // The script failed with an error it caught, which was shown then.
    if (m_scriptErrorShown) return true;
    // An error a saver function raised is why the script failed, whatever ended it.
    std::string text;
    if (m_scriptError) {
        text = *m_scriptError;
    } else if (m_state) {
        text = m_state->LastError();
    }
    ShowMessage(text);
    GetLogger()->Write(0, context + utils::ReplaceAsciiControls(text));
    return true;
}

void SaverLuaInterface::NoteScriptError(const std::string& text)
{
    if (!m_scriptError) m_scriptError = text;
}

void SaverLuaInterface::ShowCaughtScriptError()
{
    if (!m_scriptError || m_scriptErrorShown) return;
    m_scriptErrorShown = true;
    ShowMessage(*m_scriptError);
    LogSaverRuntime("Lua error while running script: " + utils::ReplaceAsciiControls(*m_scriptError));
}

void SaverLuaInterface::ScheduleResume(float seconds)
{
    m_resumeTime = Now() + seconds;
    m_resumePending = true;
}

void SaverLuaInterface::Resume()
{
    if (m_services != nullptr && m_services->ScriptsPaused()) return;
    if (!m_resumePending || Now() < m_resumeTime) return;
    m_resumePending = false;
    // A sleep asked for outside the coroutine (at a script's top level) failed there and
    // left nothing to resume.
    if (!IsSleeping()) return;

    const std::optional<int> status = RunStep([](LuaState& lua) {
        lua.ArmWatchdog();
        return lua.Resume();
    });
    // An abandoned script's entry is marked by the package manager once the world is free.
    if (!status || *status == LUA_OK || *status == LUA_YIELD) return;
    EndCurrentScript(ReportScriptError("[LuaI]Lua error while running script: "));
}

bool SaverLuaInterface::AllowLogLine()
{
    return TakeLine(m_scriptLines, SteadySeconds(),
                    "[LuaI]Script log lines dropped: more than " + std::to_string(kMaxLogLinesPerSecond) + " a second");
}

bool SaverLuaInterface::AllowCallLine()
{
    return TakeLine(m_callLines, SteadySeconds(),
                    "[LuaI]Lines of script calls dropped: more than " + std::to_string(kMaxCallLinesPerSecond) +
                        " a second");
}

void SaverLuaInterface::CountSaverLines(bool counted)
{
    m_saverLinesCounted = counted;
    m_saverLines.Restart(Now());
}

bool SaverLuaInterface::AllowSaverLine()
{
    return !m_saverLinesCounted ||
           TakeLine(m_saverLines, Now(),
                    "[PKGS] Lines about starting and ending scripts dropped: more than " +
                        std::to_string(kMaxSaverLinesPerSecond) + " a second");
}

bool SaverLuaInterface::IsSleeping() const
{
    return m_state && m_state->IsRunning() && m_state->Thread() != nullptr &&
           lua_status(m_state->Thread()) == LUA_YIELD;
}

float SaverLuaInterface::Now() const { return m_services != nullptr ? m_services->ScriptTime() : 0.0f; }

int SaverLuaInterface::OpenModule(lua_State* state)
{
    const luaL_Reg* functions = SaverLuaFunctionTable();
    int count = 0;
    while (functions[count].name != nullptr) ++count;
    lua_createtable(state, 0, count);
    for (int index = 0; index < count; ++index) {
        PushSaverFunction(state, functions[index].func);
        lua_setfield(state, -2, functions[index].name);
    }
    return 1;
}

void LogSaverLine(const std::string& line)
{
    SaverLuaInterface* runtime = GetSaverLuaInterface();
    // Its own budget bounds it: a package's calls do not take from it.
    if (runtime == nullptr || runtime->AllowSaverLine()) GetLogger()->Write(0, line, LogLineKind::Bounded);
}

void RaiseScriptError(lua_State* state, const std::string& message)
{
    // The package whose step this is, even once an earlier error of the step ended it.
    const std::wstring text = L"Error in " + GetStartedScriptPath() + L" : " + utils::Utf8ToWide(message);
    EndCurrentScript(true);
    // Where luaL_error would put it: the script's line that called the function.
    luaL_where(state, 1);
    lua_pushstring(state, utils::WideToUtf8(text).c_str());
    lua_concat(state, 2);
    if (SaverLuaInterface* runtime = GetSaverLuaInterface()) runtime->NoteScriptError(lua_tostring(state, -1));
    lua_error(state);
    // lua_error never returns: the Lua library is built as C++ and throws.
    std::abort();
}

void SaverLuaInterface::ShowMessage(const std::string& text)
{
    if (m_services == nullptr) return;
    m_services->ShowTimedText(kScriptMessageX, kScriptMessageY, text, kScriptMessageSeconds, kScriptMessageColour);
}
