#include "database/SchemaGuard.h"

#include <cstring>
#include <utility>

#include <sqlite3.h>

#include "database/ThreadHold.h"

void SchemaGuard::Arm(sqlite3* handle, int judgedCookie, Judge judge, Leave leave)
{
    Disarm();
    m_handle = handle;
    m_judgedCookie = judgedCookie;
    m_judge = std::move(judge);
    m_leave = std::move(leave);
}

void SchemaGuard::Disarm()
{
    sqlite3_finalize(m_cookieQuery);
    m_cookieQuery = nullptr;
    m_handle = nullptr;
    m_judgedCookie = 0;
    m_cookieBeforeOwnChange.reset();
    m_judge = nullptr;
    m_leave = nullptr;
    m_admitted = false;
    m_judging = false;
    m_awaitsJudgment = false;
    m_refused = false;
    m_fileLeft = false;
}

void SchemaGuard::Follow(sqlite3* handle)
{
    m_cookieQuery = nullptr;
    if (m_handle != nullptr) m_handle = handle;
}

int SchemaGuard::Admit(Judging judging)
{
    if (m_handle == nullptr) return SQLITE_OK;
    if (m_refused) return SQLITE_SCHEMA;
    int cookie = 0;
    if (const int code = ReadCookie(cookie); code != SQLITE_OK) return code;
    if (m_judgedCookie != cookie) {
        if (judging == Judging::Later) {
            m_awaitsJudgment = true;
            return SQLITE_BUSY;
        }
        m_judging = true;
        const Verdict verdict = m_judge();
        m_judging = false;
        if (verdict == Verdict::NotJudged) return SQLITE_INTERRUPT;
        m_awaitsJudgment = false;
        if (verdict == Verdict::Refused) {
            m_refused = true;
            return SQLITE_SCHEMA;
        }
        m_judgedCookie = cookie;
    }
    m_admitted = true;
    return SQLITE_OK;
}

int SchemaGuard::KeepOwnChange()
{
    if (m_handle == nullptr || !AdmitsStatements()) return SQLITE_OK;
    int cookie = 0;
    const int code = ReadCookie(cookie);
    if (code != SQLITE_OK) return code;
    if (!m_cookieBeforeOwnChange) m_cookieBeforeOwnChange = m_judgedCookie;
    m_judgedCookie = cookie;
    return code;
}

void SchemaGuard::OwnChangeRolledBack()
{
    if (m_cookieBeforeOwnChange) m_judgedCookie = *m_cookieBeforeOwnChange;
    m_cookieBeforeOwnChange.reset();
}

// The cookie SQLite changes with every change of the schema. Reading it starts the
// transaction's read, so the schema it tells of is the one the transaction sees; the
// statement compares it with nothing, and so prepares nothing again, whatever changed.
int SchemaGuard::ReadCookie(int& cookie)
{
    if (m_cookieQuery == nullptr) {
        const int code = sqlite3_prepare_v2(m_handle, "PRAGMA schema_version;", -1, &m_cookieQuery, nullptr);
        if (code != SQLITE_OK) return code;
    }
    const int stepped = sqlite3_step(m_cookieQuery);
    if (stepped == SQLITE_ROW) cookie = sqlite3_column_int(m_cookieQuery, 0);
    const int reset = sqlite3_reset(m_cookieQuery);
    return stepped == SQLITE_ROW ? SQLITE_OK : reset;
}

bool SchemaGuard::LetGoIfFileLeft()
{
    if (m_fileLeft) return true;
    if (!FileHasMoved()) return false;
    m_fileLeft = true;
    m_refused = true;
    m_leave();
    return true;
}

// SQLite answers where an open file can be renamed over or deleted; elsewhere it knows no
// such question, and the file stays.
bool SchemaGuard::FileHasMoved(sqlite3* handle)
{
    int moved = 0;
    return handle != nullptr && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

bool SchemaGuard::AdmitsStatements() const
{
    if (m_handle == nullptr) return true;
    return m_hold.HeldHere() && (m_judging || (m_admitted && sqlite3_get_autocommit(m_handle) == 0));
}

int SchemaGuard::Authorize(void* guard, int action, const char* /*first*/, const char* /*second*/,
                           const char* database, const char* /*trigger*/)
{
    // A SELECT is authorized before SQLite expands the views it reads, and one that
    // reads no column (count(*)) names no database at all.
    const bool reachesMain = action == SQLITE_SELECT || (database != nullptr && std::strcmp(database, "main") == 0);
    return reachesMain && !static_cast<const SchemaGuard*>(guard)->AdmitsStatements() ? SQLITE_DENY : SQLITE_OK;
}
