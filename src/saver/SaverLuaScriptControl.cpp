// The saver's functions of the script's own run (ending it, sleeping), time, the log
// and the debugging output, random numbers, and texts for codes and numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include <lauxlib.h>

#include "foundation/HexText.h"
#include "foundation/LSError.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "host/MachineHost.h"
#include "platform/Clock.h"
#include "saver/LumoScrive.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaFamilies.h"
#include "saver/SaverLuaInterface.h"

namespace saverlums {

namespace {

// The texts of ErrorText by code; the last codes have none.
constexpr std::array<const char*, LS_TOTAL> kScriptErrorTexts = {
    "No error",
    "Not a file",
    "Bad parameter",
    "Error scanning snapshot archive",
    "Unknown snapshot",
    "Couldn't open file",
    "Incomplete file",
    "Bad snapshot (size)",
    "Out of memory",
    "Snapshot not supported",
    "Bad snapshot",
    "Unsupported hardware",
    "Nested RZX",
    "Incomplete RZX (missing input data)",
    "Can't create machine",
    "Unsupported by snapshot",
    "Error saving file",
    "Error generating snapshot",
    "RZX recording error",
    "Recording in progress",
    "Resource in use",
    "No machine available",
    "Hardware not present",
    "Operation cancelled",
    "Database error",
    "Not found",
    "Not recording",
    "Requires other machine",
    "Requires otehr peripheral",
    "Device busy",
    "Compression error",
    "Ambiguous input",
    "Locked",
    "Read-only",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The host's generator gives 31 bits.
constexpr double kRandomScale = 0x1p-31;

// The line a script writes to the log or the debugging output, cut before it is copied.
std::string ScriptLine(lua_State* state, std::string_view text)
{
    const std::string_view kept = utils::Utf8Prefix(text, SaverLuaInterface::kMaxLogLineBytes);
    ChargeTextCopy(state, kept.size());
    return std::string(kept);
}

// Whether the script may write a line of its own (to the log or the debugging output)
// now: not once it was abandoned, and only within its budget of lines a second, which
// the program's lines in its calls do not take from.
bool TakeScriptLine(lua_State* state)
{
    if (LuaState::Owner(state).IsAbandoned()) return false;
    SaverLuaInterface* runtime = GetSaverLuaInterface();
    return runtime == nullptr || runtime->AllowLogLine();
}

// The debugging output is standard error on Linux: its lines are the script's, as its
// log lines, from the same budget.
void WriteDebugLine(lua_State* state, std::string_view text)
{
    if (!TakeScriptLine(state)) return;
    Application(state).WriteTerminalText(utils::Utf8ToWide(ScriptLine(state, text) + "\n"));
}

} // namespace

std::string NumberSuffix(int32_t n)
{
    const int32_t lastTwo = n % 100;
    if (lastTwo == 11 || lastTwo == 12 || lastTwo == 13) return "th";
    switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

int NextScript(lua_State* state)
{
    const bool failed = lua_isboolean(state, 1) && lua_toboolean(state, 1) != 0;
    EndCurrentScript(failed);
    // The error only unwinds the script: handing over is no failure to show.
    if (SaverLuaInterface* runtime = GetSaverLuaInterface()) runtime->NoteHandOver();
    return luaL_error(state, "Script aborted by NextScript()");
}

int GetTimer(lua_State* state)
{
    const double seconds = static_cast<double>(platform::GetClock().SteadyNanoseconds()) / 1e9;
    lua_pushnumber(state, static_cast<float>(seconds));
    return 1;
}

int Sleep(lua_State* state)
{
    int isNumber = 0;
    const lua_Number seconds = lua_tonumberx(state, 1, &isNumber);
    // Outside the coroutine the yield below fails, and no resume may be left waiting.
    SaverLuaInterface* runtime = GetSaverLuaInterface();
    if (runtime != nullptr && lua_isyieldable(state) != 0) {
        runtime->ScheduleResume(isNumber != 0 ? static_cast<float>(seconds) : 0.0f);
    }
    return lua_yield(state, 0);
}

int Log(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    if (!TakeScriptLine(state)) return 0;
    // A script's text must not break the line or forge another. Taken from the script's
    // budget, it is bounded.
    GetLogger()->Write(0, "[LuaI]" + utils::ReplaceAsciiControls(ScriptLine(state, std::string_view(text, length))),
                       LogLineKind::Bounded);
    return 0;
}

int Random(lua_State* state)
{
    const double r = Application(state).GetHost().Random() * kRandomScale;
    switch (lua_gettop(state)) {
    case 0:
        lua_pushnumber(state, r);
        return 1;
    case 1: {
        const int32_t m = CheckInt32(state, 1);
        luaL_argcheck(state, m >= 1, 1, "interval is empty");
        lua_pushnumber(state, std::floor(r * m) + 1);
        return 1;
    }
    case 2: {
        const int32_t lower = CheckInt32(state, 1);
        const int32_t upper = CheckInt32(state, 2);
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        // Up to 2^32 values: the span does not fit 32 bits.
        const int64_t span = static_cast<int64_t>(upper) - lower + 1;
        lua_pushnumber(state, static_cast<double>(lower) + std::floor(r * static_cast<double>(span)));
        return 1;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
}

int DebugOut(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    WriteDebugLine(state, std::string_view(text, length));
    return 0;
}

int Print(lua_State* state)
{
    const int count = lua_gettop(state);
    // A conversion in C is charged as an instruction; a __tostring counts as script code.
    LuaState::ChargeWork(state, static_cast<uint64_t>(count));
    luaL_checkstack(state, count + 1, "too many arguments to print");
    lua_pushvalue(state, lua_upvalueindex(1));
    for (int index = 1; index <= count; ++index) luaL_tolstring(state, index, nullptr);
    lua_call(state, count, 0);
    return 0;
}

int PrintLine(lua_State* state)
{
    // As Lua's own print: the texts separated by tabs. Only what the line keeps is
    // copied.
    constexpr size_t kKept = SaverLuaInterface::kMaxLogLineBytes + 1;
    const int count = lua_gettop(state);
    std::string line;
    for (int index = 1; index <= count && line.size() < kKept; ++index) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        if (index > 1) line += '\t';
        line.append(text, std::min(length, kKept - std::min(kKept, line.size())));
    }
    WriteDebugLine(state, line);
    return 0;
}

int ErrorText(lua_State* state)
{
    const int32_t code = CheckInt32(state, 1);
    if (code < 0 || code >= LS_TOTAL) {
        lua_pushliteral(state, "ErrorText: Error number out of range (>= LS_TOTAL)");
    } else if (const char* text = kScriptErrorTexts[static_cast<size_t>(code)]; text != nullptr) {
        lua_pushstring(state, text);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int GetNumberSuffix(lua_State* state)
{
    lua_pushstring(state, NumberSuffix(CheckInt32(state, 1)).c_str());
    return 1;
}

} // namespace saverlums
