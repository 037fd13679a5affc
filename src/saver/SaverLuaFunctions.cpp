#include "saver/SaverLuaFunctions.h"

#include <lua.hpp>

#include "host/LuaState.h"

// Filled in as the saver's functions are built.
const luaL_Reg* SaverLuaFunctionTable()
{
    static const luaL_Reg functions[] = {{nullptr, nullptr}};
    return functions;
}

const IntegerConstant* SaverErrorConstants()
{
    static const IntegerConstant constants[] = {{nullptr, 0}};
    return constants;
}
