/*
 * Checks each script argument before touching the host's test sets, which only `begin` creates on
 * demand; while the host has none, `add` and `ende` change nothing and `level` gives 0.
 */
#include "host/LuaTest.h"

#include <string>

#include <lauxlib.h>
#include <lua.h>

#include "host/LumsArguments.h"
#include "host/MachineHost.h"
#include "host/TestSetList.h"

namespace {

// A name ends at its first zero byte; expected and actual texts keep every byte.
std::string CheckName(lua_State* state, int index) { return luaL_checklstring(state, index, nullptr); }

// A number passes too and arrives as its text, so 12 becomes "12".
std::string CheckBytes(lua_State* state, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return {text, length};
}

int Begin(lua_State* state)
{
    const std::string name = CheckName(state, 1);
    lums::Host(state).EnsureTestSets().Begin(name);
    return 0;
}

int Add(lua_State* state)
{
    const std::string name = CheckName(state, 1);
    const std::string expected = CheckBytes(state, 2);
    // A missing third argument raises here with two strings already built; the Lua error is a C++
    // exception, so unwinding frees them.
    const std::string actual = CheckBytes(state, 3);
    if (TestSetList* sets = lums::Host(state).GetTestSets()) sets->Add(name, expected, actual);
    return 0;
}

int End(lua_State* state)
{
    if (TestSetList* sets = lums::Host(state).GetTestSets()) sets->End();
    return 0;
}

int Level(lua_State* state)
{
    const TestSetList* sets = lums::Host(state).GetTestSets();
    lua_pushinteger(state, sets != nullptr ? static_cast<lua_Integer>(sets->Level()) : 0);
    return 1;
}

constexpr luaL_Reg kFunctions[] = {
    {"begin", Begin},
    {"add", Add},
    {"ende", End},
    {"level", Level},
    {nullptr, nullptr},
};

} // namespace

int LuaTest::Open(lua_State* state)
{
    // The size hint omits the closing null entry: five entries, room for four functions.
    lua_createtable(state, 0, static_cast<int>(std::size(kFunctions) - 1));
    luaL_setfuncs(state, kFunctions, 0);
    return 1;
}
