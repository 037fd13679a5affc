#include "database/Connection.h"

#include <climits>
#include <cstring>

#include <sqlite3.h>

namespace {

constexpr int kBusyTimeoutMilliseconds = 10000;

// Passing the length with the terminating NUL spares SQLite a copy of the text.
int LengthWithNul(size_t length) { return length < INT_MAX ? static_cast<int>(length + 1) : -1; }

} // namespace

void Connection::Record(int code)
{
    m_lastRc = code;
    if (code == SQLITE_CORRUPT) m_corrupt = true;
}

bool Connection::Open(const std::string& utf8Path)
{
    Close();
    m_corrupt = false;
    const int code = sqlite3_open_v2(utf8Path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        Record(code);
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMilliseconds);
    Record(SQLITE_OK);
    return true;
}

void Connection::Close()
{
    if (!m_db) return;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

std::unique_ptr<Statement> Connection::Prepare(const std::string& sql)
{
    return Prepare(sql.c_str(), LengthWithNul(sql.size()));
}

std::unique_ptr<Statement> Connection::Prepare(const char* sql) { return Prepare(sql, LengthWithNul(std::strlen(sql))); }

std::unique_ptr<Statement> Connection::Prepare(const char* sql, int lengthWithNul)
{
    if (!m_db) return nullptr;
    sqlite3_stmt* handle = nullptr;
    const int code = sqlite3_prepare_v2(m_db, sql, lengthWithNul, &handle, nullptr);
    Record(code);
    if (code != SQLITE_OK) {
        sqlite3_finalize(handle);
        return nullptr;
    }
    return std::make_unique<Statement>(handle);
}

int Connection::Exec(const char* sql)
{
    if (!m_db) return SQLITE_NOTFOUND;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    Record(code);
    return code;
}

bool Connection::QueryInt(const std::string& sql, int& out)
{
    const std::unique_ptr<Statement> statement = Prepare(sql);
    if (!statement || statement->Step() != SQLITE_ROW) return false;
    out = sqlite3_column_int(statement->Handle(), 0);
    return true;
}
