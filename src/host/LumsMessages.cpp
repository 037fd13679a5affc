// The lums functions that talk to the user and the log: the host's queue of user
// messages, log lines, and the texts of status codes.
#include <string>

#include <lauxlib.h>

#include "foundation/HexText.h"
#include "foundation/LSError.h"
#include "foundation/Logger.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

int InfoMessage(lua_State* state)
{
    const std::string text = luaL_checkstring(state, 1);
    Host(state).QueueMessage(text, ParseMessageKind(state));
    return 0;
}

int FlushUserMessages(lua_State* state)
{
    Host(state).FlushUserMessages();
    return 0;
}

int DeleteUserMessages(lua_State* state)
{
    Host(state).DeleteUserMessages();
    return 0;
}

// The kind's number is the line's level. Control characters are replaced, so that a
// script's text stays on the one line it was given.
int Log(lua_State* state)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const UserMessageKind kind = ParseMessageKind(state);
    GetLogger()->Write(static_cast<int>(kind), utils::ReplaceAsciiControls(std::string(text, length)));
    return 0;
}

int StatusStr(lua_State* state)
{
    const lua_Integer code = luaL_checkinteger(state, 1);
    const std::string text = code >= LS_OK && code < LS_TOTAL ? StatusToString(static_cast<LSError>(code))
                                                               : "Status out of range (" + std::to_string(code) + ")";
    lua_pushstring(state, text.c_str());
    return 1;
}

} // namespace lums
