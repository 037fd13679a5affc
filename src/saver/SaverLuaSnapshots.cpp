// The saver's functions of the emulation: loading a file into it, and the state of the
// reader that plays it (the playback reader of a recording, else the last snapshot's).
#include <algorithm>
#include <memory>
#include <string>

#include <lauxlib.h>

#include "foundation/DataSource.h"
#include "foundation/TextEncoding.h"
#include "host/MachineHost.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaFamilies.h"

namespace saverlums {

namespace {

SnapshotReader& CurrentSnapshotReader(lua_State* state) { return Application(state).GetHost().GetCurrentReader(); }

bool IsSnapshotNameControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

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
    // No file name holds a control character: a zero byte would end the name the file
    // system sees before the extension that chose the file's class, and the loaders log
    // the name as given, where a line feed would forge a log line.
    if (std::any_of(path, path + length, IsSnapshotNameControl)) return PushSnapshotStatus(state, LS_BAD_PARAM);
    auto source = std::make_shared<DataSource>();
    source->SetPath(utils::DecodeUtf8(reinterpret_cast<const uint8_t*>(path),
                                      reinterpret_cast<const uint8_t*>(path) + length));
    // A screensaver script never reaches the machine scripts' full Lua library nor the
    // assembler's file writes.
    return PushSnapshotStatus(state, host.LoadWithoutCode(std::move(source)));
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
