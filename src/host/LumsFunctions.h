#pragma once
// The lums functions, by family. Each is a Lua C function registered in the module
// table of LuaInterface; its arguments and results follow LumsArguments.h.
#include <lua.h>

namespace lums {

// Files, loading and saving (LumsFiles.cpp).
int Dofile(lua_State* state);
int Load(lua_State* state);
int LoadAs(lua_State* state);
int ReadAs(lua_State* state);
int Save(lua_State* state);
int GetSnapshotsFolder(lua_State* state);
int GetBaseFolder(lua_State* state);
int GetFileClass(lua_State* state);
int ToFileClassString(lua_State* state);
int IsSupportedFilename(lua_State* state);
int IsSupportedFilenameOrArchive(lua_State* state);
int GetRecent(lua_State* state);
int GetRecentCount(lua_State* state);
int GetReleaseVersion(lua_State* state);
int GetReleaseManifest(lua_State* state);
int IsDebugBuild(lua_State* state);
int RelativeToScript(lua_State* state);
int FileSha1(lua_State* state);
int FileSize(lua_State* state);

// The global directory iterator `dir` (LumsDirectoryIterator.cpp): its metatable and
// the global, with the metatable left on the stack.
void RegisterDirectoryIterator(lua_State* state);

// The snapshot archive (LumsArchive.cpp).
int LoadFromArchive(lua_State* state);
int PathFromArchive(lua_State* state);
int FilesInArchive(lua_State* state);
int FindInArchive(lua_State* state);

// User messages and the log (LumsMessages.cpp).
int InfoMessage(lua_State* state);
int FlushUserMessages(lua_State* state);
int DeleteUserMessages(lua_State* state);
int Log(lua_State* state);
int StatusStr(lua_State* state);

// The script's own run (LumsScriptControl.cpp).
int StopScript(lua_State* state);
int Sleep(lua_State* state);
int StillHere(lua_State* state);

// The functions of machine control, the debugger, BASIC, the keyboard and tape, the
// assembler, the disassembler and GIF recording are not built yet: each raises an error
// naming itself (LumsPending.cpp).
int NotAvailable(lua_State* state);

} // namespace lums
