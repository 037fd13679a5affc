// The lums functions of the assembler, the disassembler and GIF recording have their
// places in the module already, so that scripts find every name; until each is built,
// calling it stops the script with an error that names it.
#include <lauxlib.h>

#include "host/LumsFunctions.h"

namespace lums {

int NotAvailable(lua_State* state)
{
    lua_Debug call{};
    const char* name = "function";
    if (lua_getstack(state, 0, &call) != 0 && lua_getinfo(state, "n", &call) != 0 && call.name != nullptr) {
        name = call.name;
    }
    return luaL_error(state, "lums.%s is not available in this version", name);
}

} // namespace lums
