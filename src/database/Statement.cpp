/*
 * Runs one prepared SQLite statement and keeps the codes of its last operations. Step, Reset and
 * Bind first go through FollowReopen, which prepares the saved text again once the connection's
 * count of reopens differs from the one noted here. Step and Reset also pass their SQLite results
 * to the connection, when there is one. The column reads make no such check and rely on a Step
 * that has just returned a row.
 */
#include "database/Statement.h"

#include <sqlite3.h>

#include "database/Connection.h"
#include "foundation/TextEncoding.h"

static_assert(Statement::kNotFound == SQLITE_NOTFOUND);

Statement::Statement(sqlite3_stmt* handle, Connection* connection) : m_stmt(handle), m_connection(connection)
{
    // Without both, m_connectionReopens stays null, so Outlived is false for good and the handle
    // is never prepared again.
    if (m_connection == nullptr || m_stmt == nullptr) return;
    m_sql = sqlite3_sql(m_stmt);
    m_connectionReopens = m_connection->Reopens();
    m_reopens = *m_connectionReopens;
}

Statement::~Statement()
{
    // A reopen has already finalized an outlived handle; doing so again would free it twice.
    if (m_stmt && !Outlived()) sqlite3_finalize(m_stmt);
}

int Statement::FollowReopen()
{
    if (!Outlived()) return SQLITE_OK;
    // Read before the prepare: should the count move meanwhile, the older one is noted and the
    // next call prepares again.
    const int reopens = *m_connectionReopens;
    // The old handle is dangling here, so a failed prepare must not leave it in place.
    m_stmt = nullptr;
    const int code = m_connection->PrepareHandle(m_sql.c_str(), -1, m_stmt);
    if (code == SQLITE_OK) m_reopens = reopens;
    return code;
}

int Statement::Step()
{
    if (const int followed = FollowReopen(); followed != SQLITE_OK) {
        m_stepRc = followed;
    } else if (!m_stmt) {
        m_stepRc = SQLITE_NOTFOUND;
    } else if (m_connection != nullptr && m_connection->RefusesStatements()) {
        m_stepRc = SQLITE_SCHEMA;
    } else {
        if (m_connection != nullptr) m_connection->StartStatement();
        m_stepRc = sqlite3_step(m_stmt);
    }
    if (m_connection != nullptr) m_connection->NoteCode(m_stepRc);
    return m_stepRc;
}

int Statement::Reset()
{
    ClearCodes();
    if (const int followed = FollowReopen(); followed != SQLITE_OK) {
        m_rc = followed;
        return m_rc;
    }
    if (!m_stmt) {
        m_rc = SQLITE_NOTFOUND;
        return m_rc;
    }
    sqlite3_clear_bindings(m_stmt);
    // sqlite3_reset repeats the error of the last failed step, so a code here need not mean that
    // the rewind itself failed.
    const int code = sqlite3_reset(m_stmt);
    if (code != SQLITE_OK) m_rc = code;
    if (m_connection != nullptr) m_connection->NoteCode(code);
    return code;
}

void Statement::ClearCodes()
{
    m_rc = SQLITE_OK;
    m_stepRc = SQLITE_NOTFOUND;
}

int Statement::BindText(int index, const char* text, int64_t length)
{
    if (length < 0) return sqlite3_bind_text(m_stmt, index, text, -1, SQLITE_TRANSIENT);
    return sqlite3_bind_text64(m_stmt, index, text, static_cast<sqlite3_uint64>(length), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::BindText(int index, const std::wstring& text)
{
    const std::string utf8 = utils::WideToUtf8(text);
    // The copy made under SQLITE_TRANSIENT lets utf8 end with this call.
    return BindText(index, utf8.data(), static_cast<int64_t>(utf8.size()));
}

int Statement::BindInt(int index, int value) { return sqlite3_bind_int(m_stmt, index, value); }

int Statement::BindInt64(int index, int64_t value) { return sqlite3_bind_int64(m_stmt, index, value); }

int Statement::BindDouble(int index, double value) { return sqlite3_bind_double(m_stmt, index, value); }

bool Statement::ReadColumn(int column, std::string& out)
{
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    if (!text) return false;
    out.assign(reinterpret_cast<const char*>(text));
    return true;
}

bool Statement::ReadColumn(int column, std::wstring& out)
{
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    if (!text) return false;
    out = utils::Utf8ToWide(reinterpret_cast<const char*>(text));
    return true;
}

bool Statement::ReadColumn(int column, int& out)
{
    // NULL reads as 0 and still counts as read, unlike in the text overloads.
    out = sqlite3_column_int(m_stmt, column);
    return true;
}

bool Statement::ReadColumn(int column, int64_t& out)
{
    out = sqlite3_column_int64(m_stmt, column);
    return true;
}

bool Statement::ReadColumn(int column, bool& out)
{
    out = sqlite3_column_int(m_stmt, column) != 0;
    return true;
}
