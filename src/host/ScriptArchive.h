#pragma once
// The snapshot archive as a script's call reaches it, on the script's thread. The call
// that first needs it in a run brings it up to date there: the walk of the folders and
// the synchronisation are the program's work, as a load's reading is. Their processor
// time is not the script's, nor part of the loads' share of a step (LuaState::
// ProgramWork), nor their time on the wall clock the step's; the build has a bound of its
// own (ArchiveScanWatch.h), and on a busy machine it may take long. Their lines, bounded
// by the build, go out even once the script was abandoned (the last says so). The walk
// stops at its next entry once the script is abandoned, as it is when the program ends
// while the call runs, so that the end finds the database free. So is the making again of
// the archive's indexes that another program's rebuild took (Database::RestoreArchiveIndexes).
//
// Every later call, a pick, a search, a count, is the script's own work: the processor
// time it takes on the script's thread, its statements, their commit and the rows read
// back into the program, is charged to the script (RunArchiveQuery), and its time on the
// wall clock is the step's, so that a loop of them ends its step within the allowance
// as any loop does. What another program's change asks of the archive in such a call
// (the deal of the keys it put out of rounds, the note of its rows, a deal of the
// build's that waited for another program's lock) is the program's work, as the build
// is: the database tells it apart (ProgramWorkAccount.h), and a call holds it for its
// share of a few milliseconds (Database::kMeetingShare), whatever steps of the call meet
// it, and the read or the slice under way then. So is a slice of the save of the picks'
// marks that falls in a pick: the saves' bucket bounds it (ArchiveMarkWrites.h), and a
// package is charged what its own calls cost the machine, never the program's work.
#include <cstdint>
#include <optional>

#include "database/ProgramWorkAccount.h"
#include "host/LuaState.h"
#include "platform/Clock.h"

struct lua_State;
class Database;

// The files of the archive (Database::AvailableFiles): none when its build was given up,
// or once the file's use ended for the run (Database::ArchiveGone): it left its path
// (Database::LetGoIfFileLeft, asked here, where the line that tells it goes out whatever
// became of the script), its schema was refused, or a statement passed its bound.
int ReadyArchiveForScript(lua_State* state, Database& database);

// While it lives, the program's work in the calls of the script's thread on `database`
// is the program's (LuaState::ProgramWork), neither the script's nor the step's.
class ProgramWorkOfScriptCalls final : public ProgramWorkAccount {
public:
    ProgramWorkOfScriptCalls(lua_State* state, Database& database);
    ~ProgramWorkOfScriptCalls();
    ProgramWorkOfScriptCalls(const ProgramWorkOfScriptCalls&) = delete;
    ProgramWorkOfScriptCalls& operator=(const ProgramWorkOfScriptCalls&) = delete;

    void Begin() override
    {
        if (m_depth++ == 0) m_work.emplace(m_state, LuaState::ProgramWork::Share::None);
    }
    void End() override
    {
        if (--m_depth == 0) m_work.reset();
    }
    void Withdraw() override
    {
        // Inside other work of the program's, it stays the program's.
        if (--m_depth > 0) return;
        m_work->Withdraw();
        m_work.reset();
    }

private:
    lua_State* m_state;
    Database& m_database;
    std::optional<LuaState::ProgramWork> m_work;
    // The program's work under way that holds m_work: how many Begin have not ended.
    int m_depth = 0;
};

// Runs `query` on the built archive for the script's call, and charges the processor
// time it took to the script (LuaState::ChargeThreadWork), the program's work in it left
// out: raises the watchdog's error when that spent the allowance.
template <class Query>
void RunArchiveQuery(lua_State* state, Database& database, Query&& query)
{
    const LuaState& script = LuaState::Owner(state);
    platform::Clock& clock = platform::GetClock();
    const int64_t before = script.ScriptCpu(clock.CallingThreadCpuNanoseconds());
    {
        const ProgramWorkOfScriptCalls programWork(state, database);
        query();
    }
    LuaState::ChargeThreadWork(state, script.ScriptCpu(clock.CallingThreadCpuNanoseconds()) - before);
}
