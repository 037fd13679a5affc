#include "database/LumyLogEmitterDB.h"

#include <string_view>

#include "database/Connection.h"
#include "foundation/TextEncoding.h"

LumyLogEmitterDB::LumyLogEmitterDB(Connection* connection) : LumyLogEmitter(kDatabase), m_connection(connection) {}

void LumyLogEmitterDB::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    if (!m_insert && m_connection) {
        m_insert = m_connection->Prepare("INSERT INTO log(log_severity, log_date, log_text) VALUES(?,?,?)");
    }
    if (!m_insert) return;
    if (m_insert->Bind(1, 0, time, utils::Utf8Prefix(text, kMaxTextBytes)) == 0) m_insert->Step();
    m_insert->Reset();
    if (m_linesUntilPrune == 0) {
        Prune();
        m_linesUntilPrune = kPruneInterval;
    }
    --m_linesUntilPrune;
}

void LumyLogEmitterDB::Prune()
{
    if (!m_prune) m_prune = m_connection->Prepare("DELETE FROM log WHERE rowid <= (SELECT max(rowid) FROM log) - ?;");
    if (!m_prune) return;
    if (m_prune->Bind(1, kMaxRows) == 0) m_prune->Step();
    m_prune->Reset();
}
