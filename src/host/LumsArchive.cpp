// The lums functions of the snapshot archive: picking a file (the next of the no-repeat
// order, or one by position) to load or to name, the archive's counts, and searching it.
// Without the application's database they give their "nothing" results. The archive is
// brought up to date as the program's work, and queried as the script's (ScriptArchive.h).
#include <optional>
#include <string>
#include <vector>

#include <lauxlib.h>

#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"
#include "host/ScriptArchive.h"

namespace lums {

namespace {

// Fills `entry` with the archive's pick: argument 1, when a boolean, says whether the
// pick is marked as selected (default yes), and only then an integer argument 2 of 0 or
// more picks by position. The entry stays empty without a database.
void SelectArchiveEntry(lua_State* state, ArchiveEntry& entry)
{
    bool mark = true;
    std::optional<lua_Integer> index;
    if (lua_isboolean(state, 1)) {
        mark = lua_toboolean(state, 1) != 0;
        index = OptionalInteger(state, 2);
        if (index && *index < 0) index.reset();
    }
    Database* database = GetSettings().database;
    if (database == nullptr) return;
    ReadyArchiveForScript(state, *database);
    // A build given up (the saver or the script ends) has nothing to pick from, and the
    // pick would start it again where nothing gives it up.
    if (!database->IsArchiveReady()) return;
    RunArchiveQuery(state, *database, [&] {
        if (index) {
            database->SelectFileByIndex(entry, static_cast<size_t>(*index), mark);
        } else {
            database->SelectNextFile(entry, mark);
        }
    });
}

} // namespace

int LoadFromArchive(lua_State* state)
{
    ArchiveEntry entry;
    SelectArchiveEntry(state, entry);
    if (entry.name.empty()) return PushStatus(state, LS_NOT_FOUND);
    const std::wstring path = utils::Utf8ToWide(entry.name);
    // The archive holds what the screensaver plays, never code for this state.
    if (FileClassOfType(FileTypeFromPath(path)) == FILECLASS_SCRIPT) {
        GetLogger()->Write(0, "[LUAI] Not running a script picked from the archive");
        return PushStatus(state, LS_NOT_SUPPORTED);
    }
    return PushStatus(state, Host(state).LoadFile(path, false));
}

int PathFromArchive(lua_State* state)
{
    ArchiveEntry entry;
    SelectArchiveEntry(state, entry);
    lua_pushlstring(state, entry.name.data(), entry.name.size());
    return 1;
}

int FilesInArchive(lua_State* state)
{
    Database* database = GetSettings().database;
    lua_Integer counts[3] = {0, 0, 0};
    if (database != nullptr) {
        counts[0] = ReadyArchiveForScript(state, *database);
        counts[1] = database->AddedFiles();
        counts[2] = database->RemovedFiles();
    }
    for (const lua_Integer count : counts) lua_pushinteger(state, count);
    return 3;
}

int FindInArchive(lua_State* state)
{
    const std::string query = luaL_checkstring(state, 1);
    Database* database = GetSettings().database;
    if (database == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    ReadyArchiveForScript(state, *database);
    // The table of names is made within the charge: it is the rows read back.
    RunArchiveQuery(state, *database, [&] {
        std::vector<ArchiveEntry> found;
        if (database->IsArchiveReady()) database->FindFiles(found, query, 0);
        lua_createtable(state, static_cast<int>(found.size()), 0);
        for (size_t index = 0; index < found.size(); ++index) {
            lua_pushlstring(state, found[index].name.data(), found[index].name.size());
            lua_rawseti(state, -2, static_cast<lua_Integer>(index + 1));
        }
    });
    return 1;
}

} // namespace lums
