#pragma once
// The pattern functions of a sandboxed script's string library: find, match, gmatch and
// gsub with Lua's own pattern language and results, on a matcher of this program's own
// that counts its steps against the script's watchdog. Lua's matcher backtracks without
// limit inside one C call (a pattern of twenty "a*" against two hundred characters runs
// for hours), and no hook can interrupt it; this one stops with the watchdog's error
// once the allowance is spent.
struct lua_State;

// Replaces find, match, gmatch and gsub in the string table on top of the stack.
void InstallSandboxPatterns(lua_State* state);
