#pragma once
// The argument and result rules every lums function shares. Required texts and integers
// follow Lua's own checks (a number is a text, a numeric text an integer); optional
// integers and booleans are taken only when the value already has that type, so a
// float, a text or nil gives the function's default. Texts are UTF-8; paths become
// UTF-16 on the way in and names become UTF-8 on the way out.
#include <cstdint>
#include <optional>
#include <string>

#include <lua.h>

#include "foundation/LSError.h"
#include "host/HostMessages.h"

class Machine;
class MachineHost;

namespace lums {

// The highest address a script may name, and the highest byte value.
inline constexpr lua_Integer kMaxAddress = 0xFFFF;
inline constexpr lua_Integer kMaxByte = 0xFF;

MachineHost& Host(lua_State* state);
// The host's current machine, or null.
Machine* CurrentMachine(lua_State* state);
// Pushes the status as an integer; the function's one result.
int PushStatus(lua_State* state, LSError status);
// What a function that needs a machine gives without one: the status no_machine.
int PushNoMachine(lua_State* state);
// Raises an error naming `function` while a breakpoint snippet runs: the snippet runs
// inside the machine's CPU loop, which the function would destroy or enter again.
void RefuseInSnippet(lua_State* state, const char* function);

// A required text argument as a path.
std::wstring CheckPath(lua_State* state, int index);
// The argument when it is a boolean, else `fallback`.
bool OptionalBoolean(lua_State* state, int index, bool fallback);
// The argument when it has Lua's integer subtype.
std::optional<lua_Integer> OptionalInteger(lua_State* state, int index);
// `value` when it lies in 0..`highest`; otherwise raises `message`, which may show the
// value with %I.
lua_Integer CheckRange(lua_State* state, lua_Integer value, lua_Integer highest, const char* message);
// Argument 2 as a message kind: one of the four kind names in any case; any value that
// is not a text is information, any other text raises an error.
UserMessageKind ParseMessageKind(lua_State* state);
// "$" and upper-case hex digits of the value's low 8, 16 or 32 bits (`bits` 8, 16 or
// any other); `bits` 0 chooses by the value: 8 below 256, 16 below 65,536, else 32.
std::string FormatNumber(int64_t value, int64_t bits);
void PushUtf8(lua_State* state, const std::wstring& text);
// The result of an expression evaluator: nil when it failed, else the value as "$" hex
// text or as an integer. The setting DebuggerResolveInHex chooses, unless argument 2 is
// the integer 10 (decimal) or 16 (hex).
int PushEvaluation(lua_State* state, const std::optional<int64_t>& value);

} // namespace lums
