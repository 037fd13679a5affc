#pragma once
// A host for the machine-scripting tests: the fake steady clock that both lums.sleep and
// the host's updates read, the log captured, the settings restored around each test, and
// helpers that run a script file through the host's loading or an expression on the
// scripting state.
//   EXPECT_EQ(Eval("lums.status_str(37)"), "Prohibited");
//   Run("lums.sleep(1) done = true"); Frame(kSecond); EXPECT_EQ(Global("done"), "true");
#include <cstdint>
#include <string>

#include <lauxlib.h>
#include <lua.h>

#include "HostFixture.h"
#include "foundation/TextEncoding.h"
#include "host/LuaInterface.h"
#include "host/LuaState.h"
#include "platform/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace lumo::test {

inline constexpr int64_t kMillisecond = 1'000'000;
inline constexpr int64_t kSecond = 1000 * kMillisecond;

class LumsFixture : public HostFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::RestoreBuiltSettings();
        platform::SetClock(&clock);
        HostFixture::SetUp();
    }
    void TearDown() override
    {
        host.reset();
        platform::SetClock(nullptr);
        SettingsFixture::RestoreBuiltSettings();
    }

    // Writes `text` as the script file `name` and starts it through the host's loading.
    LSError Run(const std::string& text, const std::string& name = "script.lua")
    {
        return host->LoadFile(WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())), false);
    }

    // The value of a Lua expression on the scripting state, as tostring gives it
    // (several results joined by commas), or "error: " and the error's text.
    std::string Eval(const std::string& expression)
    {
        const std::string chunk = "local r = table.pack(pcall(function() return " + expression +
                                  " end))\n"
                                  "local parts = {}\n"
                                  "for i = 2, r.n do parts[#parts + 1] = tostring(r[i]) end\n"
                                  "__result = (r[1] and '' or 'error: ') .. table.concat(parts, ',')";
        LuaState& lua = *host->GetLuaInterface().Lua();
        if (lua.RunBuffer(chunk.data(), chunk.size()) != LUA_OK) return "chunk failed: " + lua.LastError();
        return Global("__result");
    }

    // Sets a global of the scripting state to a text.
    void SetGlobal(const char* name, const std::string& text)
    {
        lua_State* state = host->GetLuaInterface().Lua()->State();
        lua_pushlstring(state, text.data(), text.size());
        lua_setglobal(state, name);
    }

    std::string Global(const char* name)
    {
        lua_State* state = host->GetLuaInterface().Lua()->State();
        lua_getglobal(state, name);
        const char* text = luaL_tolstring(state, -1, nullptr);
        std::string value = text;
        lua_pop(state, 2);
        return value;
    }

    // One host update at `now`, with the clock showing the same time.
    bool Frame(int64_t now)
    {
        clock.SetSteadyNanoseconds(now);
        return host->Update(now);
    }

    // Host frames 20 ms apart until the script ends or `maxFrames` have run; whether it
    // ended.
    bool FramesUntilScriptEnds(int maxFrames)
    {
        const LuaState& lua = *host->GetLuaInterface().Lua();
        for (int frame = 1; frame <= maxFrames && lua.IsRunning(); ++frame) Frame(frame * 20 * kMillisecond);
        return !lua.IsRunning();
    }

    // The path of a file in the test's folder, as a script writes it.
    std::string LuaPath(const std::string& name) const { return utils::WideToUtf8(Path(name)); }

    FakeClock clock;
    LogCapture log;
};

} // namespace lumo::test
