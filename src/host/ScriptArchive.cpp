#include "host/ScriptArchive.h"

#include "database/Database.h"
#include "foundation/Logger.h"
#include "host/LuaState.h"

namespace {

// The lines written while it lives go out whatever the thread's filter would say: the
// build's end is told even when it was given up because the script was abandoned.
class ProgramLines final : public LogLineFilter {
public:
    bool AllowLine() override { return true; }
};

// The build's hook: given up once the script is abandoned; none outside the build.
class GiveUpWithScript {
public:
    GiveUpWithScript(Database& database, const LuaState& script) : m_database(database)
    {
        m_database.SetScanGiveUp([&script] { return script.IsAbandoned(); });
    }
    ~GiveUpWithScript() { m_database.SetScanGiveUp(nullptr); }
    GiveUpWithScript(const GiveUpWithScript&) = delete;
    GiveUpWithScript& operator=(const GiveUpWithScript&) = delete;

private:
    Database& m_database;
};

} // namespace

ProgramWorkOfScriptCalls::ProgramWorkOfScriptCalls(lua_State* state, Database& database)
    : m_state(state), m_database(database)
{
    m_database.SetProgramWorkAccount(this);
}

ProgramWorkOfScriptCalls::~ProgramWorkOfScriptCalls() { m_database.SetProgramWorkAccount(nullptr); }

int ReadyArchiveForScript(lua_State* state, Database& database)
{
    ProgramLines lines;
    const ScopedLogLineFilter filter(lines);
    // The indexes another program's rebuild of the archive took are made again as the
    // build's work.
    if (database.IsArchiveReady() && !database.ArchiveMendDue()) {
        RunArchiveQuery(state, database, [&database] { database.LetGoIfFileLeft(); });
    } else {
        const LuaState::ProgramWork build(state, LuaState::ProgramWork::Share::None);
        const GiveUpWithScript giveUp(database, LuaState::Owner(state));
        database.LetGoIfFileLeft();
        database.RestoreArchiveIndexes();
        database.EnsureArchiveReady();
    }
    return database.IsArchiveReady() ? database.AvailableFiles() : 0;
}
