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

// The machine, its memory, registers and execution (LumsMachine.cpp).
int CreateMachine(lua_State* state);
int ResetMachine(lua_State* state);
int Pause(lua_State* state);
int Peek(lua_State* state);
int Poke(lua_State* state);
int ClearRam(lua_State* state);
int GetRomPages(lua_State* state);
int GetRamPages(lua_State* state);
int Sha1FromAddressRange(lua_State* state);
int GetMachineState(lua_State* state);
int GetZ80Register(lua_State* state);
int SetZ80Register(lua_State* state);
int ExecuteFor(lua_State* state);
int GetExecutionState(lua_State* state);
int GetExecutionExitToken(lua_State* state);
int IsPlayingRecording(lua_State* state);

// Breakpoints and the debugger (LumsDebugger.cpp).
int AddBreakpoint(lua_State* state);
int AmendBreakpoint(lua_State* state);
int DeleteAllBreakpoints(lua_State* state);
int DeleteBreakpoint(lua_State* state);
int DisableBreakpoint(lua_State* state);
int EnableBreakpoint(lua_State* state);
int IsBreakpoint(lua_State* state);
int Eval(lua_State* state);
int Sysvar(lua_State* state);
int EnableSysvarSymbols(lua_State* state);
int Hex(lua_State* state);
int DisplayHexNumbers(lua_State* state);
int DbgExpand(lua_State* state);
int DbgSetLastAccess(lua_State* state);

// BASIC, the keyboard and the tape (LumsBasic.cpp).
int DumpUserVariables(lua_State* state);
int DumpBasic(lua_State* state);
int DumpBasicFromTape(lua_State* state);
int TokeniseIntoBasic(lua_State* state);
int ExpandBasicCommand(lua_State* state);
int KeyboardAssist(lua_State* state);
int IsKeyboardAssistActive(lua_State* state);
int TapePlayFromBlock(lua_State* state);

// The assembler and the disassembler (LumsAssembler.cpp).
int Assemble(lua_State* state);
int AssembleFile(lua_State* state);
int GetAssemblerStats(lua_State* state);
int AssemblerEval(lua_State* state);
int Disassemble(lua_State* state);

// GIF recording (LumsGif.cpp).
int StartRecordingGif(lua_State* state);
int StopRecordingGif(lua_State* state);
int IsRecordingGif(lua_State* state);

} // namespace lums
