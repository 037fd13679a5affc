// The lums functions of the debugger: breakpoints on the current machine, built from a
// table of named parameters; the debugger's expressions and their @-names; system
// variables by name; and numbers as "$" hex text. The breakpoint functions, sysvar and
// dbg_set_last_access give the status no_machine without a machine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <lauxlib.h>

#include "emulation/Breakpoint.h"
#include "emulation/Machine.h"
#include "emulation/SystemVariables.h"
#include "foundation/Settings.h"
#include "host/DebuggerEvalExpr.h"
#include "host/LuaState.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

namespace {

// Highest page number accepted; the limit keeps the later cast to uint8_t exact, where 0x105 would
// otherwise turn into page 5.
constexpr int64_t kMaxPage = 0xFF;

// Parses "page:address" or "address" into `address`; false when the address part is
// missing, does not evaluate or lies outside 0..0xFFFF. A page that does not evaluate
// or lies outside 0..255 names no page.
bool ParseAddress(DebuggerEvalExpr& evaluator, std::string_view text, PagedAddress& address)
{
    // The first colon splits the text: "5:16384" gives RAM page 5 and address 16384. Without a
    // colon the page fields stay as the caller set them.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view page = text.substr(0, colon);
        int64_t value = 0;
        // Cleared before the page is evaluated, so a page that fails leaves none instead of an
        // earlier one.
        address.ramPage = PagedAddress::kNoPage;
        if (!page.empty() && evaluator.Evaluate(page, value) && value >= 0 && value <= kMaxPage) {
            address.ramPage = static_cast<uint8_t>(value);
        }
        text = text.substr(colon + 1);
    }
    int64_t value = 0;
    // The empty check catches a text such as "5:". The range is tested on the 64-bit value because
    // 65536 would become address 0 once narrowed.
    if (text.empty() || !evaluator.Evaluate(text, value) || value < 0 || value > kMaxAddress) return false;
    address.address = static_cast<uint16_t>(value);
    return true;
}

// One named parameter; `position` is the entry's place in the table's traversal.
void ApplyBreakpointParameter(lua_State* state, Breakpoint& breakpoint, int position, std::string_view key,
                              const std::string& value)
{
    // The key picks one branch; a key that matches none changes nothing and raises no error.
    DebuggerEvalExpr& evaluator = Host(state).GetEvaluator();
    if (key == "type") {
        breakpoint.type = BreakpointTypeFromName(value);
        // Type 0 counts as an unknown name. luaL_error does not return, so a rejected value ends
        // the whole call before the machine is touched.
        if (breakpoint.type == 0) {
            luaL_error(state, "Invalid breakpoint type (parameter %d) : %s", position, value.c_str());
        }
    } else if (key == "address") {
        if (!ParseAddress(evaluator, value, breakpoint.address)) {
            luaL_error(state, "Invalid breakpoint address (parameter %d) : %s", position, value.c_str());
        }
    } else if (key == "address_mask") {
        // The mask is parsed into a scratch address, so a page written in its text is accepted but
        // dropped and the breakpoint's own page is untouched.
        PagedAddress mask;
        if (!ParseAddress(evaluator, value, mask)) {
            luaL_error(state, "Invalid breakpoint address mask (parameter %d) : %s", position, value.c_str());
        }
        breakpoint.addressMask = mask.address;
    } else if (key == "condition") {
        breakpoint.condition = value;
    } else if (key == "one_shot") {
        // Exactly the text "true" turns this on; any other value turns it off without an error.
        breakpoint.oneShot = value == "true";
    } else if (key == "id") {
        // Names the breakpoint amend_breakpoint changes; add_breakpoint gives its own.
        int64_t id = 0;
        // Checked at 64 bits before the cast, so the id stored is the one the script wrote.
        if (!evaluator.Evaluate(value, id) || id < 1 || id > INT32_MAX) {
            luaL_error(state, "Invalid breakpoint id (parameter %d) : %s", position, value.c_str());
        }
        breakpoint.id = static_cast<int32_t>(id);
    }
}

// Argument 1, a table of named parameters, into `breakpoint`. Entries without a text
// key are passed over; a value must be a boolean, a text or a number, and is read as
// the other named parameters are.
void ReadBreakpointParameters(lua_State* state, Breakpoint& breakpoint)
{
    if (lua_type(state, 1) != LUA_TTABLE) luaL_error(state, "Expected a table");
    // A nil key starts the traversal; each lua_next then replaces the key with the next key and
    // its value.
    lua_pushnil(state);
    // The position counts skipped entries too, and follows Lua's unspecified traversal order, so
    // the number in an error may differ from the order written in the script.
    for (int position = 1; lua_next(state, 1) != 0; ++position) {
        // The key's type is tested before lua_tostring, which would convert a number key in place
        // and confuse the next lua_next.
        if (lua_type(state, -2) == LUA_TSTRING) {
            const std::string key = lua_tostring(state, -2);
            const int valueType = lua_type(state, -1);
            if (valueType != LUA_TBOOLEAN && valueType != LUA_TSTRING && valueType != LUA_TNUMBER) {
                luaL_error(state, "Invalid breakpoint parameter value (parameter %d) : %s", position, key.c_str());
            }
            ApplyBreakpointParameter(state, breakpoint, position, key, LuaState::ValueText(state, -1));
        }
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(state, 1);
    }
}

// A memory breakpoint matches only the pages its address names; one whose text named
// none takes the pages mapped at its address now, as it could never match otherwise.
void NameMappedPages(const Machine& machine, Breakpoint& breakpoint)
{
    PagedAddress& address = breakpoint.address;
    // Other breakpoint types, and addresses that already name a RAM page, are left as parsed.
    if ((breakpoint.type & BreakpointType::kMemoryTypes) == 0 || address.ramPage != PagedAddress::kNoPage) return;
    // Integer division turns the address into the index of the page slot holding it. The pages
    // found there are copied once, so later paging does not alter the breakpoint.
    const uint32_t page = address.address / kPageSize;
    address.ramPage = machine.GetPageRamPage(page);
    address.romId = machine.GetPageRomId(page);
}

int32_t CheckId(lua_State* state) { return static_cast<int32_t>(luaL_checkinteger(state, 1)); }

// Searches the list in order and gives null for an unknown id. The pointer leads into the
// machine's breakpoints, so use it before they change.
const Breakpoint* FindBreakpoint(const Machine& machine, int32_t id)
{
    for (const Breakpoint& breakpoint : machine.GetBreakpoints()) {
        if (breakpoint.id == id) return &breakpoint;
    }
    return nullptr;
}

// The result tells whether the id exists, not whether anything changed: enabling an enabled
// breakpoint still gives true.
int SetBreakpointEnabled(lua_State* state, bool enabled)
{
    const int32_t id = CheckId(state);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    const Breakpoint* found = FindBreakpoint(*machine, id);
    if (found != nullptr && found->enabled != enabled) {
        // The entry found is const, so a copy is altered and handed back under the same id, which
        // keeps its other fields.
        Breakpoint changed = *found;
        changed.enabled = enabled;
        machine->AmendBreakpoint(changed);
    }
    lua_pushboolean(state, found != nullptr);
    return 1;
}

} // namespace

// The table is read before the machine is looked up, so a malformed one raises an error even
// without a machine. On success the result is the number the machine returns for the new
// breakpoint.
int AddBreakpoint(lua_State* state)
{
    Breakpoint breakpoint;
    ReadBreakpointParameters(state, breakpoint);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    // Has to follow the reading of the whole table, as type and address can arrive in either order
    // and both decide whether pages are filled in.
    NameMappedPages(*machine, breakpoint);
    lua_pushinteger(state, machine->AddBreakpoint(breakpoint));
    return 1;
}

// Starts from a default Breakpoint, not from the existing one as SetBreakpointEnabled does, so
// keys left out of the table reach the machine with their default values.
int AmendBreakpoint(lua_State* state)
{
    Breakpoint breakpoint;
    ReadBreakpointParameters(state, breakpoint);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    NameMappedPages(*machine, breakpoint);
    lua_pushboolean(state, machine->AmendBreakpoint(breakpoint));
    return 1;
}

// Gives no result on success; a status comes back only when there is no machine.
int DeleteAllBreakpoints(lua_State* state)
{
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    machine->DeleteAllBreakpoints();
    return 0;
}

int DeleteBreakpoint(lua_State* state)
{
    const int32_t id = CheckId(state);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    lua_pushboolean(state, machine->DeleteBreakpoint(id));
    return 1;
}

int DisableBreakpoint(lua_State* state) { return SetBreakpointEnabled(state, false); }

int EnableBreakpoint(lua_State* state) { return SetBreakpointEnabled(state, true); }

// Tests for existence only, so a disabled breakpoint also gives true.
int IsBreakpoint(lua_State* state)
{
    const int32_t id = CheckId(state);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    lua_pushboolean(state, FindBreakpoint(*machine, id) != nullptr);
    return 1;
}

// Success travels separately from the value, so an expression worth 0 is not mistaken for one that
// failed.
int Eval(lua_State* state)
{
    const std::string expression = luaL_checkstring(state, 1);
    int64_t value = 0;
    const bool evaluated = Host(state).GetEvaluator().Evaluate(expression, value);
    return PushEvaluation(state, evaluated ? std::optional<int64_t>(value) : std::nullopt);
}

int Sysvar(lua_State* state)
{
    const std::string_view name = luaL_checkstring(state, 1);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    // Slots the machine leaves unfilled stay null and are passed over by the loop below.
    const SystemVariable* tables[3] = {nullptr, nullptr, nullptr};
    machine->GetSystemVariableTables(tables);
    for (const SystemVariable* table : tables) {
        // A table ends at its null name. The match is exact, including case, and the first hit
        // wins, so an earlier table takes precedence over a later one.
        for (const SystemVariable* entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
            if (name == entry->name) {
                lua_pushinteger(state, entry->address);
                return 1;
            }
        }
    }
    lua_pushnil(state);
    return 1;
}

// Returns the setting from before the call, so a script can restore it afterwards. Without an
// argument the symbols are turned on.
int EnableSysvarSymbols(lua_State* state)
{
    Settings& settings = GetSettings();
    const bool wasOn = settings.DebuggerExposeSysVars;
    settings.DebuggerExposeSysVars = OptionalBoolean(state, 1, true);
    lua_pushboolean(state, wasOn);
    return 1;
}

int Hex(lua_State* state)
{
    const lua_Integer value = luaL_checkinteger(state, 1);
    lua_pushstring(state, FormatNumber(value, OptionalInteger(state, 2).value_or(0)).c_str());
    return 1;
}

// Follows Lua's own truth rule: a missing argument or nil turns hex display off, while the number
// 0 turns it on.
int DisplayHexNumbers(lua_State* state)
{
    Host(state).SetHexDisplay(lua_toboolean(state, 1) != 0);
    return 0;
}

// The evaluator rewrites the text in place, hence the local copy of the argument.
int DbgExpand(lua_State* state)
{
    std::string text = luaL_checkstring(state, 1);
    Host(state).GetEvaluator().ExpandAtExpressions(text);
    lua_pushstring(state, text.c_str());
    return 1;
}

int DbgSetLastAccess(lua_State* state)
{
    const lua_Integer address = luaL_checkinteger(state, 1);
    const lua_Integer value = luaL_checkinteger(state, 2);
    // Both ranges are checked before the narrowing casts, where address 65536 or value 256 would
    // become 0. They are also checked before the machine lookup, so bad numbers are errors even
    // without a machine.
    CheckRange(state, address, kMaxAddress, "Address out of range");
    CheckRange(state, value, kMaxByte, "RW value out of range");
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    machine->SetLastAccess(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
    return 0;
}

} // namespace lums
