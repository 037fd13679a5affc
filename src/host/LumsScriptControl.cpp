// The lums functions through which a script controls its own run: sleeping until a
// later host frame (the only way a script gives the frame back), telling the watchdog
// it is still busy, and stopping itself.
#include <algorithm>
#include <cstdint>
#include <string>

#include <lauxlib.h>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "host/LuaInterface.h"
#include "host/LuaState.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"
#include "platform/Clock.h"

namespace lums {

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
// A day: far beyond any pause a script means, and far from overflowing the clock.
constexpr float kLongestSleepMilliseconds = 86'400'000.0f;

// The delay in whole milliseconds. What is not a number, NaN and negative times mean
// no delay; a huge one is cut to a day.
int64_t SleepMilliseconds(lua_State* state)
{
    int isNumber = 0;
    const lua_Number seconds = lua_tonumberx(state, 1, &isNumber);
    if (isNumber == 0) return 0;
    const float milliseconds = static_cast<float>(seconds) * 1000.0f;
    if (!(milliseconds > 0.0f)) return 0;
    return static_cast<int64_t>(std::min(milliseconds, kLongestSleepMilliseconds));
}

} // namespace

int StopScript(lua_State* state)
{
    if (lua_type(state, 1) == LUA_TSTRING) {
        const std::string message = lua_tostring(state, 1);
        Host(state).QueueMessage(message, ParseMessageKind(state));
        GetLogger()->Write(0, "[LUAI] lums.stop_script user message: " + utils::ReplaceAsciiControls(message));
    }
    return luaL_error(state, "Stopping script due to lums.stop_script being called.");
}

int Sleep(lua_State* state)
{
    const int64_t delay = SleepMilliseconds(state);
    LuaInterface& lua = Host(state).GetLuaInterface();
    lua.SetResumeAt(platform::GetClock().SteadyNanoseconds() + delay * kNanosecondsPerMillisecond);
    lua.Lua()->ArmWatchdog();
    return lua_yield(state, 0);
}

int StillHere(lua_State* state)
{
    // Nothing when no script thread exists, as in a breakpoint snippet run on its own.
    Host(state).GetLuaInterface().Lua()->ArmWatchdog();
    return 0;
}

} // namespace lums
