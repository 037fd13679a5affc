// The argument rules the saver's functions share.
#include <cmath>
#include <string>
#include <string_view>

#include <lauxlib.h>

#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaFamilies.h"

namespace saverlums {

namespace {

// 2^63: the first magnitude a 64-bit integer cannot hold.
constexpr double kSaverInt64Bound = 9223372036854775808.0;

} // namespace

CLumoScrive& Application(lua_State* state)
{
    CLumoScrive* application = GetApplication();
    // luaL_error does not return, so a null pointer never reaches the dereference below.
    if (application == nullptr) luaL_error(state, "lums: the screensaver is not running");
    return *application;
}

std::optional<int64_t> TruncatedNumber(lua_State* state, int index)
{
    int isNumber = 0;
    // Integers are taken directly, since a double cannot hold every one above 2^53.
    if (lua_isinteger(state, index)) return lua_tointeger(state, index);
    const lua_Number value = lua_tonumberx(state, index, &isNumber);
    if (isNumber == 0) return std::nullopt;
    // Written as a negated comparison so that NaN, which compares false, gives 0 too instead of
    // reaching a cast with no defined result.
    if (!(std::fabs(value) < kSaverInt64Bound)) return 0;
    return static_cast<int64_t>(value);
}

// The cast keeps the low 32 bits: 2^32 + 5 becomes 5.
int32_t CheckInt32(lua_State* state, int index) { return static_cast<int32_t>(luaL_checkinteger(state, index)); }

std::string CheckScriptText(lua_State* state, int index, size_t maxBytes)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    const std::string_view kept = utils::Utf8Prefix(std::string_view(text, length), maxBytes);
    // Only the kept bytes are charged, and before the copy is made.
    ChargeTextCopy(state, kept.size());
    return std::string(kept);
}

void ChargeTextCopy(lua_State* state, size_t bytes)
{
    // Whole division: 800 bytes cost 100 instructions, fewer than 8 cost none.
    LuaState::ChargeWork(state, bytes / kChargedTextBytesPerInstruction);
}

} // namespace saverlums
