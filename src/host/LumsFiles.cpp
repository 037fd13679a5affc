// The lums functions for files: running further Lua files, handing files (or bytes the
// script holds) to the host's loader, saving snapshots, file names and classes, the
// recent-file lists, the program's folders and release texts, and file digests.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <lauxlib.h>

#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "foundation/Zip.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

namespace {

constexpr char kTextChunksOnly[] = "t";

// A bare file name is taken from the running script's folder; a name with a folder part
// is used as given.
void ResolveScriptRelativeName(std::wstring& path, lua_State* state)
{
    const std::wstring& scriptPath = Host(state).GetScriptPath();
    if (!utils::ParentFolder(path).empty() || scriptPath.empty()) return;
    path = platform::FromFsPath(platform::ToFsPath(utils::ParentFolder(scriptPath)) / platform::ToFsPath(path));
}

// The name a source held in memory goes by: `prefix` and `name` joined as a path, or
// `name` alone when it is absolute. Only its extension matters to the loader.
std::wstring MemorySourceName(const wchar_t* prefix, const std::wstring& name)
{
    if (platform::ToFsPath(name).is_absolute()) return name;
    return std::wstring(prefix) + L"\\" + name;
}

// The recent-file list of that name; the snapshot list for a null name, null for a
// name no list has.
RecentList* RecentListByName(const char* name)
{
    if (name == nullptr) return &GetSettings().Recent(RecentListId::Snapshot);
    for (size_t list = 0; list < kRecentListCount; ++list) {
        if (kRecentListNames[list] == name) return &GetSettings().Recent(static_cast<RecentListId>(list));
    }
    return nullptr;
}

// The list the argument names when it is a text, the snapshot list otherwise.
RecentList& RecentListArgument(lua_State* state, int index)
{
    const char* name = lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : nullptr;
    RecentList* list = RecentListByName(name);
    if (list == nullptr) luaL_error(state, "Don't recognise recent list type of: %s", name);
    return *list;
}

// The chunk's results: everything above the path.
int DofileContinuation(lua_State* state, int, lua_KContext) { return lua_gettop(state) - 1; }

} // namespace

int Dofile(lua_State* state)
{
    std::wstring path = CheckPath(state, 1);
    ResolveScriptRelativeName(path, state);
    lua_settop(state, 1);
    const std::string fileName = platform::ToNarrowPath(path);
    // Lua opens the file with the C library, which would wait on a FIFO for ever.
    if (utils::CheckFileToRead(path) == utils::FileKind::Other) {
        return luaL_error(state, "cannot open %s: not a regular file", fileName.c_str());
    }
    if (luaL_loadfilex(state, fileName.c_str(), kTextChunksOnly) != LUA_OK) return lua_error(state);
    // With a continuation, a sleep inside the file suspends the whole script.
    lua_callk(state, 0, LUA_MULTRET, 0, DofileContinuation);
    return DofileContinuation(state, LUA_OK, 0);
}

int Load(lua_State* state)
{
    const std::wstring path = CheckPath(state, 1);
    return PushStatus(state, Host(state).LoadFile(path, OptionalBoolean(state, 2, false)));
}

int LoadAs(lua_State* state)
{
    const std::wstring path = CheckPath(state, 1);
    const std::wstring name = CheckPath(state, 2);
    const bool remember = OptionalBoolean(state, 3, false);
    auto source = std::make_shared<DataSource>();
    source->SetPath(path);
    if (!source->Load(source->bytes, MachineHost::kMaxLoadSize)) return PushStatus(state, LS_NOT_FOUND);
    source->SetName(MemorySourceName(L"load_as", name));
    return PushStatus(state, Host(state).Load(std::move(source), remember));
}

int ReadAs(lua_State* state)
{
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(luaL_checklstring(state, 1, &length));
    const std::wstring name = CheckPath(state, 2);
    const bool remember = OptionalBoolean(state, 3, false);
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(bytes, length), MemorySourceName(L"read_as", name));
    return PushStatus(state, Host(state).Load(std::move(source), remember));
}

int Save(lua_State* state)
{
    const std::wstring path = CheckPath(state, 1);
    return PushStatus(state, Host(state).SaveSnapshot(path, OptionalBoolean(state, 2, false)));
}

int GetSnapshotsFolder(lua_State* state)
{
    PushUtf8(state, GetFolders().GetSnapshotsFolder());
    return 1;
}

int GetBaseFolder(lua_State* state)
{
    PushUtf8(state, GetFolders().GetBaseFolder());
    return 1;
}

int GetFileClass(lua_State* state)
{
    lua_pushinteger(state, FileClassOfType(FileTypeFromPath(CheckPath(state, 1))));
    return 1;
}

int ToFileClassString(lua_State* state)
{
    const lua_Integer fileClass = luaL_checkinteger(state, 1);
    if (fileClass < FILECLASS_UNKNOWN || fileClass > FILECLASS_ASSEMBLY) {
        lua_pushnil(state);
    } else {
        lua_pushstring(state, FileClassName(static_cast<FileClass>(fileClass)).c_str());
    }
    return 1;
}

int IsSupportedFilename(lua_State* state)
{
    lua_pushboolean(state, FileTypeFromPath(CheckPath(state, 1)) != FILETYPE_NONE);
    return 1;
}

int IsSupportedFilenameOrArchive(lua_State* state)
{
    const std::wstring name = CheckPath(state, 1);
    const bool includeTrainersAndScripts = OptionalBoolean(state, 2, false);
    const FileType type = FileTypeFromPath(name);
    bool supported = false;
    if (type == FILETYPE_POK || type == FILETYPE_LUA) {
        supported = includeTrainersAndScripts;
    } else if (type != FILETYPE_NONE) {
        supported = true;
    } else {
        supported = IsZipPath(name);
    }
    lua_pushboolean(state, supported);
    return 1;
}

int GetRecent(lua_State* state)
{
    const lua_Integer index = luaL_checkinteger(state, 1);
    const RecentList& list = RecentListArgument(state, 2);
    const auto& entries = list.Entries();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        lua_pushnil(state);
    } else {
        PushUtf8(state, entries[static_cast<size_t>(index)]);
    }
    return 1;
}

int GetRecentCount(lua_State* state)
{
    lua_pushinteger(state, static_cast<lua_Integer>(RecentListArgument(state, 1).Entries().size()));
    return 1;
}

int GetReleaseVersion(lua_State* state)
{
    lua_pushstring(state, kReleaseVersion);
    return 1;
}

int GetReleaseManifest(lua_State* state)
{
    lua_pushstring(state, kReleaseManifest);
    return 1;
}

int IsDebugBuild(lua_State* state)
{
    lua_pushboolean(state, 0);
    return 1;
}

int RelativeToScript(lua_State* state)
{
    const std::wstring path = CheckPath(state, 1);
    std::wstring resolved = path;
    if (!utils::ResolveRelativePath(utils::ParentFolder(Host(state).GetScriptPath()), resolved)) resolved = path;
    PushUtf8(state, resolved);
    return 1;
}

int FileSha1(lua_State* state)
{
    std::string hex;
    if (utils::FileSHA1(CheckPath(state, 1), hex)) {
        lua_pushinteger(state, LS_OK);
        lua_pushstring(state, hex.c_str());
    } else {
        lua_pushinteger(state, LS_NOT_A_FILE);
        lua_pushnil(state);
    }
    return 2;
}

int FileSize(lua_State* state)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(platform::ToFsPath(CheckPath(state, 1)), error);
    lua_pushinteger(state, error ? -1 : static_cast<lua_Integer>(size));
    return 1;
}

} // namespace lums
