#include "database/Transaction.h"

#include <sqlite3.h>

Transaction::Transaction(Connection& connection, const char* begin)
    : m_connection(connection), m_beginCode(connection.Exec(begin)), m_open(m_beginCode == SQLITE_OK)
{
}

int Transaction::Commit()
{
    if (!m_open) return SQLITE_NOTFOUND;
    const int code = m_connection.Exec("COMMIT;");
    if (code == SQLITE_OK) {
        m_open = false;
    } else {
        RollBack();
    }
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
