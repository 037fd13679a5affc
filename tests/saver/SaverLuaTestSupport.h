#pragma once
// A screensaver script's Lua state for tests: a runtime's full state, with the module
// `lums` and its table `lums.Error`, in which chunks run as the script coroutine (so
// that Sleep can yield) under the watchdog.
#include <string>

#include <lauxlib.h>
#include <lua.h>

#include "host/LuaState.h"
#include "saver/SaverLuaInterface.h"

namespace lumo::test {

class SaverScriptState {
public:
    SaverScriptState() { m_runtime.Start(false); }

    // Runs `code` as a new script coroutine up to its end, its first yield or an error;
    // returns Lua's status. The error's text is then LastError().
    int Run(const std::string& code)
    {
        LuaState& lua = Lua();
        lua.NewThread();
        const int status = luaL_loadbufferx(lua.Thread(), code.data(), code.size(), "(buffer)", "t");
        if (status != LUA_OK) {
            lua.TakeError(lua.Thread(), status);
            return status;
        }
        lua.ArmWatchdog();
        return lua.Resume();
    }

    // The text of `expression` as Lua's tostring writes it (floats with ".0"), or
    // "error: " and the error's text.
    std::string Show(const std::string& expression)
    {
        const int status = Run("shown = tostring(" + expression + ")");
        if (status != LUA_OK && status != LUA_YIELD) return "error: " + LastError();
        return Global("shown");
    }

    std::string Global(const std::string& name)
    {
        lua_State* state = Lua().State();
        lua_getglobal(state, name.c_str());
        std::string text = LuaState::ValueText(state, -1);
        lua_pop(state, 1);
        return text;
    }

    LuaState& Lua() { return *m_runtime.GetState(); }
    const std::string& LastError() { return Lua().LastError(); }

private:
    SaverLuaInterface m_runtime;
};

} // namespace lumo::test
