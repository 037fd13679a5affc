#pragma once
// A screensaver script's Lua state for tests: the sandboxed state with the module
// `lums` and its table `lums.Error` opened the way the saver's runtime opens them, and
// chunks run as the script coroutine (so that Sleep can yield) under the watchdog.
#include <string>

#include <lua.hpp>

#include "host/LuaState.h"
#include "saver/SaverLuaFunctions.h"

namespace lumo::test {

class SaverScriptState {
public:
    SaverScriptState()
    {
        lua_State* state = m_lua.State();
        luaL_requiref(state, "lums", &SaverScriptState::OpenModule, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, -3, "Error");
        m_lua.AddIntegerConstants(SaverErrorConstants());
        lua_pop(state, 2);
    }

    // Runs `code` as a new script coroutine up to its end, its first yield or an error;
    // returns Lua's status. The error's text is then LastError().
    int Run(const std::string& code)
    {
        m_lua.NewThread();
        const int status = luaL_loadbufferx(m_lua.Thread(), code.data(), code.size(), "(buffer)", "t");
        if (status != LUA_OK) {
            m_lua.TakeError(m_lua.Thread(), status);
            return status;
        }
        m_lua.ArmWatchdog();
        return m_lua.Resume();
    }

    // The text of `expression` as Lua's tostring writes it (floats with ".0"), or
    // "error: " and the error's text.
    std::string Show(const std::string& expression)
    {
        const int status = Run("shown = tostring(" + expression + ")");
        if (status != LUA_OK && status != LUA_YIELD) return "error: " + m_lua.LastError();
        return Global("shown");
    }

    std::string Global(const std::string& name)
    {
        lua_getglobal(m_lua.State(), name.c_str());
        std::string text = LuaState::ValueText(m_lua.State(), -1);
        lua_pop(m_lua.State(), 1);
        return text;
    }

    LuaState& Lua() { return m_lua; }
    const std::string& LastError() const { return m_lua.LastError(); }

private:
    static int OpenModule(lua_State* state)
    {
        lua_createtable(state, 0, 24);
        luaL_setfuncs(state, SaverLuaFunctionTable(), 0);
        return 1;
    }

    LuaState m_lua{true};
};

} // namespace lumo::test
