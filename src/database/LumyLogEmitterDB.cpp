#include "database/LumyLogEmitterDB.h"

#include "database/Connection.h"

LumyLogEmitterDB::LumyLogEmitterDB(Connection* connection) : LumyLogEmitter(kDatabase), m_connection(connection) {}

void LumyLogEmitterDB::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    if (!m_statement && m_connection) m_statement = m_connection->Prepare("INSERT INTO log VALUES(?,?,?)");
    if (!m_statement) return;
    if (m_statement->Bind(1, 0, time, text) == 0) m_statement->Step();
    m_statement->Reset();
}
