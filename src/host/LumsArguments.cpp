#include "host/LumsArguments.h"

#include <array>
#include <string_view>

#include <lauxlib.h>

#include "foundation/AsciiCase.h"
#include "foundation/TextEncoding.h"
#include "host/LuaInterface.h"

namespace lums {

namespace {

// The kind names, in the order of their values.
constexpr std::array<std::string_view, 4> kMessageKindNames = {"information", "warning", "error", "success"};

} // namespace

MachineHost& Host(lua_State* state) { return *LuaInterface::GetHost(state); }

std::wstring CheckPath(lua_State* state, int index)
{
    size_t length = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(luaL_checklstring(state, index, &length));
    return utils::DecodeUtf8(text, text + length);
}

bool OptionalBoolean(lua_State* state, int index, bool fallback)
{
    return lua_isboolean(state, index) ? lua_toboolean(state, index) != 0 : fallback;
}

std::optional<lua_Integer> OptionalInteger(lua_State* state, int index)
{
    if (!lua_isinteger(state, index)) return std::nullopt;
    return lua_tointeger(state, index);
}

UserMessageKind ParseMessageKind(lua_State* state)
{
    constexpr int kKindArgument = 2;
    if (lua_type(state, kKindArgument) != LUA_TSTRING) return UserMessageKind::Information;
    size_t length = 0;
    const char* text = lua_tolstring(state, kKindArgument, &length);
    const std::string_view name(text, length);
    for (size_t kind = 0; kind < kMessageKindNames.size(); ++kind) {
        if (utils::EqualIgnoringAsciiCase(name, kMessageKindNames[kind])) return static_cast<UserMessageKind>(kind);
    }
    return static_cast<UserMessageKind>(luaL_error(state, "Unrecognised info_message type of '%s'", text));
}

void PushUtf8(lua_State* state, const std::wstring& text)
{
    const std::string utf8 = utils::WideToUtf8(text);
    lua_pushlstring(state, utf8.data(), utf8.size());
}

} // namespace lums
