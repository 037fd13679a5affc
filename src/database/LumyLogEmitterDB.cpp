#include "database/LumyLogEmitterDB.h"

#include <sqlite3.h>

#include "database/Connection.h"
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
    }
    if (!m_locked && !m_keptBack && m_stopCode == 0) WriteQueue();
    CountUnwritten();
}

void LumyLogEmitterDB::WriteQueued()
{
    if (m_keptBack || m_stopCode != 0 || m_queue.empty()) return;
    WriteQueue();
    CountUnwritten();
}

void LumyLogEmitterDB::WriteQueue()
{
    m_locked = false;
    while (!m_queue.empty()) {
        QueuedLine& line = m_queue.front();
        const int code = Insert(line.time, line.text);
        if (IsLockCode(code)) {
            m_locked = true;
            return;
        }
        if (code != SQLITE_DONE) return Stop(code);
        if (m_queue.size() == 1 && m_droppedLines != 0) {
            // Queued like any line, so that a lock met by the count keeps it for later.
            m_queue.push_back({line.time, "[LOGR] " + std::to_string(m_droppedLines) +
                                              " log lines were dropped while another program held the database"});
            m_droppedLines = 0;
        }
        m_queue.pop_front();
    }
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
    if (code != SQLITE_DONE) return code;
    if (m_linesUntilPrune == 0) {
        Prune();
        m_linesUntilPrune = kPruneInterval;
    }
    --m_linesUntilPrune;
    return code;
}

void LumyLogEmitterDB::Prune()
{
    if (!m_prune) m_prune = m_connection->Prepare("DELETE FROM log WHERE rowid <= (SELECT max(rowid) FROM log) - ?;");
    if (!m_prune) return;
    if (m_prune->Bind(1, kMaxRows) == 0) m_prune->Step();
    m_prune->Reset();
}
