#include "saver/SaverLuaInterface.h"

#include <cstdlib>

#include <lua.hpp>

#include "host/LuaState.h"

// Placeholder bodies until the script runtime is built: they keep the saver's functions
// linkable.
SaverLuaInterface::SaverLuaInterface() = default;
SaverLuaInterface::~SaverLuaInterface() = default;

void SaverLuaInterface::Start(bool) {}
void SaverLuaInterface::Stop() { m_state.reset(); }
void SaverLuaInterface::ArmWatchdog() {}
void SaverLuaInterface::Resume() {}
void SaverLuaInterface::ScheduleResume(float) {}
int SaverLuaInterface::OpenModule(lua_State*) { return 0; }

SaverLuaInterface* GetSaverLuaInterface() { return nullptr; }

void RaiseScriptError(lua_State* state, const std::string& message)
{
    luaL_error(state, "%s", message.c_str());
    std::abort();
}

void ShowScriptMessage(const std::string&) {}
