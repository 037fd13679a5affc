// The global `dir` of the machine-scripting state: `for path in dir(folder) do ... end`
// walks the folder and its subfolders and gives the path of every regular file, in the
// order the file system lists them. The walk lives in a full userdata whose collection
// frees it, so an abandoned loop leaks nothing.
#include <filesystem>
#include <memory>
#include <system_error>

#include <lauxlib.h>

#include "foundation/FsPath.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"

namespace lums {

namespace {

namespace fs = std::filesystem;

constexpr char kMetatable[] = "LumoScrive.dir";

struct DirectoryWalk {
    fs::recursive_directory_iterator entries;
};

// The walk of the userdata at `index`; null when opening it failed.
DirectoryWalk*& WalkAt(lua_State* state, int index)
{
    return *static_cast<DirectoryWalk**>(luaL_checkudata(state, index, kMetatable));
}

// The iterator function: the next regular file's path, or nothing at the end. An entry
// whose type cannot be read is not entered; a folder that cannot be read is skipped.
int Next(lua_State* state)
{
    DirectoryWalk* walk = WalkAt(state, lua_upvalueindex(1));
    if (walk == nullptr) return 0;
    fs::recursive_directory_iterator& entries = walk->entries;
    while (entries != fs::recursive_directory_iterator()) {
        std::error_code error;
        const bool regular = entries->is_regular_file(error);
        if (error) entries.disable_recursion_pending();
        if (regular) PushUtf8(state, platform::FromFsPath(entries->path()));
        entries.increment(error);
        if (error) entries = fs::recursive_directory_iterator();
        if (regular) return 1;
    }
    return 0;
}

int Collect(lua_State* state)
{
    DirectoryWalk*& walk = WalkAt(state, 1);
    delete walk;
    walk = nullptr;
    return 0;
}

int OpenWalk(lua_State* state)
{
    const std::wstring path = CheckPath(state, 1);
    auto** slot = static_cast<DirectoryWalk**>(lua_newuserdatauv(state, sizeof(DirectoryWalk*), 1));
    *slot = nullptr;
    luaL_setmetatable(state, kMetatable);
    std::error_code error;
    fs::recursive_directory_iterator entries(platform::ToFsPath(path), fs::directory_options::skip_permission_denied,
                                             error);
    if (error) return luaL_error(state, "cannot open %s (%s)", lua_tostring(state, 1), error.message().c_str());
    *slot = new DirectoryWalk{std::move(entries)};
    lua_pushcclosure(state, Next, 1);
    return 1;
}

} // namespace

void RegisterDirectoryIterator(lua_State* state)
{
    luaL_newmetatable(state, kMetatable);
    lua_pushcfunction(state, Collect);
    lua_setfield(state, -2, "__gc");
    lua_pushcfunction(state, OpenWalk);
    lua_setglobal(state, "dir");
}

} // namespace lums
