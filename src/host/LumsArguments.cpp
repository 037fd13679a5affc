/*
 * Moves values between Lua's stack and C++ for the lums functions. Readers of required arguments
 * raise a Lua error on a bad value, while optional ones fall back without one. Status and
 * evaluation results leave one value on the stack and return 1, so a caller can return that count
 * directly to Lua.
 */
#include "host/LumsArguments.h"

#include <array>
#include <string_view>

#include <lauxlib.h>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/LuaInterface.h"
#include "host/MachineHost.h"

namespace lums {

namespace {

// The kind names, in the order of their values.
constexpr std::array<std::string_view, 4> kMessageKindNames = {"information", "warning", "error", "success"};

} // namespace

MachineHost& Host(lua_State* state) { return *LuaInterface::GetHost(state); }

Machine* CurrentMachine(lua_State* state) { return Host(state).GetMachine(); }

int PushStatus(lua_State* state, LSError status)
{
    lua_pushinteger(state, status);
    return 1;
}

int PushNoMachine(lua_State* state) { return PushStatus(state, LS_NO_MACHINE); }

void RefuseInSnippet(lua_State* state, const char* function)
{
    // The error leaves the calling function at once, so this check belongs before anything that
    // changes the machine.
    if (Host(state).IsSnippetRunning()) {
        luaL_error(state, "%s: not allowed while a breakpoint snippet runs", function);
    }
}

std::wstring CheckPath(lua_State* state, int index)
{
    size_t length = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(luaL_checklstring(state, index, &length));
    return utils::DecodeUtf8(text, text + length);
}

bool OptionalBoolean(lua_State* state, int index, bool fallback)
{
    // The type test comes first because lua_toboolean alone would read nil as false and the number
    // 0 as true.
    return lua_isboolean(state, index) ? lua_toboolean(state, index) != 0 : fallback;
}

std::optional<lua_Integer> OptionalInteger(lua_State* state, int index)
{
    // Without this test lua_tointeger would also convert 3.0 and "3", and give 0 for what it
    // cannot convert.
    if (!lua_isinteger(state, index)) return std::nullopt;
    return lua_tointeger(state, index);
}

lua_Integer CheckRange(lua_State* state, lua_Integer value, lua_Integer highest, const char* message)
{
    if (value < 0 || value > highest) luaL_error(state, message, value);
    return value;
}

UserMessageKind ParseMessageKind(lua_State* state)
{
    constexpr int kKindArgument = 2;
    // lua_isstring would accept numbers as well; comparing the type makes 2 give Information
    // rather than an error.
    if (lua_type(state, kKindArgument) != LUA_TSTRING) return UserMessageKind::Information;
    size_t length = 0;
    const char* text = lua_tolstring(state, kKindArgument, &length);
    const std::string_view name(text, length);
    // The matching index becomes the enum value: "WARNING" stops at index 1.
    for (size_t kind = 0; kind < kMessageKindNames.size(); ++kind) {
        if (utils::EqualIgnoringAsciiCase(name, kMessageKindNames[kind])) return static_cast<UserMessageKind>(kind);
    }
    // luaL_error never returns; the cast only satisfies the return type.
    return static_cast<UserMessageKind>(luaL_error(state, "Unrecognised info_message type of '%s'", text));
}

std::string FormatNumber(int64_t value, int64_t bits)
{
    // With `bits` 0, 300 is below 0x10000 and gives "$012C", while 65,536 gives "$00010000".
    if (bits == 0) bits = value < 0x100 ? 8 : value < 0x10000 ? 16 : 32;
    switch (bits) {
    case 8: return utils::DollarHex2(static_cast<uint8_t>(value));
    case 16: return utils::DollarHex4(static_cast<uint16_t>(value));
    default: {
        std::string text = "$";
        text += utils::Hex8(static_cast<uint32_t>(value));
        return text;
    }
    }
}

void PushUtf8(lua_State* state, const std::wstring& text)
{
    const std::string utf8 = utils::WideToUtf8(text);
    lua_pushlstring(state, utf8.data(), utf8.size());
}

int PushEvaluation(lua_State* state, const std::optional<int64_t>& value)
{
    constexpr lua_Integer kDecimal = 10;
    constexpr lua_Integer kHex = 16;
    bool hex = GetSettings().DebuggerResolveInHex;
    // Any other base, such as 8, leaves the setting's choice in force.
    if (const std::optional<lua_Integer> base = OptionalInteger(state, 2)) {
        if (*base == kDecimal) hex = false;
        if (*base == kHex) hex = true;
    }
    if (!value) {
        lua_pushnil(state);
    } else if (hex) {
        lua_pushstring(state, FormatNumber(*value, 0).c_str());
    } else {
        lua_pushinteger(state, *value);
    }
    return 1;
}

} // namespace lums
