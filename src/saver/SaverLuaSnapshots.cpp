// The saver's functions of the emulation: loading a file into it, and the state of the
// reader that plays it (the playback reader of a recording, else the last snapshot's).
#include <memory>
#include <string>

#include <lauxlib.h>

#include "foundation/DataSource.h"
#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/PathConfinement.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/LuaState.h"
#include "host/MachineHost.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaFamilies.h"

namespace saverlums {

namespace {

SnapshotReader& CurrentSnapshotReader(lua_State* state) { return Application(state).GetHost().GetCurrentReader(); }

// A package may read its own folder and the snapshot archive, and nothing else: the
// archive folder the user chose, the program's Snapshots folder and the Scripts folder.
PathConfinement ScriptFolders()
{
    const Folders& folders = GetFolders();
    return PathConfinement({GetSettings().ArchiveFolder, folders.GetSnapshotsFolder(), folders.GetScriptsFolder()});
}

int PushSnapshotStatus(lua_State* state, LSError status)
{
    lua_pushnumber(state, status);
    return 1;
}

} // namespace

int LoadSnapshot(lua_State* state)
{
    MachineHost& host = Application(state).GetHost();
    const int last = lua_gettop(state);
    if (last == 0 || lua_isstring(state, last) == 0) return PushSnapshotStatus(state, LS_BAD_PARAM);
    size_t length = 0;
    const char* path = lua_tolstring(state, last, &length);
    // Longer than any path: not copied, and not cut either, which would name another file.
    if (length > platform::kMaxPathLength) return PushSnapshotStatus(state, LS_BAD_PARAM);
    // Charged before it starts: a load that succeeds never ends the script. The lines it
    // writes (what it loads, what failed or was refused) are the program's, outside the
    // script's budget of lines.
    LuaState::ChargeWork(state, kChargePerLoad);
    // A load cannot be stopped halfway, and while a step runs the picture stands: a step
    // whose loads took their share already loads nothing more until its next Sleep.
    if (!LuaState::ProgramWorkLeft(state)) {
        GetLogger()->Write(0, "[LuaI]LoadSnapshot refused: the loads of this step took more than " +
                                  std::to_string(LuaState::kProgramWorkNanosecondsPerStep / 1'000'000'000) +
                                  " s of processor time; loads go on after the script's next Sleep");
        return PushSnapshotStatus(state, LS_DEVICE_BUSY);
    }
    auto source = std::make_shared<DataSource>();
    source->SetPath(utils::DecodeUtf8(reinterpret_cast<const uint8_t*>(path),
                                      reinterpret_cast<const uint8_t*>(path) + length));
    // A screensaver script never reaches files outside its folders, the machine scripts'
    // full Lua library nor the assembler's file writes, and writes back no medium. The
    // load is the program's work, bounded by the readers' own limits (the largest tape
    // they take loads in about a second on a slow machine): its processor time is not
    // the script's.
    const LuaState::ProgramWork load(state);
    const LSError status = host.LoadWithoutCode(std::move(source), ScriptFolders());
    return PushSnapshotStatus(state, status);
}

int GetSnapshotCreator(lua_State* state)
{
    const std::string& creator = CurrentSnapshotReader(state).m_creator;
    lua_pushlstring(state, creator.data(), creator.size());
    return 1;
}

int IsPlayingSnapshot(lua_State* state)
{
    lua_pushboolean(state, CurrentSnapshotReader(state).IsPlaying() ? 1 : 0);
    return 1;
}

int GetSnapshotProgress(lua_State* state)
{
    lua_pushnumber(state, CurrentSnapshotReader(state).Progress());
    return 1;
}

int GetSnapshotPart(lua_State* state)
{
    lua_pushnumber(state, CurrentSnapshotReader(state).CurrentPart());
    return 1;
}

int GetSnapshotCompleted(lua_State* state)
{
    lua_pushboolean(state, CurrentSnapshotReader(state).m_finished ? 1 : 0);
    return 1;
}

} // namespace saverlums
