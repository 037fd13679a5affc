// The saver's functions of the screen: timed texts over the picture, and the colour
// every frame starts from.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <lauxlib.h>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaFamilies.h"
#include "saver/SaverLuaInterface.h"
#include "saver/TextOverlay.h"

namespace saverlums {

namespace {

struct NamedTextColour {
    std::string_view name;
    uint32_t argb;
};

constexpr std::array<NamedTextColour, 8> kTextColourNames = {{
    {"black", 0xFF000000},
    {"blue", 0xFF0000FF},
    {"red", 0xFFFF0000},
    {"magenta", 0xFFFF00FF},
    {"green", 0xFF00FF00},
    {"cyan", 0xFF49DDFF},
    {"yellow", 0xFFFFFF00},
    {"white", 0xFFFFFFFF},
}};

constexpr uint32_t kTextDefaultColour = 0xFFFFFF00;
constexpr uint32_t kTextOpaque = 0xFF000000;
// "#" and at most this many digits; a longer text is not a colour of this form.
constexpr size_t kTextMaxHexDigits = 6;

constexpr int kTextColourArgument = 5;

// The digits after "#", read from the left up to the first character that is not one.
uint32_t ReadHexColour(std::string_view digits)
{
    uint32_t value = 0;
    for (const char c : digits) {
        const int digit = utils::HexDigitValue(c);
        if (digit < 0) break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

uint32_t TextColour(lua_State* state)
{
    if (const std::optional<int64_t> number = TruncatedNumber(state, kTextColourArgument)) {
        return static_cast<uint32_t>(*number) | kTextOpaque;
    }
    if (lua_type(state, kTextColourArgument) != LUA_TSTRING) return kTextDefaultColour;
    size_t length = 0;
    const char* text = lua_tolstring(state, kTextColourArgument, &length);
    const std::string_view colour(text, length);
    if (colour.starts_with('#')) {
        const std::string_view digits = colour.substr(1);
        return digits.size() <= kTextMaxHexDigits ? ReadHexColour(digits) | kTextOpaque : kTextDefaultColour;
    }
    for (const NamedTextColour& named : kTextColourNames) {
        if (utils::EqualIgnoringAsciiCase(colour, named.name)) return named.argb;
    }
    RaiseScriptError(state, "Text error: unrecognised colour");
}

// Whether the argument reads as a number; `out` receives it.
bool ReadTextNumber(lua_State* state, int index, lua_Number& out)
{
    int isNumber = 0;
    out = lua_tonumberx(state, index, &isNumber);
    return isNumber != 0;
}

} // namespace

int Text(lua_State* state)
{
    CLumoScrive& application = Application(state);
    // A preview is too small for texts.
    if (application.GetMode() == SaverMode::Preview) {
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_Number x = 0;
    lua_Number y = 0;
    if (!ReadTextNumber(state, 1, x) || !ReadTextNumber(state, 2, y) || lua_isstring(state, 3) == 0) {
        RaiseScriptError(state, "Text syntax error. Should be: Text(x, y, msg [,time to display [,colour]] )");
    }
    size_t length = 0;
    const char* message = lua_tolstring(state, 3, &length);
    lua_Number seconds = 0;
    if (!ReadTextNumber(state, 4, seconds)) seconds = 0;
    const uint32_t colour = TextColour(state);
    // Only the part a screen can show is copied.
    const std::string shown(message, std::min(length, TextOverlay::kMaxScriptTextBytes));
    ChargeTextCopy(state, shown.size());
    const int id = application.GetTextOverlay().AddScriptText(static_cast<float>(x), static_cast<float>(y), shown,
                                                              static_cast<float>(seconds), colour);
    lua_pushnumber(state, id);
    return 1;
}

int IsTextActive(lua_State* state)
{
    CLumoScrive& application = Application(state);
    // Without an id no message is meant.
    if (lua_isnoneornil(state, 1)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    const std::optional<int64_t> number = TruncatedNumber(state, 1);
    if (!number) RaiseScriptError(state, "IsTextActive syntax error. Should be: IsTextActive([message id])");
    const auto id = static_cast<int32_t>(*number);
    bool active = false;
    for (const auto& message : application.GetTextOverlay().Messages()) active = active || message->id == id;
    lua_pushboolean(state, active ? 1 : 0);
    return 1;
}

int ClearAllText(lua_State* state)
{
    Application(state).GetTextOverlay().Clear();
    return 0;
}

int SetBackgroundColour(lua_State* state)
{
    CLumoScrive& application = Application(state);
    uint32_t colour = 0;
    for (int index = 1; index <= 3; ++index) {
        const std::optional<int64_t> component = TruncatedNumber(state, index);
        if (!component) {
            RaiseScriptError(state, "SetBackgroundColour syntax error. Should be: SetBackGroundColour(r, g, b)");
        }
        colour = colour << 8 | static_cast<uint32_t>(*component & 0xFF);
    }
    // Alpha stays 0: the colour only clears the frame.
    application.SetBackgroundColour(colour);
    return 0;
}

} // namespace saverlums
