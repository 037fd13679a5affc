#pragma once
// The functions a screensaver script calls as fields of `lums`, and the names of the
// error codes in `lums.Error`. Each reaches the application through its process-wide
// pointer; usage errors end the script through RaiseScriptError.
struct IntegerConstant;
struct luaL_Reg;

// The saver's functions in registration order, ended by a null entry.
const luaL_Reg* SaverLuaFunctionTable();
// The pairs of `lums.Error`, ended by a null name.
const IntegerConstant* SaverErrorConstants();
