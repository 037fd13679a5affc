#pragma once
// The saver's functions of `lums`, by family, and the argument rules they share. Every
// function is a Lua C function run on the saver's one thread, normally inside the
// script's coroutine. Numbers go back to scripts as floats unless a function gives a
// count of selections.
#include <cstdint>
#include <optional>
#include <string>

#include <lua.h>

class CLumoScrive;

namespace saverlums {

// The application the script runs in; a Lua error when there is none.
CLumoScrive& Application(lua_State* state);
// The argument read as a number (a number or a numeric text), cut toward zero; nothing
// when it does not read as one. NaN and values beyond 64 bits give 0.
std::optional<int64_t> TruncatedNumber(lua_State* state, int index);
// The argument read as Lua's luaL_checkinteger reads it, cut to 32 bits.
int32_t CheckInt32(lua_State* state, int index);
// A text or number argument as its bytes, at most `maxBytes` of them (not ending inside
// a character), cut before it is copied; Lua's argument error otherwise.
std::string CheckScriptText(lua_State* state, int index, size_t maxBytes);

// What the saver's functions charge to the script's allowance (LuaState::ChargeWork), in
// instructions of about ten nanoseconds: the work a call does in C++, which the count of
// instructions cannot see. Every call costs kChargePerCall; texts are charged by the
// bytes copied, each load a fixed cost whatever it reads. An archive query is charged
// no instructions: its processor time is the script's own (RunArchiveQuery).
inline constexpr uint64_t kChargePerCall = 100;
inline constexpr uint64_t kChargedTextBytesPerInstruction = 8;
inline constexpr uint64_t kChargePerLoad = 100'000;
// Charges the copy of a script's text of `bytes` bytes.
void ChargeTextCopy(lua_State* state, size_t bytes);

// The snapshot archive (SaverLuaArchive.cpp).
int GetArchiveFolder(lua_State* state);
int BuildArchiveList(lua_State* state);
int SelectFileFromArchive(lua_State* state);
int FindFileInArchive(lua_State* state);
// Prepares the archive at the first call of the run (ReadyArchiveForScript) and shows
// its status line then (never for the in-memory database of a preview); an empty archive
// puts the saver into its error state. Returns the number of files.
uint32_t ShowArchiveStatus(lua_State* state);

// On-screen texts and the background (SaverLuaText.cpp).
int Text(lua_State* state);
int IsTextActive(lua_State* state);
int ClearAllText(lua_State* state);
int SetBackgroundColour(lua_State* state);

// The script's run, time, the log, numbers and texts (SaverLuaScriptControl.cpp).
int NextScript(lua_State* state);
int GetTimer(lua_State* state);
int Sleep(lua_State* state);
int Log(lua_State* state);
int Random(lua_State* state);
int DebugOut(lua_State* state);
// A script's `print`, which the sandbox lacks: its arguments converted as Lua's print
// converts them (running the script's __tostring), then handed to the saver function
// that is upvalue 1, PrintLine behind the saver's wrapper.
int Print(lua_State* state);
// The texts print converted, separated by tabs, as a line of the debugging output, as
// DebugOut writes it.
int PrintLine(lua_State* state);
int ErrorText(lua_State* state);
int GetNumberSuffix(lua_State* state);
// The English ordinal suffix of n: "st", "nd", "rd" or "th".
std::string NumberSuffix(int32_t n);

// Loading a snapshot and its playback (SaverLuaSnapshots.cpp).
int LoadSnapshot(lua_State* state);
int GetSnapshotCreator(lua_State* state);
int IsPlayingSnapshot(lua_State* state);
int GetSnapshotProgress(lua_State* state);
int GetSnapshotPart(lua_State* state);
int GetSnapshotCompleted(lua_State* state);

} // namespace saverlums
