#pragma once
// The snapshot archive as a script's call reaches it, on the script's thread. The call
// that first needs it in a run brings it up to date there: the walk of the folders and
// the synchronisation are the program's work, as a load's reading is. Their processor
// time is not the script's, nor part of the loads' share of a step (LuaState::
// ProgramWork), nor their time on the wall clock the step's; the build has a bound of its
// own (ArchiveScanWatch.h), and on a busy machine it may take long. Their lines are
// the program's too, not counted among the script's, and bounded by the build. The walk
// stops at its next entry once the script is abandoned, as it is when the program ends
// while the call runs, so that the end finds the database free.
struct lua_State;
class Database;

// The files of the archive (Database::AvailableFiles): none when its build was given up,
// or once the file's use ended for the run (Database::ArchiveGone): it left its path
// (Database::LetGoIfFileLeft, asked here, where the line that tells it is not among the
// script's), its schema was refused, or a statement passed its bound.
int ReadyArchiveForScript(lua_State* state, Database& database);
