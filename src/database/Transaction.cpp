#include "database/Transaction.h"

#include <sqlite3.h>

void WriteFailure::Note(Connection& connection, int failingCode)
{
    if (code != 0) return;
    code = failingCode;
    // The handle's message is that of the code only when the code is the handle's own
    // (a schema the guard refused fails a transaction SQLite itself had no fault with).
    sqlite3* handle = connection.Handle();
    const bool handleSays = handle != nullptr && (sqlite3_extended_errcode(handle) & 0xFF) == (failingCode & 0xFF);
    words = std::string("SQLite: ") + (handleSays ? sqlite3_errmsg(handle) : sqlite3_errstr(failingCode));
}

Transaction::Transaction(Connection& connection, const char* begin, WriteFailure* failure,
                         SchemaGuard::Judging judging)
    : m_connection(connection), m_failure(failure), m_beginCode(connection.Begin(begin, judging)),
      m_open(m_beginCode == SQLITE_OK)
{
    if (!m_open && m_failure != nullptr) m_failure->Note(m_connection, m_beginCode);
}

int Transaction::Commit()
{
    if (!m_open) return SQLITE_NOTFOUND;
    const int code = m_connection.Commit();
    if (code == SQLITE_OK) {
        m_open = false;
        return code;
    }
    // Noted before the rollback, whose own result replaces SQLite's message.
    if (m_failure != nullptr) m_failure->Note(m_connection, code);
    RollBack();
    return code;
}

void Transaction::RollBack()
{
    if (!m_open) return;
    m_open = false;
    m_connection.RollBack();
}
