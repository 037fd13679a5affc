// The saver's functions of the snapshot archive: its folder, its size, and picking a
// file from it by the no-repeat order, by position or by name.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <lua.h>

#include "database/ArchiveEntry.h"
#include "database/Database.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "host/ScriptArchive.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaFamilies.h"
#include "saver/SaverLuaInterface.h"
#include "saver/TextOverlay.h"

namespace saverlums {

namespace {

constexpr float kArchiveStatusX = 10;
constexpr float kArchiveStatusY = 45;
constexpr float kArchiveStatusSeconds = 5;
constexpr uint32_t kArchiveStatusColour = 0xFFFFFF00;

// The name and selection count of a picked file, or nil and nil when none was picked.
int PushArchiveEntry(lua_State* state, const ArchiveEntry& entry)
{
    if (entry.name.empty()) {
        lua_pushnil(state);
        lua_pushnil(state);
    } else {
        lua_pushlstring(state, entry.name.data(), entry.name.size());
        lua_pushinteger(state, entry.selections);
    }
    return 2;
}

// Runs `query` on the built archive as the script's own work (RunArchiveQuery).
template <class Query>
void RunReadyArchiveQuery(lua_State* state, Database& database, Query query)
{
    // A build given up (the saver ends) leaves nothing to pick, and the query would only
    // start it again, where nothing gives it up.
    if (database.IsArchiveReady()) RunArchiveQuery(state, database, query);
}

} // namespace

uint32_t ShowArchiveStatus(lua_State* state)
{
    CLumoScrive& application = Application(state);
    Database& database = application.GetDatabase();
    const bool builtBefore = database.IsArchiveReady();
    const int files = ReadyArchiveForScript(state, database);
    // A build given up (the saver ends) has nothing to show, nor has a file whose use
    // ended for the run: the calls answer 0 and nil then, without the error state.
    if (builtBefore || !database.IsArchiveReady() || database.ArchiveGone()) return static_cast<uint32_t>(files);
    if (files == 0) application.EnterErrorState(L"No snapshots found!");
    if (database.Mode() == Database::kModeFile) {
        char line[128];
        std::snprintf(line, sizeof line, "[Quorbit %s: %d files, %d added, %d removed]",
                      database.ArchiveCreated() != 0 ? "created" : "restored", files, database.AddedFiles(),
                      database.RemovedFiles());
        application.GetTextOverlay().Add(kArchiveStatusX, kArchiveStatusY, line, kArchiveStatusSeconds,
                                         kArchiveStatusColour);
    }
    return static_cast<uint32_t>(files);
}

int GetArchiveFolder(lua_State* state)
{
    const std::string folder = utils::WideToUtf8(GetSettings().ArchiveFolder);
    lua_pushlstring(state, folder.data(), folder.size());
    return 1;
}

int BuildArchiveList(lua_State* state)
{
    lua_pushnumber(state, ShowArchiveStatus(state));
    return 1;
}

int SelectFileFromArchive(lua_State* state)
{
    ShowArchiveStatus(state);
    Database& database = Application(state).GetDatabase();
    ArchiveEntry entry;
    int isNumber = 0;
    // Compared as a float, so that no number is cut to a position it does not name:
    // -math.huge is negative, and NaN, math.huge and 2^63 name no file.
    const lua_Number number = lua_tonumberx(state, 1, &isNumber);
    if (isNumber == 0) {
        RunReadyArchiveQuery(state, database, [&] { database.SelectNextFile(entry, true); });
    } else if (std::trunc(number) < 0) {
        RaiseScriptError(state, "SelectFileFromArchive: invalid file number (-ve)");
    } else if (number < static_cast<lua_Number>(database.AvailableFiles())) {
        // A file number is the file's position in the archive; taking it counts as a
        // selection, as the next file of the order does.
        RunReadyArchiveQuery(state, database,
                             [&] { database.SelectFileByIndex(entry, static_cast<size_t>(number), true); });
    }
    return PushArchiveEntry(state, entry);
}

int FindFileInArchive(lua_State* state)
{
    ShowArchiveStatus(state);
    Database& database = Application(state).GetDatabase();
    // No name in the archive is longer than a path.
    const std::string pattern = CheckScriptText(state, 1, platform::kMaxPathLength);
    std::vector<ArchiveEntry> found;
    RunReadyArchiveQuery(state, database, [&] { database.FindFiles(found, pattern, 1); });
    return PushArchiveEntry(state, found.empty() ? ArchiveEntry() : found.front());
}

} // namespace saverlums
