#pragma once
// The snapshot archive as a script's call reaches it, on the script's thread. The call
// that first needs it in a run brings it up to date there: the walk of the folders and
// the synchronisation are the program's work, as a load's reading is. Their processor
// time is not the script's, nor part of the loads' share of a step (LuaState::
// ProgramWork), nor their time on the wall clock the step's; the build has a bound of its
// own (ArchiveScanWatch.h), and on a busy machine it may take long. Their lines, bounded
// by the build, go out even once the script was abandoned (the last says so). The walk
// stops at its next entry once the script is abandoned, as it is when the program ends
// while the call runs, so that the end finds the database free. So is the deal of the
// archive's keys into rounds tried again at a later call (Database::EnsureArchiveReady),
// and the making again of the archive's indexes that another program's rebuild took
// (Database::RestoreArchiveIndexes).
//
// Every later call, a pick, a search, a count, is the script's own work: the processor
// time it takes on the script's thread, its statements, their commit and the rows read
// back into the program, is charged to the script (RunArchiveQuery), and its time on the
// wall clock is the step's, so that a loop of them ends its step within the allowance
// as any loop does.
#include <cstdint>

#include "host/LuaState.h"
#include "platform/Clock.h"

struct lua_State;
class Database;

// The files of the archive (Database::AvailableFiles): none when its build was given up,
// or once the file's use ended for the run (Database::ArchiveGone): it left its path
// (Database::LetGoIfFileLeft, asked here, where the line that tells it goes out whatever
// became of the script), its schema was refused, or a statement passed its bound.
int ReadyArchiveForScript(lua_State* state, Database& database);

// Runs `query` on the built archive for the script's call, and charges the processor
// time it took to the script (LuaState::ChargeThreadWork): raises the watchdog's error
// when that spent the allowance.
template <class Query>
void RunArchiveQuery(lua_State* state, Query&& query)
{
    platform::Clock& clock = platform::GetClock();
    const int64_t before = clock.CallingThreadCpuNanoseconds();
    query();
    LuaState::ChargeThreadWork(state, clock.CallingThreadCpuNanoseconds() - before);
}
