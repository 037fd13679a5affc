#include "database/Transaction.h"

#include <sqlite3.h>

void WriteFailure::Note(Connection& connection, int failingCode)
{
    if (code != 0) return;
    code = failingCode;
    words = std::string("SQLite: ") +
            (connection.Handle() != nullptr ? sqlite3_errmsg(connection.Handle()) : sqlite3_errstr(failingCode));
}

Transaction::Transaction(Connection& connection, const char* begin, WriteFailure* failure)
    : m_connection(connection), m_failure(failure), m_beginCode(connection.Exec(begin)),
      m_open(m_beginCode == SQLITE_OK)
{
    if (!m_open && m_failure != nullptr) m_failure->Note(m_connection, m_beginCode);
}

int Transaction::Commit()
{
    if (!m_open) return SQLITE_NOTFOUND;
    const int code = m_connection.Exec("COMMIT;");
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
    sqlite3* handle = m_connection.Handle();
    // Some failures (a full disk, an I/O error) end the transaction on their own; a
    // ROLLBACK then would only be refused.
    if (handle == nullptr || sqlite3_get_autocommit(handle) != 0) return;
    m_connection.NoteCode(sqlite3_exec(handle, "ROLLBACK;", nullptr, nullptr, nullptr));
}
