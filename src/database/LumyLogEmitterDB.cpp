#include "database/LumyLogEmitterDB.h"

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Transaction.h"
#include "foundation/TextEncoding.h"

LumyLogEmitterDB::LumyLogEmitterDB(Connection* connection) : LumyLogEmitter(kDatabase), m_connection(connection) {}

void LumyLogEmitterDB::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    if (!m_connection || !m_connection->Handle()) return;
    if (m_stopCode != 0) {
        ++m_droppedLines;
    } else if (m_queue.size() < kMaxQueuedLines) {
        m_queue.push_back({time, std::string(utils::Utf8Prefix(text, kMaxTextBytes))});
    } else {
        ++m_droppedLines;
        // A full queue that no other program's lock holds back waits for this program.
        if (m_keptBack || m_wait != Wait::OtherProgram) ++m_droppedForOwnWork;
    }
    if (m_wait == Wait::None && !m_keptBack && m_stopCode == 0) WriteQueue();
    CountUnwritten();
}

void LumyLogEmitterDB::WriteQueued()
{
    if (m_keptBack || m_stopCode != 0 || m_queue.empty()) return;
    WriteQueue();
    CountUnwritten();
}

// The queue goes in one transaction, and leaves the queue only once committed. A line
// that comes while this thread holds the connection waits for the end of that work:
// written inside its transaction, it would be undone with it, and one that comes while
// the guard judges a changed schema must not be written on that schema. One that comes
// while another thread holds it (a script's call) waits as for another program's lock:
// this runs under the logger's lock, which that thread may be waiting for.
void LumyLogEmitterDB::WriteQueue()
{
    if (m_connection->HeldHere()) return;
    const ConnectionHold hold(*m_connection, ThreadHold::Taking::Trying);
    m_wait = hold ? Wait::None : Wait::OwnWork;
    if (!hold) return;
    // Never judged here, under the logger's lock: the judgment's own lines need it.
    Transaction batch(*m_connection, "BEGIN IMMEDIATE;", nullptr, SchemaGuard::Judging::Later);
    int code = batch.BeginCode();
    const size_t countLines = code == SQLITE_OK && !m_queue.empty() ? QueueDroppedCounts() : 0;
    for (size_t line = 0; code == SQLITE_OK && line < m_queue.size(); ++line) {
        code = Insert(m_queue[line].time, m_queue[line].text);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    if (code == SQLITE_OK) code = batch.Commit();
    if (code == SQLITE_OK) {
        m_queue.clear();
        m_droppedLines = 0;
        m_droppedForOwnWork = 0;
        return;
    }
    // Made again, with the lines dropped meanwhile, when the queue is next written.
    m_queue.resize(m_queue.size() - countLines);
    if (IsLockCode(code)) {
        m_wait = Wait::OtherProgram;
        return;
    }
    Stop(code);
}

size_t LumyLogEmitterDB::QueueDroppedCounts()
{
    const std::string& time = m_queue.back().time;
    const size_t whileLocked = m_droppedLines - m_droppedForOwnWork;
    size_t lines = 0;
    for (const auto& [count, holder] : {std::pair{whileLocked, "another program"},
                                        std::pair{m_droppedForOwnWork, "a script of this program"}}) {
        if (count == 0) continue;
        m_queue.push_back({time, "[LOGR] " + std::to_string(count) + " log lines were dropped while " + holder +
                                     " held the database"});
        ++lines;
    }
    return lines;
}

void LumyLogEmitterDB::Stop(int code)
{
    m_stopCode = code;
    m_droppedLines += m_queue.size();
    m_queue.clear();
}

int LumyLogEmitterDB::Insert(const std::string& time, const std::string& text)
{
    if (!m_insert) m_insert = m_connection->Prepare("INSERT INTO log(log_severity, log_date, log_text) VALUES(?,?,?)");
    if (!m_insert) return m_connection->LastRc() == SQLITE_OK ? SQLITE_ERROR : m_connection->LastRc();
    int code = m_insert->Bind(1, 0, time, text);
    if (code == SQLITE_OK) code = m_insert->Step();
    m_insert->Reset();
    if (code == SQLITE_DONE) Prune();
    return code;
}

void LumyLogEmitterDB::Prune()
{
    if (!m_prune) {
        m_prune = m_connection->Prepare("DELETE FROM log WHERE rowid <= min((SELECT max(rowid) FROM log) - ?1, "
                                        "(SELECT min(rowid) FROM log) + ?2 - 1);");
    }
    if (!m_prune) return;
    if (m_prune->Bind(1, kMaxRows, kPruneRows) == 0) m_prune->Step();
    m_prune->Reset();
}
